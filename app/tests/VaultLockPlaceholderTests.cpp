#include "app/VaultLockPlaceholders.h"
#include "app/VaultStrayRecovery.h"
#include "design/QuietPal.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void write(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class PlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(m_defaults);
        ShellLog::install([this](const QString& line) { m_log << line; }, [] {});
        m_vault = test::makeTempDir(QStringLiteral("vault"));
        m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), m_vault);
    }
    void TearDown() override
    {
        ShellLog::install(nullptr, nullptr);
        UserDefaults::setStandard(nullptr);
    }
    std::unique_ptr<VaultOrphanSealedPlaceholderView> shown()
    {
        auto view = std::make_unique<VaultOrphanSealedPlaceholderView>();
        bool checked = false;
        QObject::connect(view.get(), &VaultOrphanSealedPlaceholderView::offerChecked, [&] { checked = true; });
        EXPECT_TRUE(test::waitFor([&] { return checked; }));
        return view;
    }
    std::shared_ptr<MemoryUserDefaults> m_defaults;
    QStringList m_log;
    QString m_vault;
};

} // namespace

TEST_F(PlaceholderTest, StraysWithPlainTwinsAreOfferedAndMovedSoTheVaultOpens)
{
    write(m_vault + QStringLiteral("/Plan.md"));
    write(m_vault + QStringLiteral("/Plan.mdlock"));
    write(m_vault + QStringLiteral("/Projects/Roadmap.MD"));
    write(m_vault + QStringLiteral("/Projects/Roadmap.mdlock"));
    auto view = shown();
    ASSERT_TRUE(view->recoveryOffered());
    EXPECT_FALSE(view->offerButton()->isHidden());

    // Cancel changes nothing and keeps the offer.
    view->confirmation = [] { return false; };
    view->offerButton()->click();
    EXPECT_TRUE(QFile::exists(m_vault + QStringLiteral("/Plan.mdlock")));

    bool finished = false;
    QObject::connect(view.get(), &VaultOrphanSealedPlaceholderView::recoveryFinished, [&] { finished = true; });
    view->confirmation = [] { return true; };
    view->offerButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return finished; }));
    EXPECT_FALSE(QFile::exists(m_vault + QStringLiteral("/Plan.mdlock")));
    EXPECT_TRUE(QFile::exists(m_vault + QStringLiteral("/Plan.md")));
    const QStringList backups = QDir(m_vault + QStringLiteral("/.tollvane/stray-encrypted-copies"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(QFile::exists(m_vault + QStringLiteral("/.tollvane/stray-encrypted-copies/") + backups[0]
        + QStringLiteral("/Projects/Roadmap.mdlock")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("vault recovery: move sealed copies, outcome=opened")));
}

TEST_F(PlaceholderTest, AnOrphanOrAKeyFileWithdrawsTheOffer)
{
    write(m_vault + QStringLiteral("/Plan.md"));
    write(m_vault + QStringLiteral("/Plan.mdlock"));
    write(m_vault + QStringLiteral("/Lonely.mdlock"));
    EXPECT_FALSE(shown()->recoveryOffered());
    QFile::remove(m_vault + QStringLiteral("/Lonely.mdlock"));
    write(m_vault + QStringLiteral("/.tollvane/vault-master-key.enc"));
    EXPECT_FALSE(shown()->recoveryOffered());
    EXPECT_EQ(VaultStrayRecovery::performConfirmed(m_vault, QStringLiteral("20260101-000000")),
        VaultStrayRecovery::Outcome::notOffered);
    EXPECT_TRUE(QFile::exists(m_vault + QStringLiteral("/Plan.mdlock")));
}

TEST_F(PlaceholderTest, AnExistingBackupIsNeverReplacedAndTheVaultStaysLocked)
{
    write(m_vault + QStringLiteral("/Plan.md"));
    write(m_vault + QStringLiteral("/Plan.mdlock"), "new");
    const QString stamp = QStringLiteral("20260101-000000");
    const QString backup
        = m_vault + QStringLiteral("/.tollvane/stray-encrypted-copies/") + stamp + QStringLiteral("/Plan.mdlock");
    write(backup, "old");
    EXPECT_EQ(VaultStrayRecovery::performConfirmed(m_vault, stamp), VaultStrayRecovery::Outcome::stillLocked);
    QFile kept(backup);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_TRUE(QFile::exists(m_vault + QStringLiteral("/Plan.mdlock")));
    EXPECT_EQ(
        VaultStrayRecovery::stamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("20260304-050607"));
}

TEST_F(PlaceholderTest, WithoutAVaultFolderNothingIsOffered)
{
    m_defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), QString());
    EXPECT_FALSE(shown()->recoveryOffered());
}

// In the dark appearance the move button was the toolkit's white button on the dark page.
TEST_F(PlaceholderTest, TheMoveButtonTakesTheColoursOfTheAppearance)
{
    write(m_vault + QStringLiteral("/Plan.md"));
    write(m_vault + QStringLiteral("/Plan.mdlock"));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        VaultOrphanSealedPlaceholderView view(scheme);
        bool checked = false;
        QObject::connect(&view, &VaultOrphanSealedPlaceholderView::offerChecked, [&] { checked = true; });
        ASSERT_TRUE(test::waitFor([&] { return checked; }));
        view.resize(640, 480);
        view.show();
        QCoreApplication::processEvents();
        QPushButton* button = view.offerButton();
        ASSERT_FALSE(button->isHidden());
        const QImage shot = button->grab().toImage();
        const QColor face = shot.pixelColor(shot.width() / 8, shot.height() / 2);
        const QColor canvas = QuietPal(scheme).canvas;
        // The button's face stays on the page's side of mid-grey.
        EXPECT_EQ(face.lightness() > 127, canvas.lightness() > 127)
            << (scheme == ColorScheme::dark ? "dark: " : "light: ") << face.name().toStdString();
    }
}
