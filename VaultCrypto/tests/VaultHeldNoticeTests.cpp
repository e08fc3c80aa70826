#include "VaultCrypto/VaultHeldNoticeModel.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/VaultHeldNoticeBanner.h"
#include "foundation/NotificationCenter.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tollvane;

TEST(VaultHeldNoticePlan, ShowsForHeldNotesUnlessThatCountWasDismissed)
{
    const auto sig = [](const char* s) { return std::optional<QString>(QString::fromLatin1(s)); };
    EXPECT_FALSE(VaultHeldNoticePlan::shouldShow(0, std::nullopt));
    EXPECT_FALSE(VaultHeldNoticePlan::shouldShow(0, sig("anything")));
    EXPECT_TRUE(VaultHeldNoticePlan::shouldShow(2, std::nullopt));
    EXPECT_FALSE(VaultHeldNoticePlan::shouldShow(2, sig("held:2")));
    EXPECT_TRUE(VaultHeldNoticePlan::shouldShow(3, sig("held:2")));
    EXPECT_TRUE(VaultHeldNoticePlan::shouldShow(2, sig("held:3")));
    EXPECT_TRUE(VaultHeldNoticePlan::shouldShow(2, sig("arbitrary")));
}

TEST(VaultHeldNoticeModel, FollowsSweepsAndKeepsTheDismissalAcrossModels)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    int held = 2;
    VaultHeldNoticeModel::setHeldCountSource([&] { return held; });
    {
        VaultHeldNoticeBanner banner(ColorScheme::light);
        banner.show();
        EXPECT_TRUE(banner.isVisible());
        QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
        EXPECT_FALSE(banner.isVisible());
        EXPECT_EQ(defaults->string(QString::fromLatin1(VaultHeldNoticeModel::dismissedSignatureKey)),
            std::optional<QString>(QStringLiteral("held:2")));
        held = 3;
        QSignalSpy changed(&banner.model(), &VaultHeldNoticeModel::changed);
        NotificationCenter::shared().post(QString::fromLatin1(VaultHeldNoticeModel::importSweepDidFinish));
        ASSERT_TRUE(changed.wait(5000));
        EXPECT_TRUE(banner.isVisible());
        QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    }
    VaultHeldNoticeModel fresh;
    EXPECT_EQ(fresh.heldCount(), 3);
    EXPECT_FALSE(fresh.isShown());
    VaultHeldNoticeModel::setHeldCountSource({});
    VaultHeldNoticeModel none;
    EXPECT_EQ(none.heldCount(), 0);
    UserDefaults::setStandard(nullptr);
}
