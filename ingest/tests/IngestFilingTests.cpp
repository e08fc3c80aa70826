#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "vault/VaultFrontmatter.h"
#include "ingest/IngestFiling.h"
#include "cleanup/CleanupHealthModel.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/tests/VaultFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

IngestFrontmatter::Parsed meta(const QString& device = {}, std::optional<QString> cleanedBy = std::nullopt,
    std::optional<QString> tag = std::nullopt)
{
    IngestFrontmatter::Parsed p;
    p.id = QUuid::createUuid();
    p.device = device;
    p.cleanedBy = std::move(cleanedBy);
    p.tag = std::move(tag);
    return p;
}

// Models that answer from a script and record what was asked.
struct ScriptedModels {
    QStringList asked;
    std::optional<QString> reply;
    IngestFiling::Models models()
    {
        IngestFiling::Models m;
        m.completions = {};
        const auto answer = [this](const QString&, const QString& user) {
            asked.append(user);
            return reply;
        };
        m.completions.ollama = [answer](const QString& s, const QString& u, int) {
            return MeetingStructuring::Completion {answer(s, u), 200, std::nullopt};
        };
        m.completions.claude = [answer](const QString& s, const QString& u, double) { return answer(s, u); };
        m.structureWithClaude = [this](const QString& text) -> std::optional<VaultNote> {
            asked.append(text);
            VaultNote n;
            n.title = "From Claude";
            n.folder = "dictations";
            n.body = text;
            return n;
        };
        return m;
    }
};

} // namespace

TEST(IngestFiling, PlansByProviderAndLength)
{
    using P = IngestFiling::Plan;
    const struct {
        const char* provider;
        qsizetype length;
        P plan;
    } cases[] = {{"claude", 30000, P::claude}, {"claude", 30001, P::longBody}, {"tollvane", 5, P::unfiled},
        {"ollama", 30001, P::unfiled}, {"ollama", 30000, P::routed}, {"chatgpt", 1, P::routed}};
    for (const auto& c : cases)
        EXPECT_EQ(IngestFiling::plan(c.provider, c.length), c.plan) << c.provider << " " << c.length;
    EXPECT_EQ(IngestFiling::folderForTag("  BRAIN Dump \n"), QString("inbox"));
    EXPECT_EQ(IngestFiling::folderForTag("idea"), QString("ideas"));
    EXPECT_EQ(IngestFiling::folderForTag("meeting"), QString("meetings"));
    EXPECT_EQ(IngestFiling::folderForTag("ideas"), std::nullopt);
}

TEST(IngestFiling, StructuresThroughTheChosenProvider)
{
    const QDateTime now = QDateTime::currentDateTime();
    ScriptedModels s;
    s.reply = QString("Sure! {\"title\": \"Garden plan\", \"folder\": \"nowhere\", \"summary\": \"Plant beans.\"} Done.");
    const auto routed = IngestFiling::structureNote("plant the beans", meta(), "ollama", s.models(), now);
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->title, QString("Garden plan"));
    EXPECT_EQ(routed->folder, QString("dictations")); // a folder that is not allowed
    ASSERT_EQ(s.asked.size(), 1);
    EXPECT_TRUE(s.asked[0].contains("plant the beans"));

    s.reply = QString("{\"folder\": \"dictations\"}");
    EXPECT_FALSE(IngestFiling::structureNote("text", meta(), "ollama", s.models(), now)); // no title

    // The phone's cleaned words stay as they came.
    s.reply = QString("{\"title\": \"T\", \"folder\": \"dictations\"}");
    const auto kept = IngestFiling::structureNote("exact words", meta({}, QString("tollvane-cloud")), "ollama", s.models(), now);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, QString("exact words"));

    const auto unfiled = IngestFiling::structureNote("just text here", meta(), "tollvane", s.models(), now);
    ASSERT_TRUE(unfiled);
    EXPECT_EQ(unfiled->folder, QString("inbox"));
    EXPECT_FALSE(IngestFiling::structureNote("   ", meta(), "tollvane", s.models(), now));

    // A long body is condensed window by window, then structured once.
    s.asked.clear();
    s.reply = QString("condensed");
    const QString longBody = QString("word word\n").repeated(3001).trimmed();
    const auto longNote = IngestFiling::structureNote(longBody, meta(), "claude", s.models(), now);
    ASSERT_TRUE(longNote);
    ASSERT_GE(s.asked.size(), 3);
    EXPECT_TRUE(s.asked.last().startsWith("condensed\n\ncondensed"));
    EXPECT_FALSE(s.asked.last().contains("word"));
    s.reply.reset();
    EXPECT_FALSE(IngestFiling::structureNote(longBody, meta(), "claude", s.models(), now));
}

