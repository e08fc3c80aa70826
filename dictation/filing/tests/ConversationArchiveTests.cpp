#include "dictation/filing/ConversationArchive.h"
#include "dictation/filing/ConversationNote.h"
#include "vault/notes/tests/NotesFixture.h"

#include <QDir>
#include <QTimeZone>
#include <atomic>
#include <thread>

using namespace tollvane;
using namespace tollvane::test;

namespace {

const QDateTime kNow(QDate(2025, 3, 4), QTime(14, 5, 9), QTimeZone::systemTimeZone());

ConversationArchive::Inputs inputsFor(const NotesVault& vault, std::optional<QString> provider = QString("claude"))
{
    ConversationArchive::Inputs in;
    in.vaultRoot = vault.root;
    in.now = kNow;
    in.provider = std::move(provider);
    return in;
}

} // namespace

TEST(ConversationArchive, TheFirstDictationCreatesTheThreadNoteAndItsHeaderComesFromTheLog)
{
    NotesVault vault;
    ReportLog reports;
    auto in = inputsFor(vault, QString("builtin"));
    QString seenLog;
    in.structure = [&](const QString& provider, const QString& log, const QStringList&, const QStringList&) {
        seenLog = log;
        ConversationArchive::Structure s;
        s.summary = "Shipping today.";
        s.decisions = {"Which branch"};
        ActionItem a;
        a.text = "Tag the release";
        s.actionItems = {a};
        s.tags = {"release plan"};
        s.project = "Apollo";
        EXPECT_EQ(provider, "builtin");
        return std::optional(s);
    };
    int reprimes = 0;
    in.reprimeLocalCache = [&](const QString&, const QStringList&) { ++reprimes; };

    const auto path = ConversationArchive::archive("Ship it today.", "slack", QString("general"), {}, in);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, vault.path("dictations/slack/general.md"));
    EXPECT_EQ(seenLog, "### 14:05: 2025-03-04\n\nShip it today.");
    const QString note = vault.text("dictations/slack/general.md");
    EXPECT_TRUE(note.startsWith("---\ntitle: \"slack: general\"\n"));
    EXPECT_TRUE(note.contains("\n## Summary\n\nShipping today.\n\n## Open decisions\n\n- Which branch\n\n"));
    EXPECT_TRUE(note.contains("- [ ] Tag the release"));
    EXPECT_TRUE(note.contains("\ntags: [release-plan]\n"));
    EXPECT_TRUE(note.contains("\nproject: \"[[Apollo]]\"\n"));
    EXPECT_TRUE(vault.exists("projects/Apollo.md"));
    EXPECT_TRUE(vault.text("journal/2025-03-04.md").contains("- 14:05 [[general]]: Ship it today.\n"));
    EXPECT_TRUE(vault.exists("Home.md"));
    EXPECT_EQ(reprimes, 1);
    EXPECT_TRUE(reports.codes().isEmpty()) << reports.messages().join('\n').toStdString();
}

TEST(ConversationArchive, WithoutAVaultNothingIsWrittenAndLockedVaultsAreNotTouched)
{
    NotesVault vault;
    ReportLog reports;
    auto in = inputsFor(vault);
    in.vaultRoot.reset();
    EXPECT_FALSE(ConversationArchive::archive("x", "slack", std::nullopt, {}, in));
    EXPECT_TRUE(vault.files().isEmpty());

    vault.lock();
    int structured = 0;
    in = inputsFor(vault);
    in.structure = [&](auto&&...) {
        ++structured;
        return std::optional<ConversationArchive::Structure>();
    };
    EXPECT_FALSE(ConversationArchive::archive("x", "slack", std::nullopt, {}, in));
    EXPECT_EQ(structured, 0);
    EXPECT_FALSE(vault.exists("dictations/slack/_slack.md"));
    EXPECT_TRUE(reports.messages().contains(
        "VaultWriter.appendToDailyNote(vaultRoot:dayStem:time:title:summary:) refused a write into a locked vault"));
}

// Every filing's read, change and write of the note runs under the note's lock, so none is lost however many
// arrive at once; the header, structured outside the lock, lands on the note as it is then.
TEST(ConversationArchive, ManyFilingsIntoOneThreadAtOnceAllLand)
{
    NotesVault vault;
    ReportLog reports;
    auto in = inputsFor(vault);
    std::atomic<int> calls {0};
    in.structure = [&](auto&&...) {
        ConversationArchive::Structure s;
        s.summary = QString("Summary %1").arg(++calls);
        return std::optional(s);
    };
    constexpr int kFilings = 24;
    std::vector<std::thread> threads;
    for (int i = 0; i < kFilings; ++i)
        threads.emplace_back([&, i] {
            ConversationArchive::archive(QString("message number %1").arg(i), "slack", QString("general"), {}, in);
        });
    for (auto& t : threads)
        t.join();

    const QString note = vault.text("dictations/slack/general.md");
    const QString daily = vault.text("journal/2025-03-04.md");
    for (int i = 0; i < kFilings; ++i) {
        EXPECT_EQ(note.count(QString("\nmessage number %1\n").arg(i)), 1) << i;
        EXPECT_TRUE(daily.contains(QString("[[general]]: message number %1\n").arg(i))) << i;
    }
    EXPECT_EQ(note.count("### 14:05: 2025-03-04"), kFilings);
    EXPECT_EQ(note.count("## Summary"), 1);
    EXPECT_EQ(calls.load(), kFilings);
    EXPECT_TRUE(reports.codes().isEmpty()) << reports.messages().join('\n').toStdString();
}
