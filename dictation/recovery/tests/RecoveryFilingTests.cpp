#include "dictation/recovery/RecoveryFiling.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(RecoveryFiling, DestinationFolderFallsBackToTheInboxForUnsafeNames)
{
    const QList<std::pair<QString, QString>> cases {
        {QStringLiteral("  work \n"), QStringLiteral("work")},
        {QString(), QStringLiteral("inbox")},
        {QStringLiteral("   "), QStringLiteral("inbox")},
        {QStringLiteral(".hidden"), QStringLiteral("inbox")},
        {QStringLiteral("a/b"), QStringLiteral("inbox")},
        {QStringLiteral("a\\b"), QStringLiteral("inbox")},
        {QStringLiteral("Attachments"), QStringLiteral("inbox")},
        {QStringLiteral("ATTACHMENTS"), QStringLiteral("inbox")},
        {QStringLiteral("inbox"), QStringLiteral("inbox")},
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(RecoveryFiling::destinationFolder(folder), expected) << folder.toStdString();
}

TEST(RecoveryFiling, RecognisesRecoveredNotesByTheirFrontBlock)
{
    const QList<std::pair<QString, bool>> cases {
        {QStringLiteral("---\nsource: marrowbeck\ntags: [recovered]\n---\nbody"), true},
        {QStringLiteral("---\nsource: marrowbeck\ntags: [Recovered, 'work']\n---\n"), true},
        {QStringLiteral("---\nsource: marrowbeck\ntags: recovered, work\n---\n"), true},
        {QStringLiteral("---\nSource: 'MARROWBECK-RECOVERY'\n---\n"), true},
        {QStringLiteral("---\nsource: marrowbeck\n---\n"), false},
        {QStringLiteral("---\nsource: marrowbeck\ntags: [ ]\n---\n"), false},
        {QStringLiteral("---\nsource: phone\ntags: [recovered]\n---\n"), false},
        {QStringLiteral("---\nsource: marrowbeck-recovery\n"), false}, // never closed
        {QStringLiteral("# title\n---\nsource: marrowbeck-recovery\n---\n"), false},
        {QStringLiteral("---\nsource: phone\nsource: marrowbeck-recovery\n---\n"), false}, // the first counts
        {QStringLiteral("---\nsource: marrowbeck-recovery\nsource: phone\n---\n"), true},
        {QStringLiteral("  ---  \nsource: marrowbeck-recovery\n---\n"), true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(RecoveryFiling::isRecoveryNote(text), expected) << text.toStdString();
}

TEST(RecoveryFiling, InboxFilenameTakesTheFirstFreeNumberedName)
{
    const QString free = RecoveryFiling::inboxFilename(QStringLiteral("Note.md"), {});
    EXPECT_EQ(free, QStringLiteral("Note.md"));
    const QString third = RecoveryFiling::inboxFilename(
        QStringLiteral("Note.md"), {QStringLiteral("note.md"), QStringLiteral("note 2.md")});
    EXPECT_EQ(third, QStringLiteral("Note 3.md"));
    EXPECT_EQ(RecoveryFiling::sweepLogLine(QStringLiteral("a.md"), QStringLiteral("b.md")),
        QStringLiteral("recovery sweep: moved attachments/a.md to inbox/b.md"));
}

namespace {

DictationHistoryRecord rec(const QString& session, const QString& timestamp, bool recovered)
{
    return {timestamp, session, QStringLiteral("raw"), std::nullopt, QStringLiteral("none"),
        recovered ? std::optional<bool>(true) : std::nullopt};
}

} // namespace

TEST(RecoveryAcknowledgement, PendingIsTheNewestRecoveryNotYetAcknowledged)
{
    const auto older = rec(QStringLiteral("old"), QStringLiteral("2025-03-04T09:00:00Z"), true);
    const auto newest = rec(QStringLiteral("new"), QStringLiteral("2025-03-04T10:00:00Z"), true);
    const auto plainNewer = rec(QStringLiteral("plain"), QStringLiteral("2025-03-05T10:00:00Z"), false);
    const QList<DictationHistoryRecord> records {newest, older, plainNewer};

    EXPECT_EQ(RecoveryAcknowledgement::pending({plainNewer}, std::nullopt), std::nullopt);
    EXPECT_EQ(RecoveryAcknowledgement::pending(records, std::nullopt), newest);
    EXPECT_EQ(RecoveryAcknowledgement::pending(records, QString()), newest);
    EXPECT_EQ(RecoveryAcknowledgement::pending(records, newest.timestamp), std::nullopt);
    EXPECT_EQ(RecoveryAcknowledgement::pending(records, QStringLiteral("2025-03-04T09:59:59Z")), newest);
    EXPECT_EQ(RecoveryAcknowledgement::pending(records, QStringLiteral("2025-03-04T10:00:01Z")), std::nullopt);
    EXPECT_EQ(RecoveryAcknowledgement::pending(records, QStringLiteral("not a date")), newest);
}

TEST(RecoveryAcknowledgement, TiesAndUnreadableTimestampsGoToTheLaterRecord)
{
    const auto a = rec(QStringLiteral("a"), QStringLiteral("2025-03-04T10:00:00Z"), true);
    const auto b = rec(QStringLiteral("b"), QStringLiteral("2025-03-04T10:00:00Z"), true);
    EXPECT_EQ(RecoveryAcknowledgement::pending({a, b}, std::nullopt), b);
    const auto x = rec(QStringLiteral("x"), QStringLiteral("?"), true);
    const auto y = rec(QStringLiteral("y"), QStringLiteral("??"), true);
    EXPECT_EQ(RecoveryAcknowledgement::pending({x, y}, std::nullopt), y);
    EXPECT_EQ(RecoveryAcknowledgement::pending({x, y}, QStringLiteral("2025-03-04T10:00:00Z")), y);
}