TEST(IngestFiling, TwoCapturesOfOneTitleInOneSecondBothSurvive)
{
    test::FixtureVault vault;
    const QDateTime now = QDateTime::currentDateTime();
    QStringList mirrored;
    IngestFiling::Models models;
    models.mirror = [&](const QString& path, const QString&) { mirrored.append(path); };
    VaultNote note;
    note.title = "Call: the bank?";
    note.folder = "dictations";
    note.summary = "Ask about the loan.";
    note.project = "House";
    vault.write("ideas/Call the bank.md", "already here");

    IngestFilingResult paths[3];
    for (int i = 0; i < 3; ++i) {
        note.body = QString("capture %1").arg(i);
        paths[i] = IngestFiling::fileNote(note, meta("Ann's phone", std::nullopt, QString("idea")), vault.root, now, models);
        ASSERT_TRUE(std::holds_alternative<QString>(paths[i]));
    }
    const QString stamp = now.toString("HHmmss");
    EXPECT_EQ(QFileInfo(std::get<QString>(paths[0])).fileName(), "Call the bank " + stamp + ".md");
    EXPECT_EQ(QFileInfo(std::get<QString>(paths[1])).fileName(), "Call the bank " + stamp + " 2.md");
    EXPECT_EQ(fileText(vault.path("ideas/Call the bank.md")), QString("already here"));
    EXPECT_TRUE(fileText(std::get<QString>(paths[1])).contains("capture 1"));
    EXPECT_EQ(mirrored.size(), 3);

    const VaultLibrary::Front front = VaultLibrary::parseFrontmatter(fileText(std::get<QString>(paths[0])));
    EXPECT_EQ(front.origin, QString("phone"));
    EXPECT_TRUE(fileText(std::get<QString>(paths[0])).contains("device: "));
    const QString daily = fileText(vault.path("journal/" + now.toString("yyyy-MM-dd") + ".md"));
    EXPECT_TRUE(daily.contains("[[Call the bank " + stamp + "]]")) << daily.toStdString();


    note.folder = "../outside";
    EXPECT_EQ(IngestFiling::fileNote(note, meta(), vault.root, now, models),
        IngestFilingResult(IngestPipelineError::writeFailed));
}

TEST(IngestFiling, AMeetingWithNothingToWriteIsNotFiled)
{
    // An empty transcript, or a cloud-cleaned one that is only its answer block: the finalizer writes no note, so
    // the capture stays in the inbox for a later pass.
    IngestFrontmatter::Parsed m = meta();
    m.source = "ios-meeting";
    EXPECT_EQ(IngestFiling::fileMeeting("", m), IngestFilingResult(IngestPipelineError::writeFailed));
    m.cleanedBy = QString("tollvane-cloud");
    EXPECT_EQ(IngestFiling::fileMeeting("   ", m), IngestFilingResult(IngestPipelineError::writeFailed));
}

// A capture waits for the provider the inbox files with: that one is asked again, even with dictation's tidy-up off.
TEST(IngestFiling, TheRetryAsksTheProviderTheFilingUsesWhateverTheSwitch)
{
    UserDefaults& d = UserDefaults::standard();
    d.set(QString::fromLatin1(PrefsKey::useClaude), false);
    d.set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
    QList<CleanupHealth::Provider> asked;
    CleanupHealthRetry::setProbe([&](CleanupHealth::Provider p, std::function<void(CleanupHealthRetry::ProbeOutcome)> done) {
        asked << p;
        done(CleanupHealthRetry::ProbeOutcome::reachable);
    });
    std::optional<bool> answered;
    IngestFiling::probeProvider([&](bool reachable) { answered = reachable; });
    EXPECT_EQ(asked, QList<CleanupHealth::Provider> {CleanupHealth::Provider::ollama});
    EXPECT_EQ(answered, true);

    d.set(QString::fromLatin1(PrefsKey::localOnlyAI), true);
    IngestFiling::probeProvider([](bool) {});
    EXPECT_EQ(asked.last(), CleanupHealth::Provider::builtin);
    CleanupHealthRetry::setProbe({});
    answered.reset();
    IngestFiling::probeProvider([&](bool reachable) { answered = reachable; });
    EXPECT_EQ(answered, false);
    for (const char* key : {PrefsKey::useClaude, PrefsKey::cleanupProvider, PrefsKey::localOnlyAI})
        d.remove(QString::fromLatin1(key));
}
