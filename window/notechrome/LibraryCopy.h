#pragma once
#include "services/PrefsTypes.h"
#include "vault/notes/NoteEditWrite.h"
#include "window/chrome/ShellStatusBar.h"

#include <QString>
#include <optional>

namespace tollvane {

// The library's English texts as pure functions over small values; every text is a key of the table "Library"
// and values are filled with L10n's own substitution, never a printf of a translated pattern.
struct LibraryCopy {
    struct SecondBrainAge {
        enum class Kind { minutes, hours, days, justNow };
        Kind kind = Kind::justNow;
        qint64 count = 0;
    };
    enum class SecondBrainFailure { providerUnavailable, responseUnparsable, writeFailed, outsideVault };
    enum class FolderMoveRefusalReason { cycle, collision, tooDeep, protectedFolder, parentCannotHost, locked, failed };

    static QString vaultSynced(const ShellStatusBar::Age& age);
    static QString agoPhrase(const ShellStatusBar::Age& age);
    static QString phoneNotesWaitingCount(qint64 n);
    static QString phoneNotesNeedsAttentionTitle(qint64 n);
    static QString phoneNotesDeferralReasonCopy(const QString& reason);
    static QString phoneNotesNeedsAttentionSubline(const std::optional<QString>& reason);
    static QString wikiFeedBackfillRunningCount(qint64 fed, qint64 skipped, qint64 total);
    static QString secondBrainCompiledAge(const SecondBrainAge& age);
    static QString secondBrainUpdatedAge(const SecondBrainAge& age);
    static QString secondBrainFailureReason(SecondBrainFailure failure);
    // The reason as the activity feed says it: a refusal with what the user can do about it.
    static QString secondBrainFailureDetail(SecondBrainFailure failure);
    static QString sortModeLabel(NoteSortMode mode);
    static QString notesListSortPill(NoteSortMode mode);
    static QString folderMoveRefusedMessage(FolderMoveRefusalReason reason);
    static std::optional<QString> folderEmptyPitch(const QString& folder);
    static QString agentsConnected(qint64 n);
    // The note footer's four counts; a count of one reads in the singular ("1 backlink", not "1 backlinks").
    static QString footerWords(qint64 n);
    static QString footerCharacters(qint64 n);
    static QString footerBacklinks(qint64 n);
    // The backlinks item before the vault's links have been indexed, when no count would be true yet.
    static QString footerBacklinksCounting();
    static QString footerProperties(qint64 n);
    static QString saveRefusedMessage(NoteSaveResultPolicy::Refusal refusal);
    static QString autoSaveRefusedNotice(const QString& noteTitle, NoteSaveResultPolicy::Refusal refusal);

    // A key of the table "Library", and the same filled with values.
    static QString text(const char* key, const char* english);
    static QString counted(
        qint64 n, const char* oneKey, const char* oneDefault, const char* manyKey, const char* manyDefault);
};

} // namespace tollvane
