#include "VaultCrypto/DamagedNoteRecoveryPlan.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "VaultCrypto/views/DamagedNoteRecoveryView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tollvane;
using A = DamagedNoteAction;

TEST(DamagedNoteRecoveryPlan, OffersTheSaveOnlyForAFileWithBytes)
{
    EXPECT_EQ(DamagedNoteRecoveryPlan::plan(QStringLiteral("/v/a.mdlock"), QStringLiteral("A"), 0).actions,
        (QList<A> {A::revealInFinder, A::attemptReimport}));
    const auto some = DamagedNoteRecoveryPlan::plan(QStringLiteral("/v/a.mdlock"), QStringLiteral("A"), 12);
    EXPECT_EQ(some.actions, (QList<A> {A::revealInFinder, A::exportRawEnvelope, A::attemptReimport}));
    EXPECT_EQ(DamagedNoteRecoveryPlan::plan({}, {}, -5).byteCount, 0);
    EXPECT_EQ(VaultUnlockCopy::byteCount(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(VaultUnlockCopy::byteCount(512), QStringLiteral("512 bytes"));
    EXPECT_EQ(VaultUnlockCopy::byteCount(12345), QStringLiteral("12 KB"));
}

namespace {

class DamagedNoteTest : public test::EncryptedVaultTest {
protected:
    std::unique_ptr<DamagedNoteRecoveryView> viewOf(const QString& path)
    {
        auto view = std::make_unique<DamagedNoteRecoveryView>(path, QStringLiteral("Plans"),
            vaultcrypto::VaultLockState::unlocked(key), [this](const QString& text) { recoveredTexts << text; },
            ColorScheme::light);
        view->show();
        return view;
    }
    QStringList recoveredTexts;
};

} // namespace

TEST_F(DamagedNoteTest, ARecordedPlainPathWorksOnTheSealedTwinAndTheSavedCopyIsTheFileByteForByte)
{
    const QString sealed = sealNote(QStringLiteral("Plans.mdlock"), "the plan");
    QByteArray damaged = test::readBytes(sealed);
    damaged[damaged.size() - 3] = char(damaged[damaged.size() - 3] ^ 0x40);
    test::writeBytes(sealed, damaged);
    auto view = viewOf(root + QStringLiteral("/Plans.md"));
    EXPECT_EQ(view->backingPath(), sealed);
    EXPECT_TRUE(view->fileLine()->text().endsWith(QStringLiteral(" at ") + sealed));
    QStringList revealed;
    view->reveal = [&](const QString& p) { revealed << p; };
    QString proposed;
    const QString copy = test::makeTempDir(QStringLiteral("copy")) + QStringLiteral("/saved.mdlock");
    view->chooseDestination = [&](const QString& name) {
        proposed = name;
        return copy;
    };
    QTest::mouseClick(view->button(A::revealInFinder), Qt::LeftButton);
    QTest::mouseClick(view->button(A::exportRawEnvelope), Qt::LeftButton);
    EXPECT_EQ(revealed, QStringList {sealed});
    EXPECT_EQ(proposed, QStringLiteral("Plans.mdlock"));
    EXPECT_EQ(test::readBytes(copy), damaged);

    // Two failed retries: the failure line stays, the file is untouched.
    view->run(A::attemptReimport);
    view->run(A::attemptReimport);
    EXPECT_TRUE(view->reimportFailed());
    EXPECT_TRUE(recoveredTexts.isEmpty());
    EXPECT_EQ(test::readBytes(sealed), damaged);

    // Mended on disk (a sync brought the good copy): the retry hands on the whole text.
    sealNote(QStringLiteral("Plans.mdlock"), "the plan");
    QTest::keyClick(view->button(A::attemptReimport), Qt::Key_Return);
    EXPECT_FALSE(view->reimportFailed());
    EXPECT_EQ(recoveredTexts, QStringList {QStringLiteral("the plan")});
}

TEST_F(DamagedNoteTest, AnEmptyFileOffersNoSaveAndTextThatIsNotUtf8NeverOpens)
{
    const QString empty = root + QStringLiteral("/Empty.mdlock");
    test::writeBytes(empty, QByteArray());
    auto emptyView = viewOf(empty);
    EXPECT_FALSE(emptyView->button(A::exportRawEnvelope));
    EXPECT_TRUE(emptyView->button(A::revealInFinder));

    const QString latin1 = sealNote(QStringLiteral("Latin.mdlock"), QByteArray("caf\xe9"));
    auto view = viewOf(latin1);
    view->run(A::attemptReimport);
    EXPECT_TRUE(view->reimportFailed());
    EXPECT_TRUE(recoveredTexts.isEmpty());
}
