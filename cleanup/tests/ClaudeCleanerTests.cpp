#include "cleanup/claude/ClaudeCleaner.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "cleanup/claude/ClaudeTaskContext.h"
#include "cleanup/claude/ClaudeToolPresence.h"
#include "cleanup/tests/FakeClaude.h"
#include "testing/QtPrinters.h"
#include "foundation/NotificationCenter.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThreadPool>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

using tollvane::ClaudeCleaner;
using tollvane::ClaudeCLI;
using tollvane::ClaudePathSearch;
using tollvane::ClaudeSlowInputs;
using tollvane::ClaudeTaskContext;
using tollvane::ClaudeTaskScope;
using tollvane::ClaudeToolPresence;
using tollvane::ClaudeWarmSession;
using tollvane::CleanupIntensity;
using tollvane::CleanupTone;
using WarmKind = ClaudeWarmSession::WarmCleanResult::Kind;

namespace {

const QString kDictation = QString::fromLatin1(ClaudeCleaner::dictationSystemPrompt);

class ClaudeCleanerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ClaudeCleaner::setWarmSessionClean({});
        ClaudeCleaner::setStructureSystemPrompt({});
    }
    QString dictate(const QString& raw, double timeout = 20)
    {
        return ClaudeCleaner::cleanedDictation(raw, {}, CleanupIntensity::standard, CleanupTone::standard, timeout);
    }
    // Sends every warm request nowhere, so that the one-shot route runs.
    void warmUnavailable()
    {
        ClaudeCleaner::setWarmSessionClean(
            [this](const QString&, const QString&, const QString& system, const QString&, double) {
                m_warmPrompts << system;
                return ClaudeWarmSession::WarmCleanResult {WarmKind::unavailable, {}, {}};
            });
    }

    tollvane::test::FakeClaude m_fake;
    tollvane::test::TestPrefs m_prefs {m_fake.path()};
    tollvane::test::LogCapture m_log;
    QStringList m_warmPrompts;
};

TEST_F(ClaudeCleanerTest, ADictationCleansThroughTheWarmSession)
{
    EXPECT_EQ(dictate("um so we ship it on friday"), "So we ship it on friday.");
    const auto sent = m_fake.callsOfKind("message");
    ASSERT_EQ(sent.size(), 1);
    const QString content = sent[0]["content"].toString();
    EXPECT_TRUE(content.contains("<<<TRANSCRIPT>>>\num so we ship it on friday\n<<<END TRANSCRIPT>>>"));
    EXPECT_TRUE(sent[0]["argv"].toArray().contains(kDictation));
    EXPECT_TRUE(m_fake.callsOfKind("oneshot").isEmpty());
}

TEST_F(ClaudeCleanerTest, CrashTimeOutAndRefusalFallBackToTheRawTranscriptWithTheirLogLines)
{
    struct Case {
        const char* raw;
        double timeout;
        QStringList lines;
    };
    const QList<Case> cases {
        {"um crash please", 20, {"[cleanup.cli_failed] claude exited 9"}},
        {"um slow please", 1.0,
            {"claude warm session: message timed out after 1s, killing for respawn",
                "[cleanup.cli_timed_out] claude did not respond within 1s"}},
        {"um notsigned please", 20, {"[cleanup.cli_not_signed_in] claude reported not signed in"}},
        {"um refuse please", 20, {}},
        {"um apierror please", 20, {"[cleanup.cli_failed] API Error: 500 internal server error"}},
    };
    for (const Case& c : cases) {
        tollvane::test::LogCapture log;
        EXPECT_EQ(dictate(c.raw, c.timeout), c.raw);
        for (const QString& line : c.lines)
            EXPECT_TRUE(log.lines().contains(line)) << c.raw << ": " << line.toStdString() << "\n"
                                                    << log.lines().join("\n").toStdString();
    }
}

