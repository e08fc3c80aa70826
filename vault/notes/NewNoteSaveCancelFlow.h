#pragma once
#include "vault/notes/NewNoteDraft.h"
#include "vault/notes/NoteEditPlan.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace tollvane {

// When the draft of the new-note composer may go: never before its text is safely in the vault.
struct NewNoteSaveCancelPolicy {
    enum class SaveOutcome { notStarted, inFlight, written, failed };
    enum class Decision { keepDraft, clearDraft, deferClearUntilSaveConfirmed };

    static Decision decide(SaveOutcome outcome, bool latestDiffers);
    static QString toRaw(SaveOutcome outcome);
    static QString toRaw(Decision decision);
};

// Built afresh by the composer page for every event, seeded with the page's state; the page stores `state` back
// afterwards. Main thread.
class NewNoteSaveCancelFlow {
public:
    struct State {
        bool cancelRequested = false;
        int generation = 0;
        bool operator==(const State&) const = default;
    };

    State state;
    std::function<void(const NewNoteDraft&)> writeDraft;
    std::function<void()> clearDraft;
    std::function<void()> closeEditor;
    std::function<void(const QString& url)> navigateToSavedNote;
    std::function<void()> reloadList;
    std::function<void()> showSaveError;
    std::function<void(const QString&)> log;

    void cancelRequested(const NewNoteDraft& latest, bool saving);
    void saveSucceeded(const QString& url, const NewNoteDraft& saved, const NewNoteDraft& latest, int token);
    void saveFailed(const NewNoteDraft& latest, int token);

    // Body, tags, destination or title differ (an absent title counts as empty).
    static bool contentDiffers(const NewNoteDraft& a, const NewNoteDraft& b);

private:
    void write(const QString& line) const;
    void currentSessionLine(
        NewNoteSaveCancelPolicy::SaveOutcome outcome, NewNoteSaveCancelPolicy::Decision decision) const;
};

// What the banner's Retry does.
struct NewNoteSaveRetryPolicy {
    struct Decision {
        enum class Case { save, adopt, ignore };
        Case kind = Case::ignore;
        QString body; // save
        QString url; // adopt
        bool operator==(const Decision&) const = default;
    };
    using Landed = std::optional<std::pair<QString, NewNoteDraft>>;

    static Decision decide(bool saving, const Landed& landed, const QString& body);
};

// Runs the save off the main thread and hands its result back on the main thread. The caller does not wait.
struct NewNoteSaveRunner {
    static void run(
        std::function<std::optional<QString>()> save, std::function<void(std::optional<QString>)> completion);
};

struct NewNoteSaveBanner {
    QStringList lines;
    QString retryTitle;

    static NewNoteSaveBanner make(bool vaultFolderSet);
};

// The composer's typed tags merged into the note the filing wrote.
struct NewNoteTags {
    static NoteEditPlanResult mergePlan(const QString& raw, const QStringList& userTags);
    // Reads the written note and writes the merge as a metadata edit; best effort, the writer reports failures.
    static bool applyToSavedNote(const QString& path, const QStringList& userTags);
};

struct NewNoteTitle {
    // The typed title, trimmed, when it is not empty; otherwise the pipeline's title as it is.
    static QString resolve(const QString& userTyped, const QString& pipeline);
};

} // namespace tollvane
