#pragma once
#include "vault/folders/ProvenanceIndex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The note open in a window, as last read.
struct NoteBody {
    QString text; // the body shown in the editor: the file text without its frontmatter
    QString raw; // the whole file text as read
    std::optional<QString> origin; // the file the body was read from
    ProvenanceIndex provenance; // the body's line provenance, by block

    static NoteBody empty() { return {}; }
    bool operator==(const NoteBody&) const = default;
};

// The body a window last read from, or wrote to, its open note: what an autosave compares the disk with.
struct ExternalEditBaseline {
    std::optional<QString> lastSeenBody;
    bool operator==(const ExternalEditBaseline&) const = default;
};

// The pure decisions of the guarded save.
struct NoteSaveGuard {
    enum class OriginDecision { allowed, missingOrigin, noDestination, mismatch };
    enum class ShrinkDecision { allowed, refused };

    // Paths compare after standardizing ("." and ".." removed, links not resolved).
    static OriginDecision decideOrigin(
        const std::optional<QString>& bufferOrigin, const std::optional<QString>& destination);
    // A body of 200 or more characters (trimmed) refuses a new body of less than a fifth of it.
    static ShrinkDecision decideShrink(const QString& existingBody, const QString& newBody);
};

// The one guarded write of an edited note: never into the wrong note, never over an outside change, never when it
// would remove most of a substantial note, never over a note that could not be read. Each refusal is reported
// once under the area "vault". Blocking file work; any thread, no lock of its own.
struct NoteEditWrite {
    enum class Outcome { written, wrongNote, noNoteOpen, writeFailed, tooMuchRemoved, unreadable, externalConflict };

    // The outside-change check compares exact texts. After `written`, `savedBody` (when given) holds the body as it
    // now stands on disk, which the composing trimmed: the baseline for the next autosave of the note.
    static Outcome write(const QString& newBody, const QString& title, const QStringList& tags,
        const std::optional<QString>& bufferOrigin, const std::optional<QString>& destination,
        const std::optional<QString>& vaultRoot, const std::optional<QString>& lastSeenBody,
        QString* savedBody = nullptr);
};

// The flush of the live draft when the application terminates. It saves against the window's baseline like any
// autosave; when the note changed on disk meanwhile, the draft is kept as a note of its own beside it, so
// neither text is lost.
struct LiveDraftFlush {
    struct Result {
        NoteEditWrite::Outcome outcome = NoteEditWrite::Outcome::noNoteOpen;
        std::optional<QString> keptBeside; // the note the draft was kept in after a conflict
    };

    static Result performOnTerminate(const QString& newBody, const QString& title, const QStringList& tags,
        const std::optional<QString>& bufferOrigin, const std::optional<QString>& destination,
        const std::optional<QString>& vaultRoot, const std::optional<QString>& lastSeenBody);
    // A new note "<stem> (unsaved edits)" in the destination's folder holding the draft, titled keptTitle(); the
    // path, or none.
    static std::optional<QString> keepBeside(const QString& newBody, const QString& title, const QStringList& tags,
        const QString& destination, const QString& vaultRoot);
    // The kept note's title: the draft's title (the file's stem when it has none) and " (unsaved edits)".
    static QString keptTitle(const QString& title, const QString& destination);
};

// What the user is told about a save.
struct NoteSaveResultPolicy {
    enum class Refusal { wrongNote, tooMuchRemoved, writeFailed, noNoteOpen, unreadable, externalConflict };
    struct Presentation {
        bool saved = false;
        std::optional<Refusal> refusal;
        bool operator==(const Presentation&) const = default;
    };

    static Presentation present(NoteEditWrite::Outcome outcome);
    // The case name, the refusal's stable text form.
    static QString toRaw(Refusal refusal);
    // The library's texts of a refusal (table "Library"): the message where the save was asked for, and the
    // notice of a refused autosave with the note's title.
    static QString saveRefusedMessage(Refusal refusal);
    static QString autoSaveRefusedNotice(const QString& noteTitle, Refusal refusal);
};

// The main window's short list of notices about refused autosaves: at most 3, oldest first, one per note and
// refusal. Each lives `lifetimeSeconds` unless dismissed.
struct AutoSaveRefusalNotice {
    struct Notice {
        QString noteTitle;
        NoteSaveResultPolicy::Refusal refusal;
        // The separate note the refused edits were written to, when they were kept beside the changed one.
        std::optional<QString> keptAs = std::nullopt;
        std::optional<QString> keptTitle = std::nullopt; // that note's title, as the list shows it
        // The refusal's case name, U+0001 and the title.
        QString id() const;
        bool operator==(const Notice&) const = default;
    };
    static constexpr double lifetimeSeconds = 8.0;

    static QList<Notice> appending(const Notice& notice, const QList<Notice>& list);
    static QList<Notice> removing(const QString& id, const QList<Notice>& list);
};

// How the editor takes over a text that changed under it. Ranges are UTF-16 units.
struct ExternalReseedPlan {
    struct Decision {
        enum class Case { keep, reseed, reseedSelecting };
        Case kind = Case::keep;
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const QString& current, const QString& incoming, qsizetype selectionLocation,
        qsizetype selectionLength, bool isSameNote);
};

} // namespace tollvane