TEST_F(ClaudeCleanerTest, AnUnavailableWarmSessionIsAskedAgainAsAOneShotRunWithoutThinking)
{
    warmUnavailable();
    const auto answer = ClaudeCleaner::callAPIRawDetailed(kDictation, "um hi there", 20);
    EXPECT_EQ(answer.text, "Hi there.");
    ASSERT_TRUE(answer.timings);
    EXPECT_EQ(answer.timings->durationMs, 1200);
    EXPECT_EQ(m_warmPrompts, QStringList {kDictation});
    const auto runs = m_fake.callsOfKind("oneshot");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0]["stdin"].toString(), "um hi there");
    EXPECT_EQ(runs[0]["env"]["MAX_THINKING_TOKENS"].toString(), "0");
    EXPECT_FALSE(runs[0]["argv"].toArray().contains(QStringLiteral("um hi there")));
}

TEST_F(ClaudeCleanerTest, AnEmptyWarmAnswerIsAskedAgainAndAWarmTimeOutIsNot)
{
    using Result = ClaudeWarmSession::WarmCleanResult;
    Result warm {WarmKind::text, QString(), {}};
    ClaudeCleaner::setWarmSessionClean(
        [&](const QString&, const QString&, const QString&, const QString&, double) { return warm; });
    EXPECT_EQ(ClaudeCleaner::callAPIRawDetailed(kDictation, "again", 20).text, "Again.");
    EXPECT_EQ(m_fake.callsOfKind("oneshot").size(), 1);

    warm = {WarmKind::timedOut, {}, {}};
    EXPECT_FALSE(ClaudeCleaner::callAPIRawDetailed(kDictation, "late", 7.5).text);
    warm = {WarmKind::cancelled, {}, {}};
    EXPECT_FALSE(ClaudeCleaner::callAPIRawDetailed(kDictation, "stop", 20).text);
    EXPECT_EQ(m_fake.callsOfKind("oneshot").size(), 1);
    EXPECT_EQ(m_log.lines().filter("[cleanup.cli_timed_out]"),
        QStringList {"[cleanup.cli_timed_out] claude did not respond within 7s"});
}

TEST_F(ClaudeCleanerTest, TheCopilotsOptInPromptUsesTheWarmRouteAndKeepsThinkingOnItsFallback)
{
    warmUnavailable();
    ClaudeTaskContext context;
    context.warmOptInSystemPrompt = "AGENT PROMPT";
    {
        ClaudeTaskScope scope(context);
        EXPECT_EQ(ClaudeCleaner::callAPIRawDetailed("AGENT PROMPT", "turn", 20).text, "Turn.");
        ClaudeCleaner::callAPIRawDetailed("OTHER PROMPT", "plain", 20); // no opt-in for this one
    }
    EXPECT_EQ(m_warmPrompts, QStringList {"AGENT PROMPT"});
    const auto runs = m_fake.callsOfKind("oneshot");
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0]["env"]["MAX_THINKING_TOKENS"].isNull());
}

TEST_F(ClaudeCleanerTest, NoteStructuringThinksWithABudget)
{
    ClaudeCleaner::setStructureSystemPrompt("STRUCTURE");
    ClaudeCleaner::callAPIRawDetailed("STRUCTURE", "note", 20);
    const auto runs = m_fake.callsOfKind("oneshot");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0]["env"]["MAX_THINKING_TOKENS"].toString(), "1024");
}

TEST_F(ClaudeCleanerTest, ConnectionTestRunsOnceWithItsFixedRequest)
{
    EXPECT_EQ(ClaudeCleaner::testConnection().kind, ClaudeCLI::Outcome::Kind::text);
    const auto runs = m_fake.callsOfKind("oneshot");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0]["stdin"].toString(), "Reply with exactly: ok");
    EXPECT_TRUE(m_fake.callsOfKind("message").isEmpty());
}

