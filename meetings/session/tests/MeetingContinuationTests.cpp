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
