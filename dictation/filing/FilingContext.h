#pragma once
#include "vault/folders/CustomNotebook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// What filing needs to know before it asks a model: the vault root from "vaultFolderPath" (a leading "~" is the
// home folder), the vault's titles, tags, projects, the glossary and the user's notebooks, and which provider
// may structure. gather() reads note files (sealed ones too), so it runs off the main thread.
struct FilingContext {
    std::optional<QString> vaultRoot;
    QStringList titles; // the first 200
    QStringList tags;
    QStringList projects;
    QStringList glossary;
    QList<CustomNotebook> notebooks;

    static constexpr int maxTitles = 200;

    static std::optional<QString> currentVaultRoot();
    static FilingContext gather();
    // The glossary of a capture: custom terms, the vault's people, projects and tags, the built-in terms.
    static QStringList glossaryFor(const std::optional<QString>& vaultRoot);

    // The provider that may structure text, or none. Structuring sends the whole text to a model, so it follows
    // the rule that decides whether a dictation is cleaned at all: nothing with cleanup off or verbatim, the
    // built-in model in local-only mode, and nothing for an id that names no provider.
    static std::optional<QString> structuringProvider();
};

} // namespace tollvane
