#include "cleanup/claude/ClaudeCLI.h"
#include "cleanup/claude/ClaudeTaskContext.h"
#include "cleanup/tests/FakeClaude.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <thread>

using tollvane::CancelSource;
using tollvane::ClaudeCLI;
using tollvane::ClaudeTaskContext;
using tollvane::ClaudeTaskScope;
using Outcome = ClaudeCLI::Outcome;

namespace {

struct ParseCase {
    const char* name;
    QString out;
    QString err;
    int exitCode;
    Outcome expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClaudeCLIParseOutput : public ::testing::TestWithParam<ParseCase> { };

TEST_P(ClaudeCLIParseOutput, ReadsTheRunAsThePartsSay)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(ClaudeCLI::parseOutput(c.out, c.err, c.exitCode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaudeCLIParseOutput,
    ::testing::Values(
        ParseCase {"answer", R"({"result":"Hello there.","is_error":false})", "", 0, Outcome::ofText("Hello there.")},
        ParseCase {"answerAmidBlankLines", "\n\n  {\"result\":\"Hi.\"}\n\n", "", 0, Outcome::ofText("Hi.")},
        ParseCase {"errorWithoutMessage", R"({"result":"","is_error":true})", "", 1,
            Outcome::failed("claude reported an error with no message")},
        ParseCase {"errorWithoutMessageButStderrSignsIn", R"({"result":"","is_error":true})", "not logged in", 1,
            Outcome::notSignedIn()},
        ParseCase {"commandNotFound", "", "bash: claude: command not found", 1, Outcome::notInstalled()},
        ParseCase {"pleaseLoginOnStdout", "Please login first", "", 1, Outcome::notSignedIn()},
        ParseCase {"space429", "", "HTTP 429 too many", 1, Outcome::rateLimited()},
        ParseCase {"begins429", "", "429: slow down", 1, Outcome::rateLimited()},
        ParseCase {
            "usageLimit", R"({"result":"Claude usage limit reached","is_error":true})", "", 1, Outcome::rateLimited()},
        ParseCase {"nothingAtAll", "", "", 0, Outcome::failed("claude returned no output")},
        ParseCase {"exit2Silent", "", "", 2, Outcome::failed("claude exited 2")},
        ParseCase {"twoLineError", "", "first line\nsecond line", 1, Outcome::failed("first line")},
        ParseCase {
            "warningBeforeJson", "warning: old node\n{\"result\":\"x\"}", "", 0, Outcome::failed("warning: old node")},
        ParseCase {"resultNotAString", R"({"result":5})", "", 0, Outcome::failed(R"({"result":5})")},
        ParseCase {"authenticationExpired", "", "Authentication expired", 1, Outcome::notSignedIn()},
        ParseCase {"runSlashLogin", R"({"result":"Invalid API key · Please run `/login`","is_error":true})", "", 1,
            Outcome::notSignedIn()}));

TEST(ClaudeCLI, ReadsOnlyNumbersAsTimingsAndTruncatesFractions)
{
    const auto t = ClaudeCLI::parseCallTimings(
        R"({"duration_ms":1200,"duration_api_ms":900.7,"cache_creation_input_tokens":"12","cache_read_input_tokens":true})");
    EXPECT_EQ(t.durationMs, 1200);
    EXPECT_EQ(t.durationApiMs, 900);
    EXPECT_FALSE(t.cacheCreationInputTokens);
    EXPECT_FALSE(t.cacheReadInputTokens);
    EXPECT_EQ(ClaudeCLI::parseCallTimings("[1]"), ClaudeCLI::ClaudeCallTimings {});
    EXPECT_EQ(ClaudeCLI::parseCallTimings("no json"), ClaudeCLI::ClaudeCallTimings {});
}

TEST(ClaudeCLI, FailureReportsCarryTheirCodeAndAShortScrubbedDetail)
{
    using T = ClaudeCLI::FailureTelemetry;
    EXPECT_FALSE(ClaudeCLI::failureTelemetry(Outcome::ofText("x"), 30));
    EXPECT_FALSE(ClaudeCLI::failureTelemetry(Outcome::notInstalled(), 30));
    EXPECT_EQ(ClaudeCLI::failureTelemetry(Outcome::notSignedIn(), 30),
        (T {"cli_not_signed_in", "claude reported not signed in"}));
    EXPECT_EQ(ClaudeCLI::failureTelemetry(Outcome::rateLimited(), 30),
        (T {"cli_rate_limited", "claude reported a rate limit"}));
    EXPECT_EQ(ClaudeCLI::failureTelemetry(Outcome::timedOut(), 30.9),
        (T {"cli_timed_out", "claude did not respond within 30s"}));
    const auto longFailure = ClaudeCLI::failureTelemetry(Outcome::failed(QString(2000, QLatin1Char('x'))), 30);
    ASSERT_TRUE(longFailure);
    EXPECT_EQ(longFailure->code, "cli_failed");
    EXPECT_EQ(longFailure->detail, QString(500, QLatin1Char('x')));
    const auto withHome = ClaudeCLI::failureTelemetry(Outcome::failed(QDir::homePath() + "/secret/file"), 30);
    ASSERT_TRUE(withHome);
    EXPECT_FALSE(withHome->detail.contains("secret"));
}

TEST(ClaudeCLI, ChildEnvironmentDropsEveryCredentialAndSetsThinking)
{
    QProcessEnvironment parent;
    parent.insert("CLAUDE_CODE_OAUTH_TOKEN", "a");
    parent.insert("ANTHROPIC_API_KEY", "b");
    parent.insert("ANTHROPIC_AUTH_TOKEN", "c");
    parent.insert("PATH", "/usr/bin");
    parent.insert("MAX_THINKING_TOKENS", "77");
    parent.insert("HOME", "/home/user");
    const QStringList otherCredentials {"GITHUB_TOKEN", "HF_TOKEN", "AWS_SECRET_ACCESS_KEY", "OPENAI_KEY",
        "OPENROUTER_API_KEY", "CLIENT_SECRET", "npm_config__auth_token", "DB_PASSWORD"};
    for (const QString& key : otherCredentials)
        parent.insert(key, "secret");

    const auto off = ClaudeCLI::subprocessEnvironment(parent, true, 1024);
    for (const QString& key : ClaudeCLI::strippedEnvironmentKeys() + otherCredentials)
        EXPECT_FALSE(off.contains(key)) << key.toStdString();
    EXPECT_EQ(off.value("HOME"), "/home/user");
    EXPECT_EQ(off.value("PATH"), "/usr/bin");
    EXPECT_EQ(off.value("MAX_THINKING_TOKENS"), "0");
    EXPECT_EQ(ClaudeCLI::subprocessEnvironment(parent, false, 1024).value("MAX_THINKING_TOKENS"), "1024");
    EXPECT_EQ(ClaudeCLI::subprocessEnvironment(parent, false, std::nullopt).value("MAX_THINKING_TOKENS"), "77");
}

TEST(ClaudeCLI, OneShotArgumentsNeverCarryTheUserText)
{
    const QStringList args = ClaudeCLI::buildArguments("SYSTEM", "claude-haiku-4-5");
    EXPECT_EQ(args,
        (QStringList {"-p", "--model", "claude-haiku-4-5", "--system-prompt", "SYSTEM", "--output-format", "json",
            "--tools", "", "--setting-sources", "", "--strict-mcp-config", "--no-session-persistence"}));
}

TEST(ClaudeCLI, NodeVersionManagerCandidatesComeNewestFirst)
{
    const QString home = tollvane::test::makeTempDir("nvm-home");
    EXPECT_TRUE(ClaudeCLI::nvmCandidates(home).isEmpty()); // no folder at all
    for (const char* version : {"v18.17.1", "v20.11.0", "v20.9.0"})
        QDir(home).mkpath(QStringLiteral(".nvm/versions/node/%1/bin").arg(QLatin1String(version)));
    const QString base = home + "/.nvm/versions/node/";
    EXPECT_EQ(ClaudeCLI::nvmCandidates(home),
        (QStringList {base + "v20.11.0/bin/claude", base + "v20.9.0/bin/claude", base + "v18.17.1/bin/claude"}));
    // Equal versions keep the listing's order.
    EXPECT_EQ(ClaudeCLI::nvmCandidates(home,
                  [](const QString&) {
                      return QStringList {"v1.x", "v1", "v2"};
                  }),
        (QStringList {base + "v2/bin/claude", base + "v1.x/bin/claude", base + "v1/bin/claude"}));
}

TEST(ClaudeCLI, ExecutableTestFollowsLinksAndRefusesFoldersAndPlainFiles)
{
    const QString dir = tollvane::test::makeTempDir("exec");
    const QString tool = dir + "/tool";
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    EXPECT_FALSE(ClaudeCLI::isExecutableFile(tool));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(ClaudeCLI::isExecutableFile(tool));
    ASSERT_TRUE(QFile::link(tool, dir + "/link"));
    EXPECT_TRUE(ClaudeCLI::isExecutableFile(dir + "/link"));
    EXPECT_FALSE(ClaudeCLI::isExecutableFile(dir));
    EXPECT_EQ(ClaudeCLI::resolveBinary({dir, dir + "/none", dir + "/link", tool}, &ClaudeCLI::isExecutableFile),
        dir + "/link");
}

// --- Runs of the fake tool

// Alive and not a zombie waiting to be reaped.
bool processExists(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

TEST(ClaudeCLIRun, SendsTheUserTextOnStandardInputWithACleanEnvironment)
{
    tollvane::test::FakeClaude fake;
    qputenv("ANTHROPIC_API_KEY", "sk-should-never-reach-the-child");
    const QString user = "um hello " + QString(200 * 1024, QLatin1Char('a')) + " \"quoted\"\nline";
    const auto run = ClaudeCLI::realRunner(fake.path(), ClaudeCLI::buildArguments("S", "m"), user.toUtf8(), 20, true);
    qunsetenv("ANTHROPIC_API_KEY");

    EXPECT_FALSE(run.didTimeOut);
    EXPECT_EQ(run.exitCode, 0);
    const auto calls = fake.callsOfKind("oneshot");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0]["stdin"].toString(), user); // whole, though above one argument's limit
    for (const auto& arg : calls[0]["argv"].toArray())
        EXPECT_FALSE(arg.toString().contains("hello"));
    EXPECT_TRUE(calls[0]["env"]["ANTHROPIC_API_KEY"].isNull());
    EXPECT_EQ(calls[0]["env"]["MAX_THINKING_TOKENS"].toString(), "0");
    EXPECT_EQ(ClaudeCLI::parseOutput(run.stdoutText, run.stderrText, run.exitCode).kind, Outcome::Kind::text);
}

// The child used to inherit every other provider's key and the program's own working folder.
TEST(ClaudeCLIRun, TheChildGetsNoOtherProvidersSecretsAndRunsInAnEmptyPrivateFolder)
{
    tollvane::test::FakeClaude fake;
    const char* secrets[] = {"OPENAI_API_KEY", "OPENROUTER_API_KEY", "GROQ_API_KEY", "HF_API_TOKEN"};
    for (const char* key : secrets)
        qputenv(key, "secret-of-another-provider");
    const QString before = QDir::currentPath();
    const auto run = ClaudeCLI::realRunner(fake.path(), ClaudeCLI::buildArguments("S", "m"), "hello", 20, true);
    for (const char* key : secrets)
        qunsetenv(key);
    EXPECT_EQ(run.exitCode, 0);
    const auto calls = fake.callsOfKind("oneshot");
    ASSERT_EQ(calls.size(), 1);
    for (const char* key : secrets)
        EXPECT_TRUE(calls[0]["env"][key].isNull()) << key;
    EXPECT_FALSE(calls[0]["env"]["PATH"].toString().isEmpty());
    const QString cwd = calls[0]["cwd"].toString();
    EXPECT_NE(QDir(cwd).canonicalPath(), QDir(before).canonicalPath());
    EXPECT_EQ(calls[0]["cwdMode"].toString(), "0o700");
    EXPECT_TRUE(calls[0]["cwdEntries"].toArray().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cwd)); // gone with the run
}

// A process the tool started and left behind outlived a run that ended normally.
TEST(ClaudeCLIRun, WhatTheChildLeftRunningEndsWithTheRun)
{
    tollvane::test::FakeClaude fake;
    const auto run = ClaudeCLI::realRunner(fake.path(), {}, "orphan", 20, false);
    EXPECT_FALSE(run.didTimeOut);
    EXPECT_EQ(run.exitCode, 0);
    QFile pidFile(fake.folder() + "/orphan.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 orphan = pidFile.readAll().toLongLong();
    ASSERT_GT(orphan, 0);
    EXPECT_TRUE(tollvane::test::waitFor([&] { return !processExists(orphan); }, 5000));
}

TEST(ClaudeCLIRun, DrainsBothPipesOfAChildThatWritesMoreThanTheyHold)
{
    tollvane::test::FakeClaude fake;
    const auto run = ClaudeCLI::realRunner(fake.path(), {}, "flood me", 20, false);
    EXPECT_FALSE(run.didTimeOut);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stderrText.size(), 1 << 20);
    EXPECT_GT(run.stdoutText.size(), 1 << 20);
}

TEST(ClaudeCLIRun, TimeOutStopsTheChildAndItsProcessGroup)
{
    tollvane::test::FakeClaude fake;
    QElapsedTimer clock;
    clock.start();
    // Long enough for the fake to start its grandchild on a loaded machine; the grandchild itself sleeps a minute.
    const auto run = ClaudeCLI::realRunner(fake.path(), {}, "grandchild", 5.0, false);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(run, (ClaudeCLI::RunResult {"", "", -1, true}));

    QFile pidFile(fake.folder() + "/grandchild.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 grandchild = pidFile.readAll().toLongLong();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(tollvane::test::waitFor([&] { return !processExists(grandchild); }, 5000));
}

TEST(ClaudeCLIRun, ACrashIsAFailureWithItsExitCode)
{
    tollvane::test::FakeClaude fake;
    const auto crashed = ClaudeCLI::realRunner(fake.path(), {}, "crash", 20, false);
    EXPECT_FALSE(crashed.didTimeOut);
    EXPECT_NE(crashed.exitCode, 0);
    EXPECT_EQ(
        ClaudeCLI::parseOutput(crashed.stdoutText, crashed.stderrText, crashed.exitCode).kind, Outcome::Kind::failed);
    const auto exit2 = ClaudeCLI::realRunner(fake.path(), {}, "exit2", 20, false);
    EXPECT_EQ(
        ClaudeCLI::parseOutput(exit2.stdoutText, exit2.stderrText, exit2.exitCode), Outcome::failed("claude exited 2"));
}

TEST(ClaudeCLIRun, AMissingBinaryFailsToLaunchWithItsReason)
{
    const auto run = ClaudeCLI::realRunner("/nonexistent/claude", {}, "x", 5, false);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.didTimeOut);
    EXPECT_FALSE(run.stderrText.isEmpty());
    EXPECT_NE(ClaudeCLI::parseOutput(run.stdoutText, run.stderrText, run.exitCode).kind, Outcome::Kind::text);
}

TEST(ClaudeCLIRun, CancellingStopsTheChildOnlyWhenAskedTo)
{
    tollvane::test::FakeClaude fake;
    for (const bool terminate : {true, false}) {
        auto source = std::make_shared<CancelSource>();
        ClaudeTaskContext context;
        context.terminateOnCancel = terminate;
        context.cancellation = source;
        std::thread canceller([source] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            source->cancel();
        });
        QElapsedTimer clock;
        clock.start();
        ClaudeCLI::RunResult run;
        {
            ClaudeTaskScope scope(context);
            run = ClaudeCLI::realRunner(fake.path(), {}, "slow", 20, false);
        }
        canceller.join();
        if (terminate) {
            EXPECT_LT(clock.elapsed(), 4000);
            EXPECT_NE(run.exitCode, 0);
        } else {
            EXPECT_GE(clock.elapsed(), 4500); // ran to its end
            EXPECT_EQ(run.exitCode, 0);
        }
    }
}

} // namespace
