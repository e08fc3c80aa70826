#include "meetings/session/MeetingContinuation.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingContinuation, IdentityFromTheCallLinkElseTheApplicationAndWindow)
{
    struct Case {
        const char* name;
        std::optional<QUrl> url;
        std::optional<QString> bundle;
        std::optional<QString> title;
        std::optional<QString> identity;
    };
    const QList<Case> cases {
        {"link", QUrl(QStringLiteral("https://Meet.Google.com/ABC-defg/")), QStringLiteral("x"), QStringLiteral("y"),
            QStringLiteral("url:meet.google.com/abc-defg")},
        {"link without a path", QUrl(QStringLiteral("https://zoom.us/")), std::nullopt, std::nullopt, std::nullopt},
        {"application and window", std::nullopt, QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Meeting"),
            QStringLiteral("app:us.zoom.xos|Zoom Meeting")},
        {"blank window title", std::nullopt, QStringLiteral("us.zoom.xos"), QStringLiteral("  "), std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingContinuation::identity(c.url, c.bundle, c.title), c.identity) << c.name;
}

TEST(MeetingContinuation, OnlyACallThatEndedByItselfContinuesWithinHalfAnHour)
{
    const QDateTime ended(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC);
    const QString id = QStringLiteral("app:us.zoom.xos|Zoom Meeting");
    const MeetingContinuation::Ended last {id, MeetingContinuation::EndReason::sourceEnded, ended, QUrl(),
        QStringLiteral("100000-AAAAAAAA"), QStringLiteral("pad")};
    MeetingContinuation::Ended userStopped = last;
    userStopped.reason = MeetingContinuation::EndReason::userStop;
    struct Case {
        const char* name;
        std::optional<MeetingContinuation::Ended> last;
        std::optional<QString> identity;
        QDateTime at;
        bool continues;
    };
    const QList<Case> cases {
        {"at 10:30:00", last, id, ended.addSecs(1800), true},
        {"at 10:30:01", last, id, ended.addSecs(1801), false},
        {"at the end itself", last, id, ended, true},
        {"before the end", last, id, ended.addSecs(-1), false},
        {"after a user stop", userStopped, id, ended.addSecs(60), false},
        {"without an identity", last, std::nullopt, ended.addSecs(60), false},
        {"another identity", last, QStringLiteral("app:other|x"), ended.addSecs(60), false},
        {"no earlier meeting", std::nullopt, id, ended.addSecs(60), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingContinuation::continues(c.last, c.identity, c.at), c.continues) << c.name;
        EXPECT_EQ(MeetingContinuation::padToCarry(c.last, c.identity, c.at),
            c.continues ? std::optional<QString>(QStringLiteral("pad")) : std::nullopt)
            << c.name;
    }
}

TEST(MeetingContinuation, AppendsTheResumedSegmentUnderARuleAndItsClockTime)
{
    struct Case {
        const char* name;
        QString body;
        QString expected;
    };
    const QString marker = QStringLiteral("---\n\n*Resumed at 14:05*");
    const QList<Case> cases {
        {"at the end of the transcript", QStringLiteral("# Sync\n\n## Transcript\n\nMe: hi"),
            QStringLiteral("# Sync\n\n## Transcript\n\nMe: hi\n\n") + marker + QStringLiteral("\n\nThem: back\n")},
        {"before what follows the transcript", QStringLiteral("## Transcript\n\nMe: hi\n\n## Later\n\ntext\n"),
            QStringLiteral("## Transcript\n\nMe: hi\n\n") + marker
                + QStringLiteral("\n\nThem: back\n\n## Later\n\ntext\n")},
        {"an empty transcript", QStringLiteral("## Transcript\n"),
            QStringLiteral("## Transcript\n\n") + marker + QStringLiteral("\n\nThem: back\n")},
        {"no transcript section", QStringLiteral("# Sync\n\n## Summary\n\nDone.\n\n\n"),
            QStringLiteral("# Sync\n\n## Summary\n\nDone.\n\n## Transcript\n\n") + marker
                + QStringLiteral("\n\nThem: back\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingContinuation::appendSegment(c.body, QStringLiteral("  Them: back\n"), QStringLiteral("14:05")),
            c.expected)
            << c.name;

    const QString twice = MeetingContinuation::appendSegment(
        MeetingContinuation::appendSegment(cases[0].body, QStringLiteral("Them: back"), QStringLiteral("14:05")),
        QStringLiteral("Me: again"), QStringLiteral("14:40"));
    EXPECT_EQ(MeetingContinuation::transcriptText(twice),
        QStringLiteral("Me: hi\n\n") + marker
            + QStringLiteral("\n\nThem: back\n\n---\n\n*Resumed at 14:40*\n\nMe: again"));
    EXPECT_EQ(MeetingContinuation::transcriptText(QStringLiteral("## Summary\n\nx\n")), std::nullopt);
}

TEST(MeetingContinuation, RebuildsTheSummarySectionsAboveTheTranscriptKeepingTheUsersTicks)
{
    const auto task = [](const QString& text) {
        ActionItem item;
        item.text = text;
        return item;
    };
    MeetingNote rebuilt;
    rebuilt.summary = QStringLiteral("  New summary.\n");
    rebuilt.actionItems = {task(QStringLiteral("send Deck")), task(QStringLiteral("Book the room"))};

    ActionItem sent = task(QStringLiteral("Send deck"));
    ActionItem dropped = task(QStringLiteral("Call Ana"));
    const QString before = QStringLiteral("# Sync\n\n## Summary\n\nOld summary.\n\n## Decisions\n\n- Keep it\n\n"
                                          "## Action items\n\n")
        + sent.renderLine(true) + u'\n' + dropped.renderLine(true)
        + QStringLiteral("\n\n## Transcript\n\nMe: hi\n\n## Summary\n\nspoken heading\n");
    const QString after = MeetingContinuation::replaceSummarySections(before, rebuilt);
    EXPECT_EQ(after,
        QStringLiteral("# Sync\n\n## Summary\n\nNew summary.\n\n## Decisions\n\n- Keep it\n\n## Action items\n\n")
            + sent.renderLine(true) + u'\n' + task(QStringLiteral("Book the room")).renderLine(false)
            + QStringLiteral("\n\n## Transcript\n\nMe: hi\n\n## Summary\n\nspoken heading\n"));

    // Missing sections go in before the first later one present, or at the end.
    MeetingNote decided;
    decided.decisions = {QStringLiteral("Ship on Friday")};
    EXPECT_EQ(MeetingContinuation::replaceSummarySections(
                  QStringLiteral("## Summary\n\nS\n\n## Action items\n\n- [ ] x\n"), decided),
        QStringLiteral("## Summary\n\nS\n\n## Decisions\n\n- Ship on Friday\n\n## Action items\n\n- [ ] x\n"));
    EXPECT_EQ(MeetingContinuation::replaceSummarySections(QStringLiteral("# Sync\n\n"), decided),
        QStringLiteral("# Sync\n\n## Decisions\n\n- Ship on Friday\n"));
}
