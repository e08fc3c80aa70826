#include "vault/notes/NewNoteSaveCancelFlow.h"

#include "design/L10n.h"
#include "foundation/MainThread.h"
#include "foundation/OffMainThread.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultText.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/notes/VaultWriter.h"

#include <QDateTime>

namespace tollvane {

using Outcome = NewNoteSaveCancelPolicy::SaveOutcome;
using Decision = NewNoteSaveCancelPolicy::Decision;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

Decision NewNoteSaveCancelPolicy::decide(SaveOutcome outcome, bool latestDiffers)
{
    switch (outcome) {
    case SaveOutcome::notStarted:
        return Decision::clearDraft;
    case SaveOutcome::inFlight:
        return Decision::deferClearUntilSaveConfirmed;
    case SaveOutcome::written:
        return latestDiffers ? Decision::keepDraft : Decision::clearDraft;
    case SaveOutcome::failed:
        return Decision::keepDraft;
    }
    return Decision::keepDraft;
}

QString NewNoteSaveCancelPolicy::toRaw(SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::notStarted:
        return QStringLiteral("notStarted");
    case SaveOutcome::inFlight:
        return QStringLiteral("inFlight");
    case SaveOutcome::written:
        return QStringLiteral("written");
    case SaveOutcome::failed:
        return QStringLiteral("failed");
    }
    return QString();
}

QString NewNoteSaveCancelPolicy::toRaw(Decision decision)
{
    switch (decision) {
    case Decision::keepDraft:
        return QStringLiteral("keepDraft");
    case Decision::clearDraft:
        return QStringLiteral("clearDraft");
    case Decision::deferClearUntilSaveConfirmed:
        return QStringLiteral("deferClearUntilSaveConfirmed");
    }
    return QString();
}

bool NewNoteSaveCancelFlow::contentDiffers(const NewNoteDraft& a, const NewNoteDraft& b)
{
    return a.body != b.body || a.tags != b.tags || !(a.destination == b.destination)
        || a.title.value_or(QString()) != b.title.value_or(QString());
}

void NewNoteSaveCancelFlow::write(const QString& line) const
{
    if (log)
        log(line);
}

void NewNoteSaveCancelFlow::currentSessionLine(Outcome outcome, Decision decision) const
{
    write(QStringLiteral("note-lifecycle save-cancel saving=false outcome=") + NewNoteSaveCancelPolicy::toRaw(outcome)
        + QStringLiteral(" cancel=") + boolText(state.cancelRequested) + QStringLiteral(" -> ")
        + NewNoteSaveCancelPolicy::toRaw(decision));
}

void NewNoteSaveCancelFlow::cancelRequested(const NewNoteDraft& latest, bool saving)
{
    const Outcome outcome = saving ? Outcome::inFlight : Outcome::notStarted;
    write(QStringLiteral("note-lifecycle save-cancel saving=") + boolText(saving) + QStringLiteral(" outcome=")
        + NewNoteSaveCancelPolicy::toRaw(outcome) + QStringLiteral(" cancel=true -> ")
        + NewNoteSaveCancelPolicy::toRaw(NewNoteSaveCancelPolicy::decide(outcome, false)));
    if (saving) {
        if (latest.isWorthPersisting() && writeDraft)
            writeDraft(latest);
        state.cancelRequested = true;
    } else if (clearDraft) {
        clearDraft();
    }
    if (closeEditor)
        closeEditor();
}

void NewNoteSaveCancelFlow::saveSucceeded(
    const QString& url, const NewNoteDraft& saved, const NewNoteDraft& latest, int token)
{
    if (token != state.generation) {
        write(QStringLiteral("note-lifecycle save-cancel orphaned outcome=written token=") + QString::number(token)
            + QStringLiteral(" gen=") + QString::number(state.generation));
        return;
    }
    const bool differs = contentDiffers(saved, latest);
    currentSessionLine(Outcome::written, NewNoteSaveCancelPolicy::decide(Outcome::written, differs));
    const bool wasCancelled = state.cancelRequested;
    state.cancelRequested = false;
    if (!differs && clearDraft)
        clearDraft(); // text typed after the save started stays in the draft
    if (wasCancelled) {
        if (reloadList)
            reloadList();
    } else if (navigateToSavedNote) {
        navigateToSavedNote(url);
    }
}

void NewNoteSaveCancelFlow::saveFailed(const NewNoteDraft& latest, int token)
{
    Q_UNUSED(latest);
    if (token != state.generation) {
        write(QStringLiteral("note-lifecycle save-cancel orphaned outcome=failed token=") + QString::number(token)
            + QStringLiteral(" gen=") + QString::number(state.generation));
        return;
    }
    currentSessionLine(Outcome::failed, Decision::keepDraft);
    const bool wasCancelled = state.cancelRequested;
    state.cancelRequested = false;
    if (!wasCancelled && showSaveError)
        showSaveError();
}

NewNoteSaveRetryPolicy::Decision NewNoteSaveRetryPolicy::decide(bool saving, const Landed& landed, const QString& body)
{
    using Case = Decision::Case;
    if (saving)
        return {Case::ignore, {}, {}};
    if (landed)
        return {Case::adopt, {}, landed->first};
    if (!VaultText::trimWhite(body).isEmpty())
        return {Case::save, body, {}};
    return {Case::ignore, {}, {}};
}

void NewNoteSaveRunner::run(
    std::function<std::optional<QString>()> save, std::function<void(std::optional<QString>)> completion)
{
    // A save the vault files waits for the filing's own work on the shared pool.
    OffMainThread::waitingPool().start([save = std::move(save), completion = std::move(completion)] {
        std::optional<QString> result = save ? save() : std::nullopt;
        MainThread::async([completion, result] {
            if (completion)
                completion(result);
        });
    });
}

NewNoteSaveBanner NewNoteSaveBanner::make(bool vaultFolderSet)
{
    NewNoteSaveBanner banner;
    banner.lines << L10n::string(QStringLiteral("library.error.new_note_save_failed_banner"), QStringLiteral("Library"),
        QStringLiteral("This note is not saved yet. Your words are kept on this page."));
    if (!vaultFolderSet)
        banner.lines << L10n::string(QStringLiteral("library.error.new_note_save"), QStringLiteral("Library"),
            QStringLiteral("Couldn't save. Set your vault folder in Settings."));
    banner.retryTitle = L10n::string(
        QStringLiteral("library.error.new_note_save_retry"), QStringLiteral("Library"), QStringLiteral("Retry"));
    return banner;
}

NoteEditPlanResult NewNoteTags::mergePlan(const QString& raw, const QStringList& userTags)
{
    const QStringList existing = VaultLibrary::parseFrontmatter(raw).tags;
    const QStringList tags = userTags.isEmpty() ? existing : NoteEditPlan::sanitizedTags(existing + userTags);
    return NoteEditPlan::plan(raw, QString(), tags);
}

bool NewNoteTags::applyToSavedNote(const QString& path, const QStringList& userTags)
{
    if (userTags.isEmpty())
        return false;
    const VaultWriteStep::NoteRead read = VaultWriteStep::read(path);
    if (read.kind != VaultWriteStep::NoteRead::Case::text)
        return false;
    return VaultWriter::executeMetadataEdit(
        mergePlan(read.text, userTags), read.path, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
}

QString NewNoteTitle::resolve(const QString& userTyped, const QString& pipeline)
{
    const QString typed = VaultText::trimWhite(userTyped).toString();
    return typed.isEmpty() ? pipeline : typed;
}

} // namespace tollvane
