#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// Saves a text at once, without a model, as a new note in a folder the user chose (the composer's path when a
// folder is picked). The folder must lie inside the vault: an absolute path, "~", "." or "..", or a folder that a
// link leads out of is refused. Blocking file input; any thread but the main one.
struct InstantNote {
    using Mirror = std::function<void(const QString& path, const QString& vaultRoot)>;
    static std::optional<QString> archive(const QString& text, const QString& folder, const QString& userTitle,
        const QDateTime& now = QDateTime::currentDateTime(), const Mirror& mirror = {});
};

} // namespace tollvane
