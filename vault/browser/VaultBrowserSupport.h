#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The vault root from the preference "vaultFolderPath", read afresh on every call.
std::optional<QString> browserVaultRoot();

// The note's text when it reads as text; none when absent, unreadable, sealed while locked or not UTF-8. Blocking.
std::optional<QString> readNoteText(const QString& path);

// Published state is assigned only when it changes, so every signal means a change.
template<typename T> bool assignIfDifferent(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace tollvane
