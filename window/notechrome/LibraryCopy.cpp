#include "window/notechrome/LibraryCopy.h"
#include "design/L10n.h"

namespace tollvane {

namespace {

const QString table = QStringLiteral("Library");

QString fill(const char* key, const char* english, const QList<L10n::Arg>& args)
{
    return L10n::format(LibraryCopy::text(key, english), args);
}

// No relative date formatter in Qt: the English phrase, which the table can replace as a whole.
QString relativePhrase(const ShellStatusBar::Age& age)
{
    using K = ShellStatusBar::Age::Kind;
    const qint64 n = age.count;
    switch (age.kind) {
    case K::minutes:
        return n == 1 ? QStringLiteral("1 minute ago") : QStringLiteral("%1 minutes ago").arg(n);
    case K::hours:
        return n == 1 ? QStringLiteral("1 hour ago") : QStringLiteral("%1 hours ago").arg(n);
    case K::days:
        return n == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(n);
    case K::justNow:
        break;
    }
    return {};
}

} // namespace

QString LibraryCopy::text(const char* key, const char* english)
{
    return L10n::string(QString::fromUtf8(key), table, QString::fromUtf8(english));
}

QString LibraryCopy::counted(
    qint64 n, const char* oneKey, const char* oneDefault, const char* manyKey, const char* manyDefault)
{
    if (n == 1)
        return text(oneKey, oneDefault);
    return fill(manyKey, manyDefault, {n});
}

QString LibraryCopy::footerWords(qint64 n)
{
    return counted(n, "library.footer.words_one", "1 word", "library.footer.words", "%d words");
}

QString LibraryCopy::footerCharacters(qint64 n)
{
    return counted(n, "library.footer.characters_one", "1 character", "library.footer.characters", "%d characters");
}

QString LibraryCopy::footerBacklinks(qint64 n)
{
    return counted(n, "library.footer.backlinks_one", "1 backlink", "library.footer.backlinks", "%d backlinks");
}

QString LibraryCopy::footerBacklinksCounting()
{
    return text("library.footer.backlinks_counting", "… backlinks");
}

QString LibraryCopy::footerProperties(qint64 n)
{
    return counted(n, "library.footer.properties_one", "1 property", "library.footer.properties", "%d properties");
}

QString LibraryCopy::vaultSynced(const ShellStatusBar::Age& age)
{
    if (age.kind == ShellStatusBar::Age::Kind::justNow)
        return text("library.status.vault_synced_just_now", "Vault synced just now");
    return fill("library.status.vault_synced", "Vault synced %@", {relativePhrase(age)});
}

QString LibraryCopy::agoPhrase(const ShellStatusBar::Age& age)
{
    if (age.kind == ShellStatusBar::Age::Kind::justNow)
        return text("library.phone_notes.just_now", "just now");
    return relativePhrase(age);
}

QString LibraryCopy::phoneNotesWaitingCount(qint64 n)
{
    return counted(
        n, "library.phone_notes.waiting_one", "1 note waiting", "library.phone_notes.waiting_many", "%d notes waiting");
}

QString LibraryCopy::phoneNotesNeedsAttentionTitle(qint64 n)
{
    return counted(n, "library.phone_notes.needs_attention_one", "1 note needs attention",
        "library.phone_notes.needs_attention_many", "%d notes need attention");
}

QString LibraryCopy::phoneNotesDeferralReasonCopy(const QString& reason)
{
    if (reason == QLatin1String("noVaultConfigured"))
        return text("library.phone_notes.deferral_reason.no_vault_configured", "No vault is set up yet.");
    if (reason == QLatin1String("structuringUnavailable"))
        return text(
            "library.phone_notes.deferral_reason.structuring_unavailable", "The AI cleanup step keeps failing.");
    if (reason == QLatin1String("writeFailed"))
        return text("library.phone_notes.deferral_reason.write_failed", "Saving to the vault keeps failing.");
    if (reason == QLatin1String("unreadable file"))
        return text("library.phone_notes.deferral_reason.unreadable_file", "A note could not be read.");
    if (reason == QLatin1String("source no longer present"))
        return text(
            "library.phone_notes.deferral_reason.source_missing", "A note went missing before it could be filed.");
    return text("library.phone_notes.deferral_reason.generic", "Processing keeps failing.");
}

QString LibraryCopy::phoneNotesNeedsAttentionSubline(const std::optional<QString>& reason)
{
    if (!reason || reason->isEmpty())
        return text(
            "library.phone_notes.needs_attention_subline_generic", "Processing keeps failing. Click sync to retry.");
    return fill("library.phone_notes.needs_attention_subline_with_reason", "%@ Click sync to retry.",
        {phoneNotesDeferralReasonCopy(*reason)});
}

QString LibraryCopy::wikiFeedBackfillRunningCount(qint64 fed, qint64 skipped, qint64 total)
{
    return fill("library.second_brain.wiki_feed_backfill_running_count", "fed %1$d of %3$d, skipped %2$d",
        {fed, skipped, total});
}

namespace {

QString ageText(const LibraryCopy::SecondBrainAge& age, const char* const keys[4], const char* const defaults[4])
{
    using K = LibraryCopy::SecondBrainAge::Kind;
    const int i = int(age.kind);
    if (age.kind == K::justNow)
        return LibraryCopy::text(keys[i], defaults[i]);
    return L10n::format(LibraryCopy::text(keys[i], defaults[i]), {age.count});
}

} // namespace

QString LibraryCopy::secondBrainCompiledAge(const SecondBrainAge& age)
{
    static const char* const keys[] = {"library.second_brain.compiled_minutes", "library.second_brain.compiled_hours",
        "library.second_brain.compiled_days", "library.second_brain.compiled_just_now"};
    static const char* const defaults[]
        = {"compiled %dm ago", "compiled %dh ago", "compiled %dd ago", "compiled just now"};
    return ageText(age, keys, defaults);
}

QString LibraryCopy::secondBrainUpdatedAge(const SecondBrainAge& age)
{
    static const char* const keys[] = {"library.second_brain.updated_minutes", "library.second_brain.updated_hours",
        "library.second_brain.updated_days", "library.second_brain.updated_just_now"};
    static const char* const defaults[] = {"updated %dm ago", "updated %dh ago", "updated %dd ago", "updated just now"};
    return ageText(age, keys, defaults);
}

QString LibraryCopy::secondBrainFailureReason(SecondBrainFailure failure)
{
    switch (failure) {
    case SecondBrainFailure::providerUnavailable:
        return text("library.second_brain.failure_provider", "Provider unavailable");
    case SecondBrainFailure::responseUnparsable:
        return text("library.second_brain.failure_parse", "Response did not parse");
    case SecondBrainFailure::outsideVault:
        return text("library.second_brain.failure_outside_vault", "Refused: outside the vault");
    case SecondBrainFailure::writeFailed:
        break;
    }
    return text("library.second_brain.failure_write", "Write failed");
}

QString LibraryCopy::secondBrainFailureDetail(SecondBrainFailure failure)
{
    if (failure == SecondBrainFailure::outsideVault)
        return text("library.second_brain.failure_outside_vault_detail",
            "Refused: its file lies outside the vault, behind a link");
    return secondBrainFailureReason(failure);
}

QString LibraryCopy::sortModeLabel(NoteSortMode mode)
{
    switch (mode) {
    case NoteSortMode::recency:
        return text("library.noteslist.sort_recency", "Newest first");
    case NoteSortMode::title:
        return text("library.noteslist.sort_title", "Title A to Z");
    case NoteSortMode::relevance:
        break;
    }
    return text("library.noteslist.sort_relevance", "Best match");
}

QString LibraryCopy::notesListSortPill(NoteSortMode mode)
{
    switch (mode) {
    case NoteSortMode::recency:
        return text("library.noteslist.sort_pill_recency", "Sorted by updated");
    case NoteSortMode::title:
        return text("library.noteslist.sort_pill_title", "Sorted by title");
    case NoteSortMode::relevance:
        break;
    }
    return text("library.noteslist.sort_pill_relevance", "Sorted by best match");
}

QString LibraryCopy::folderMoveRefusedMessage(FolderMoveRefusalReason reason)
{
    using R = FolderMoveRefusalReason;
    switch (reason) {
    case R::cycle:
        return text("library.folder_move.refused_cycle", "A folder can't move inside one of its own subfolders.");
    case R::collision:
        return text("library.folder_move.refused_collision", "There's already a folder with that name here.");
    case R::tooDeep:
        return text("library.folder_move.refused_too_deep", "Folders can only be nested one level deep.");
    case R::protectedFolder:
        return text("library.folder_move.refused_protected", "That folder is managed by Tollvane and can't be moved.");
    case R::parentCannotHost:
        return text("library.folder_move.refused_parent", "That folder can't hold other folders.");
    case R::locked:
        return text("library.folder_move.refused_locked", "Unlock your vault to move folders.");
    case R::failed:
        break;
    }
    return text("library.folder_move.refused_failed", "The move didn't complete. Nothing was changed.");
}

std::optional<QString> LibraryCopy::folderEmptyPitch(const QString& folder)
{
    const QString f = folder.toLower();
    if (f == QLatin1String("dictations"))
        return text("library.empty.folder_dictations", "Everything you capture lands here, just dictate.");
    if (f == QLatin1String("notes"))
        return text("library.empty.folder_notes", "Everything you capture lands here, just dictate.");
    if (f == QLatin1String("decisions"))
        return text("library.empty.folder_decisions",
            "When a dictation contains a call you made, it's filed here automatically, so 'what did we decide?' "
            "always has an answer.");
    if (f == QLatin1String("meetings"))
        return text("library.empty.folder_meetings", "Start a meeting capture and the structured notes land here.");
    if (f == QLatin1String("conversations"))
        return text(
            "library.empty.folder_conversations", "Dictations sent into Slack or Messages are grouped here by thread.");
    if (f == QLatin1String("inbox"))
        return text("library.empty.folder_inbox", "Notes that could not be filed automatically land here.");
    return std::nullopt;
}

QString LibraryCopy::agentsConnected(qint64 n)
{
    return counted(n, "library.status.agents_connected_one", "1 agent connected", "library.status.agents_connected",
        "%d agents connected");
}

QString LibraryCopy::saveRefusedMessage(NoteSaveResultPolicy::Refusal refusal)
{
    return NoteSaveResultPolicy::saveRefusedMessage(refusal);
}

QString LibraryCopy::autoSaveRefusedNotice(const QString& noteTitle, NoteSaveResultPolicy::Refusal refusal)
{
    return NoteSaveResultPolicy::autoSaveRefusedNotice(noteTitle, refusal);
}

} // namespace tollvane
