#pragma once
#include "platform/paths/AppNoteFiles.h"
#include "vault/notes/NoteEditWrite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// The open note's unsaved text and what the window knows about it. The window holds one.
struct LiveDraft {
    QString text;
    bool seeded = false;
    std::optional<QString> origin; // the file the draft was loaded from
    std::optional<QString> transcriptTail; // a meeting note's transcript, shown apart from the notes
    QString editTitle;
    QStringList editTags;

    // The text every flush writes and compares: the draft with the transcript joined back.
    QString composedBody() const;
};

// Whether the live draft may be written now. Callers write only on `write`.
struct LiveDraftGate {
    enum class WriteDecision { write, notSeeded, notEditable, notDirty };
    struct Note {
        QString path;
        QString title;
        QStringList tags;
        QString loadedBody; // the model's note body
    };
    static WriteDecision decide(const LiveDraft& draft, const std::optional<Note>& selected, bool mainWindowEditable);
    static bool isDirty(const LiveDraft& draft, const std::optional<Note>& selected);
};

// The draft after a checkbox of its note was toggled elsewhere. The line is found as the vault finds it: by its
// ordinal when that still points at it, else the only equal line; never the first of several equal lines.
struct LiveDraftReconcile {
    enum class Kind { unchanged, draftUpdated, reloadFromModel };
    struct Result {
        Kind kind = Kind::unchanged;
        QString text;
        bool operator==(const Result&) const = default;
    };
    static Result afterCheckboxToggle(const LiveDraft& draft, bool dirty, const QString& toggledPath,
        const QString& toggledLine, int scanOrdinal = -1);
    // The toggle of one line: "[ ]" to "[x]", else "[x]" to "[ ]", else "[X]" to "[ ]".
    static QString flipped(const QString& line);
};

// The draft kept for the next launch when the termination flush could not write it. Written through `write`, which
// seals it when the vault is encrypted (RecoverySeal::writePrivately); without one, owner-only as it is.
struct LiveDraftRecovery {
    struct Record {
        QString notePath;
        QString title;
        QStringList tags;
        QString body;
        bool operator==(const Record&) const = default;
    };
    // Puts the file's bytes at `path`; false when nothing was written.
    using Write = std::function<bool(const QString& path, const QByteArray& bytes)>;
    static constexpr const char* fileName = AppNoteFiles::liveDraftRecovery;
    static QByteArray encode(const Record& record);
    static std::optional<Record> decode(const QByteArray& bytes);
    static bool write(const QString& dir, const Record& record, const Write& write = {});
    // Reads and removes the file; none when there is none or it cannot be opened.
    static std::optional<Record> take(
        const QString& dir, const std::function<std::optional<QByteArray>(const QByteArray&)>& open = {});
};

} // namespace tollvane
