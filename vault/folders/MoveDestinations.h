#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The folders a note can be moved to.
struct MoveDestinations {
    static const QStringList& standardFolders(); // dictations, meetings, journal
    static QStringList list(
        const QString& currentFolder, const QStringList& customs, const std::optional<QString>& phoneNotesFolder);
};

} // namespace tollvane
