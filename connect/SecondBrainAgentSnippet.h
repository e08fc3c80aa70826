#pragma once
#include <QString>

namespace tollvane {

// The prompt a user pastes into an outside agent so it uses the Second Brain through the door's tool. Every slot
// goes in verbatim. Pure.
struct SecondBrainAgentSnippet {
    static QString generate(const QString& cliPath, const QString& vaultPath, const QString& vaultName, bool sealed);
};

} // namespace tollvane
