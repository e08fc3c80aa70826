#include "accounts/AuthStatus.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(AuthStatus, FollowsTheCleanersNotificationsOnlyForABooleanTrue)
{
    AuthStatus& status = AuthStatus::shared();
    EXPECT_FALSE(status.expired());
    QList<bool> assigned;
    QObject::connect(&status, &AuthStatus::expiredAssigned, [&](bool e) { assigned << e; });
    const auto post = [](const QVariantMap& info) {
        NotificationCenter::shared().post(QStringLiteral("marrowbeckAuthChanged"), info);
    };
    post({{QStringLiteral("expired"), true}});
    post({{QStringLiteral("expired"), true}});
    ASSERT_TRUE(test::waitFor([&] { return assigned.size() == 2; }));
    EXPECT_TRUE(status.expired());
    for (const QVariantMap& info : {QVariantMap {}, QVariantMap {{QStringLiteral("expired"), QStringLiteral("true")}},
             QVariantMap {{QStringLiteral("expired"), 1}}}) {
        assigned.clear();
        post({{QStringLiteral("expired"), true}});
        post(info);
        ASSERT_TRUE(test::waitFor([&] { return assigned.size() == 2; }));
        EXPECT_EQ(assigned, (QList<bool> {true, false}));
        EXPECT_FALSE(status.expired());
    }
}