TEST_F(ClaudeCleanerTest, PreWarmsOnlyWhenClaudeCodeIsTheChosenProvider)
{
    int searches = 0; // a pre-warm that goes on first looks for the tool, on this thread
    tollvane::NotificationObservation observation(
        ClaudePathSearch::authChangedNotification, [&](const tollvane::Notification&) { ++searches; });
    m_prefs.set("cleanupProvider", "ollama");
    ClaudeWarmSession::preWarmIfNeeded();
    m_prefs.set("cleanupProvider", "claude");
    m_prefs.set("useClaude", false);
    ClaudeWarmSession::preWarmIfNeeded();
    EXPECT_EQ(searches, 0);

    m_prefs.set("useClaude", true);
    ClaudeWarmSession::preWarmIfNeeded();
    EXPECT_EQ(searches, 1);
    ASSERT_TRUE(tollvane::test::waitFor([&] { return m_fake.callsOfKind("spawn").size() == 1; }));
    EXPECT_TRUE(m_fake.callsOfKind("spawn")[0]["argv"].toArray().contains(kDictation));
}

TEST(ClaudeCleaner, ResolveOrNilDropsErrorTextsAndBlanks)
{
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases {
        {std::nullopt, std::nullopt},
        {"  \n ", std::nullopt},
        {"  ERROR: nope", std::nullopt},
        {"all fine, but an API Error happened", std::nullopt},
        {"Invalid authentication credentials", std::nullopt},
        {"Failed to authenticate", std::nullopt},
        {"\n Hello, error: is fine in the middle. \n", "Hello, error: is fine in the middle."},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ClaudeCleaner::resolveOrNil(in), out) << in.value_or("<none>").toStdString();
}

TEST(ClaudeCleaner, TodayIsTheLocalCalendarDay)
{
    const QDateTime lateLocal(QDate(2026, 3, 9), QTime(23, 59, 30), Qt::LocalTime);
    EXPECT_EQ(ClaudeCleaner::todayString(lateLocal), "2026-03-09");
    EXPECT_EQ(ClaudeCleaner::todayString(lateLocal.toUTC()), "2026-03-09");
    EXPECT_EQ(ClaudeCleaner::todayString(QDateTime(QDate(987, 1, 2), QTime(12, 0), Qt::LocalTime)), "0987-01-02");
}

TEST(ClaudeCleaner, ProjectRuleListsExistingProjectsOnItsSecondLine)
{
    const QString first = "- \"project\": the ongoing project this clearly belongs to (short name), else \"\"";
    EXPECT_EQ(ClaudeCleaner::projectRule({}), first);
    EXPECT_EQ(ClaudeCleaner::projectRule({"Apollo", "Zephyr"}),
        first
            + "\nExisting projects in the vault — REUSE the exact name when this belongs to one; only name a "
              "new project when none fit: Apollo, Zephyr");
}

