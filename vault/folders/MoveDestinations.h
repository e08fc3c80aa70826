#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Whether a note goes to a folder it was moved or dropped onto, and under which spelling.
struct NoteMoveDecision {
    enum class Case {
        move, // to `folder`
        unchanged, // the note is already there: nothing to do, nothing to show
        projectNote, // a project hub, or a project folder as destination: notes are not moved in or out
        unknownFolder, // neither offered nor a folder of the library
    };
    Case kind = Case::unknownFolder;
    QString folder;
    bool operator==(const NoteMoveDecision&) const = default;
};

// The folders a note can be moved to.
struct MoveDestinations {
    static const QStringList& standardFolders(); // dictations, meetings, journal
    static QStringList list(
        const QString& currentFolder, const QStringList& customs, const std::optional<QString>& phoneNotesFolder);
    // `offered` is `list` for the note's folder; `libraryFolders` the folders a drop can target (empty for the
    // Move menu, which moves only to what it offers). An offered name is taken as written, a library folder in
    // its library spelling, whatever the case of `destination`.
    static NoteMoveDecision decide(const QString& currentFolder, const QString& destination,
        const QStringList& offered, const QStringList& libraryFolders);
};

} // namespace tollvane
