#include "diagnostics/MarrowbeckLog.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"
#include "dictation/recovery/views/RecoveredDictationBanner.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/pasteboard/MemoryPasteboard.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

DictationHistoryRecord rec(
    const QString& session, const QString& timestamp, bool recovered, std::optional<QString> cleaned = std::nullopt)
{
    return {timestamp, session, QStringLiteral("raw words of ") + session, std::move(cleaned), QStringLiteral("none"),
        recovered ? std::optional<bool>(true) : std::nullopt};
}

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Prefs::d().remove(QString::fromLatin1(PrefsKey::lastAcknowledgedRecoveryTimestamp));
        Prefs::d().remove(QString::fromLatin1(PrefsKey::vaultFolderPath));
        // Old timestamps must survive the appends.
        Prefs::d().set(QStringLiteral("dictationHistoryMaxAgeDays"), 100000);
        Pasteboard::setGeneral(board);
    }
    void TearDown() override
    {
        Pasteboard::setGeneral(nullptr);
        Prefs::d().remove(QStringLiteral("dictationHistoryMaxAgeDays"));
        Prefs::d().remove(QString::fromLatin1(PrefsKey::lastAcknowledgedRecoveryTimestamp));
        Prefs::d().remove(QString::fromLatin1(PrefsKey::vaultFolderPath));
        RecoveredDictationBannerModel::setOpenFileHook({});
    }
    void add(const DictationHistoryRecord& record) { ASSERT_TRUE(log.append(record, VaultLockState::plaintext())); }

    DictationHistoryLog log {test::makeTempDir(QStringLiteral("banner-history"))};
    std::shared_ptr<MemoryPasteboard> board = std::make_shared<MemoryPasteboard>();
};

} // namespace

TEST_F(BannerTest, ShowsTheNewestUnacknowledgedRecoveryUntilItIsDismissed)
{
    add(rec(QStringLiteral("plain"), QStringLiteral("2025-03-04T09:00:00Z"), false));
    RecoveredDictationBannerModel model(log);
    RecoveredDictationBanner banner(model);
    EXPECT_EQ(model.pending(), std::nullopt);
    EXPECT_TRUE(banner.isHidden());

    const auto first = rec(QStringLiteral("101500-0000000A"), QStringLiteral("2025-03-04T10:00:00Z"), true);
    add(first);
    model.refresh();
    ASSERT_EQ(model.pending(), first);
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.primaryButton()->text(), QStringLiteral("Copy Text")); // no vault, so no note
    EXPECT_EQ(banner.messageLabel()->text(),
        QStringLiteral("Tollvane quit unexpectedly during a dictation. Your words were saved."));

    banner.dismissButton()->click();
    EXPECT_EQ(Prefs::lastAcknowledgedRecoveryTimestamp(), first.timestamp);
    EXPECT_EQ(board->string(), std::nullopt);
    EXPECT_EQ(model.pending(), std::nullopt);
    EXPECT_TRUE(banner.isHidden());
    MarrowbeckLog::flush();
    QFile file(MarrowbeckLog::url());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("recovery banner acknowledged: dictation 101500-0000000A"));

    // A later recovery shows it again; acknowledgements survive a new model.
    const auto second = rec(QStringLiteral("101501-0000000B"), QStringLiteral("2025-03-04T11:00:00Z"), true);
    add(second);
    RecoveredDictationBannerModel again(log);
    EXPECT_EQ(again.pending(), second);
}

TEST_F(BannerTest, CopyTextPrefersTheCleanedTextAndHides)
{
    struct Case {
        std::optional<QString> cleaned;
        QString copied;
    };
    int n = 0;
    for (const Case& c : {Case {QStringLiteral("Cleaned."), QStringLiteral("Cleaned.")},
             Case {QString(), QStringLiteral("raw words of 101500-0000000%1")},
             Case {std::nullopt, QStringLiteral("raw words of 101500-0000000%1")}}) {
        const QString session = QStringLiteral("101500-0000000%1").arg(++n);
        add(rec(session, QStringLiteral("2025-03-04T10:00:0%1Z").arg(n), true, c.cleaned));
        RecoveredDictationBannerModel model(log);
        RecoveredDictationBanner banner(model);
        ASSERT_TRUE(model.pending());
        banner.primaryButton()->click();
        EXPECT_EQ(board->string(), c.copied.contains(QLatin1String("%1")) ? c.copied.arg(n) : c.copied);
        EXPECT_EQ(model.pending(), std::nullopt);
    }
}

TEST_F(BannerTest, OffersTheNoteWhenTheInboxHoldsItsMarker)
{
    const QString vault = test::makeTempDir(QStringLiteral("banner-vault"));
    QDir(vault).mkpath(QStringLiteral("inbox"));
    const QString note = vault + QStringLiteral("/inbox/Recovered dictation 101500.md");
    ASSERT_EQ(vaultcrypto::VaultFileIO::writeNote(
                  QStringLiteral("words\n\n<!-- session: 101500-0000000A -->"), note, VaultLockState::plaintext())
                  .kind,
        vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    Prefs::d().set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    QStringList opened;
    RecoveredDictationBannerModel::setOpenFileHook([&](const QString& path) { opened.append(path); });

    add(rec(QStringLiteral("101501-0000000B"), QStringLiteral("2025-03-04T09:00:00Z"), true));
    RecoveredDictationBannerModel model(log);
    RecoveredDictationBanner banner(model);
    EXPECT_EQ(banner.primaryButton()->text(), QStringLiteral("Copy Text"));

    add(rec(QStringLiteral("101500-0000000A"), QStringLiteral("2025-03-04T10:00:00Z"), true));
    model.refresh();
    EXPECT_EQ(model.pendingNoteURL(), note);
    EXPECT_EQ(banner.primaryButton()->text(), QStringLiteral("Open Note"));
    banner.primaryButton()->click();
    EXPECT_EQ(opened, QStringList {note});
    EXPECT_EQ(board->string(), std::nullopt);
    EXPECT_EQ(model.pending(), std::nullopt);
}

TEST_F(BannerTest, LooksOnlyAtTheLast200Records)
{
    const auto recovered = rec(QStringLiteral("101500-0000000A"), QStringLiteral("2025-03-04T10:00:00Z"), true);
    // Appends keep 200 records as well, so the lines are written directly.
    QDir().mkpath(log.dir);
    for (const int newerPlainRecords : {199, 200}) {
        QFile file(log.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(recovered.toJson() + '\n');
        for (int i = 0; i < newerPlainRecords; ++i)
            file.write(
                rec(QStringLiteral("s%1").arg(i), QStringLiteral("2025-03-04T09:00:00Z"), false).toJson() + '\n');
        file.close();
        RecoveredDictationBannerModel model(log);
        EXPECT_EQ(model.pending().has_value(), newerPlainRecords == 199) << newerPlainRecords;
    }
}