TEST(ClaudeCleaner, PromptVersionsFollowProviderModelAndIntensity)
{
    const QString s = "vault-structuring@v6";
    struct Case {
        QString provider, model;
        CleanupIntensity intensity;
        QStringList tags;
    };
    const QList<Case> cases {
        {"ollama", " QWEN3:4B-Instruct-2507-q4_K_M:latest ", CleanupIntensity::light,
            {"dictation-cleanup-local-light-qwen@v2", s}},
        {"builtin", "qwen3:4b-instruct-2507", CleanupIntensity::standard, {"dictation-cleanup-local-qwen@v3", s}},
        {"ollama", "llama3.2", CleanupIntensity::light, {"dictation-cleanup-local-light@v2", s}},
        {"ollama", "llama3.2", CleanupIntensity::verbatim, {"dictation-cleanup-local@v4", s}},
        {"claude", "", CleanupIntensity::light, {"dictation-cleanup-light@v2", s}},
        {"openrouter", "", CleanupIntensity::standard, {"dictation-cleanup@v9", s}},
        {"tollvane", "", CleanupIntensity::light, {"tollvane-api"}},
        {"mystery", "", CleanupIntensity::standard, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClaudeCleaner::dictationPromptVersions(c.provider, c.model, c.intensity), c.tags)
            << c.provider.toStdString();
}

TEST(ClaudeCleaner, DictationInstructionAddsToneAndGlossaryToTheIntensitysText)
{
    const QString standard = ClaudeCleaner::dictationInstruction({}, CleanupIntensity::standard, CleanupTone::standard);
    const QString light = ClaudeCleaner::dictationInstruction({}, CleanupIntensity::light, CleanupTone::standard);
    EXPECT_FALSE(standard.isEmpty());
    EXPECT_NE(standard, light);
    EXPECT_FALSE(standard.contains("{{")); // the language hedge line is filled in
    EXPECT_EQ(ClaudeCleaner::dictationInstruction({}, CleanupIntensity::verbatim, CleanupTone::standard), standard);

    const QString formal
        = ClaudeCleaner::dictationInstruction({"Tollvane"}, CleanupIntensity::standard, CleanupTone::formal);
    EXPECT_TRUE(formal.startsWith(standard
        + "\n\nTONE (this overrides rule 4, for register only): Write the cleaned "
          "text in a formal, professional register"));
    EXPECT_FALSE(formal.contains("{{toneDirection}}"));
    EXPECT_TRUE(formal.contains("Tollvane"));
    EXPECT_TRUE(ClaudeCleaner::dictationInstruction({}, CleanupIntensity::light, CleanupTone::casual)
                    .contains("casual, conversational register"));
}

// --- Path search

TEST(ClaudePathSearch, CandidatesComeInTheirOrderOfPreference)
{
    const QString home = tollvane::test::makeTempDir("paths-home");
    QDir(home).mkpath(".nvm/versions/node/v20.1.0/bin");
    ClaudePathSearch::Inputs in {
        home, "  /opt/mine/claude  ", " /node/bin ", "/usr/npm", {"/a/bin", "relative", "/b/"}};
    EXPECT_EQ(ClaudePathSearch::candidatePaths(in),
        (QStringList {"/opt/mine/claude", "/node/bin/claude", home + "/.claude/local/claude", "/usr/npm/bin/claude",
            "/usr/local/bin/claude", home + "/.local/bin/claude", home + "/.npm-global/bin/claude",
            home + "/.nvm/versions/node/v20.1.0/bin/claude", "/a/bin/claude", "/b/claude"}));
    in.claudePath.reset();
    in.nodeBinDir = "   ";
    in.npmGlobalPrefix.reset();
    in.loginShellPath.clear();
    const QStringList fallback = ClaudePathSearch::candidatePaths(in);
    EXPECT_EQ(fallback.first(), home + "/.local/bin/claude"); // the default comes first, and again later
    EXPECT_EQ(fallback.count(home + "/.local/bin/claude"), 2);
}

TEST(ClaudePathSearch, NpmPrefixComesFromTheEnvironmentElseTheUsersNpmrc)
{
    const QString home = tollvane::test::makeTempDir("npm-home");
    QProcessEnvironment env;
    env.insert("NPM_CONFIG_PREFIX", "/from/env");
    EXPECT_EQ(ClaudePathSearch::npmGlobalPrefix(env, home), "/from/env");
    QFile rc(home + "/.npmrc");
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("registry=https://example.invalid\nprefix = ~/.npm-packages\n");
    rc.close();
    EXPECT_EQ(ClaudePathSearch::npmGlobalPrefix(QProcessEnvironment(), home), home + "/.npm-packages");
}

// Asked of npm, its prefix left a log under ~/.npm at every launch: npm's own settings say it, and npm never runs.
TEST(ClaudePathSearch, NpmPrefixIsReadFromNpmsSettingsWithoutRunningNpm)
{
    const QString root = tollvane::test::makeTempDir("npm-install");
    const QString ran = root + "/npm-ran";
    const auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(text);
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    // node in <root>/bin; npm there a link to its package's script, as npm installs itself.
    write(root + "/bin/node", "#!/bin/sh\n: > '" + ran.toUtf8() + "'\n");
    write(root + "/lib/node_modules/npm/bin/npm-cli.js", "#!/bin/sh\n: > '" + ran.toUtf8() + "'\necho /from/npm\n");
    ASSERT_TRUE(QFile::link(root + "/lib/node_modules/npm/bin/npm-cli.js", root + "/bin/npm"));
    QProcessEnvironment env;
    env.insert("PATH", root + "/bin:/nonexistent");

    struct Case {
        const char* why;
        QByteArray builtIn; // npm's own npmrc
        QByteArray global; // <prefix>/etc/npmrc
        QByteArray user;
        QString prefix;
    };
    const std::vector<Case> cases {
        {"nothing set: the folder above node's", {}, {}, {}, root},
        {"the global npmrc", {}, "prefix=/from/global\n", {}, "/from/global"},
        {"npm's own npmrc, whose etc/npmrc is then the global one", "prefix=/from/builtin\n", "prefix=/not/read\n", {},
            "/from/builtin"},
        {"the user's over both", "prefix=/from/builtin\n", "prefix=/from/global\n", "prefix=~/.npm-packages\n",
            "HOME/.npm-packages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QString home = tollvane::test::makeTempDir("npm-user");
        QFile::remove(root + "/lib/node_modules/npm/npmrc");
        QFile::remove(root + "/etc/npmrc");
        if (!c.builtIn.isEmpty())
            write(root + "/lib/node_modules/npm/npmrc", c.builtIn);
        if (!c.global.isEmpty())
            write(root + "/etc/npmrc", c.global);
        if (!c.user.isEmpty())
            write(home + "/.npmrc", c.user);
        QString expected = c.prefix;
        expected.replace("HOME", home);
        EXPECT_EQ(ClaudePathSearch::npmGlobalPrefix(env, home), expected);
        EXPECT_FALSE(QFile::exists(ran)) << "npm or node ran";
        EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            c.user.isEmpty() ? QStringList() : QStringList {".npmrc"})
            << "nothing is written into the home";
    }
    env.insert("PATH", "/nonexistent");
    EXPECT_EQ(ClaudePathSearch::npmGlobalPrefix(env, tollvane::test::makeTempDir("npm-user")), std::nullopt)
        << "no npm: no prefix";
}

TEST(ClaudePathSearch, ReadsThePathALoginShellSetsUp)
{
    if (!QFile::exists("/bin/bash"))
        GTEST_SKIP() << "no /bin/bash here";
    // The test home is the shell's home; its profile adds a folder and prints a line of its own.
    QFile profile(QDir::homePath() + "/.bash_profile");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("echo 'welcome'\nexport PATH=\"/from/profile/bin:$PATH\"\n");
    profile.close();
    const QStringList path = ClaudePathSearch::loginShellPath("/bin/bash");
    profile.remove();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.first(), "/from/profile/bin");
    EXPECT_TRUE(ClaudePathSearch::loginShellPath("/nonexistent/shell").isEmpty());
}

