#pragma once
#include "dictation/recovery/DictationHistoryLog.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Where a recovered dictation note may go, and how such notes are told apart later (the vault writer's sweep of
// recovered notes misfiled into the attachments folder hands these rules in). Pure.
struct RecoveryFiling {
    static const QSet<QString> payloadFolders; // {"attachments"}, compared lower-cased

    static QString destinationFolder(const QString& folder);
    // The front block's "source" is marrowbeck-recovery, or marrowbeck with the tag "recovered".
    static bool isRecoveryNote(const QString& rawMarkdown);
    // A name for a moved note that no lower-cased name in `claimedFolded` holds.
    static QString inboxFilename(const QString& originalFilename, const QSet<QString>& claimedFolded);
    static QString sweepLogLine(const QString& from, const QString& to);

private:
    static std::optional<QHash<QString, QString>> frontmatter(const QString& text);
    static QStringList inlineList(const QString& value);
};

// Which recovered dictation the banner still has to show, given the history and the last acknowledged timestamp.
struct RecoveryAcknowledgement {
    static std::optional<DictationHistoryRecord> pending(
        const QList<DictationHistoryRecord>& records, const std::optional<QString>& acknowledged);

private:
    static std::optional<DictationHistoryRecord> newestRecovery(const QList<DictationHistoryRecord>& records);
};

} // namespace tollvane