// The first dictation after launch waited 0.8-1.3 s for the login shell between transcription and paste.
TEST(ClaudeSlowInputs, FoundOnceAheadSoLaterResolutionsRunNoChildProcess)
{
    const QString dir = tollvane::test::makeTempDir("slow-inputs");
    const QString runs = dir + "/runs.log";
    const auto script = [&](const QString& name, const QString& body) {
        QFile file(dir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\necho " + name + " >> '" + runs + "'\n" + body).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return file.fileName();
    };
    const QString shell = script("shell", "printf '\\n__login_path__=/from/login/bin\\n'\n");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.toUtf8() + ":" + oldPath);
    const QString home = tollvane::test::makeTempDir("slow-inputs-home");
    QFile rc(home + "/.npmrc");
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("prefix=/opt/npm-global\n");
    rc.close();
    ClaudeSlowInputs inputs([&] {
        return ClaudeSlowInputs::Values {
            ClaudePathSearch::npmGlobalPrefix(QProcessEnvironment(), home), ClaudePathSearch::loginShellPath(shell)};
    });
    const auto ran = [&] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    std::thread launch([&] { inputs.find(); }); // as at launch, in the background
    const ClaudeSlowInputs::Values first = inputs.values(); // waits for that search, starts none of its own
    launch.join();
    EXPECT_EQ(first.npmGlobalPrefix, "/opt/npm-global");
    EXPECT_EQ(first.loginShellPath, QStringList {"/from/login/bin"});
    EXPECT_EQ(ran(), QStringList {"shell"});
    const ClaudeSlowInputs::Values second = inputs.values();
    inputs.find();
    EXPECT_EQ(second.npmGlobalPrefix, "/opt/npm-global");
    EXPECT_EQ(ran(), QStringList {"shell"});
    qputenv("PATH", oldPath);
}

TEST(ClaudePathSearch, ReportsAMissingToolOncePerLossAndAnnouncesEveryCall)
{
    tollvane::test::FakeClaude fake;
    tollvane::test::TestPrefs prefs("/nonexistent/claude");
    if (ClaudePathSearch::resolve("probe-machine"))
        GTEST_SKIP() << "a claude executable is installed on this machine";

    QList<bool> expired;
    tollvane::NotificationObservation observation(ClaudePathSearch::authChangedNotification,
        [&](const tollvane::Notification& n) { expired << n.userInfo.value("expired").toBool(); });
    tollvane::test::LogCapture log;
    EXPECT_FALSE(ClaudePathSearch::resolve("first"));
    EXPECT_FALSE(ClaudePathSearch::resolve("second"));
    prefs.set("claudePath", "  " + fake.path() + "\n");
    EXPECT_EQ(ClaudePathSearch::resolve("third"), fake.path());
    prefs.set("claudePath", "/nonexistent/claude");
    EXPECT_FALSE(ClaudePathSearch::resolve("fourth"));

    EXPECT_EQ(expired, (QList<bool> {true, true, false, true}));
    const QStringList reports = log.lines().filter("[cleanup.cli_not_found]");
    // The machine check above already lost the tool, so "first" and "second" stay quiet.
    EXPECT_TRUE(reports.filter("(caller: first)").isEmpty());
    EXPECT_TRUE(reports.filter("(caller: second)").isEmpty());
    EXPECT_EQ(reports.filter("to use Claude cleanup (caller: fourth)").size(), 1);
}

// A dictation asks between its transcription and its paste: the search (child processes, file checks) must not run
// on the asker's thread once the launch's search has answered, and a later search's answer is the next one read.
TEST(ClaudeToolPresence, AnswersFromTheLastSearchAndSearchesAgainOnThePoolNeverOnTheAskersThread)
{
    std::mutex lock;
    QList<std::pair<QString, bool>> searches; // caller, on the asking thread
    std::atomic<bool> installed = true;
    const std::thread::id asker = std::this_thread::get_id();
    QThreadPool pool;
    ClaudeToolPresence presence(
        [&](const QString& caller) -> std::optional<QString> {
            std::lock_guard guard(lock);
            searches.append({caller, std::this_thread::get_id() == asker});
            return installed ? std::optional<QString>("/opt/claude") : std::nullopt;
        },
        &pool);
    presence.refresh("warm");
    pool.waitForDone();
    EXPECT_TRUE(presence.found("dictation-metrics"));
    installed = false;
    pool.waitForDone();
    EXPECT_FALSE(presence.found("dictation-metrics")) << "the search after the last read found the tool gone";
    pool.waitForDone();
    const QList<std::pair<QString, bool>> expected {
        {"warm", false}, {"dictation-metrics", false}, {"dictation-metrics", false}};
    EXPECT_EQ(searches, expected);
}

TEST(ClaudeToolPresence, AskedBeforeAnySearchEndedItSearchesThere)
{
    int searched = 0;
    ClaudeToolPresence presence([&](const QString&) {
        ++searched;
        return std::optional<QString>();
    });
    EXPECT_FALSE(presence.found("dictation-metrics"));
    EXPECT_EQ(searched, 1);
}

} // namespace
