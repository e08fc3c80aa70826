// The real Claude Code tool, when this machine has it (on PATH, or TOLLVANE_CLAUDE_TOOL naming its executable).
// It runs with a fresh HOME and without any credential in its environment, so it can never reach an account.
#include "cleanup/claude/ClaudeCLI.h"
#include "cleanup/claude/ClaudeWarmProtocol.h"
#include "cleanup/claude/ClaudeWarmSession.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

using tollvane::ClaudeCLI;
using tollvane::ClaudeWarmDecoder;
using tollvane::ClaudeWarmLineBuffer;
using tollvane::ClaudeWarmProtocol;
using tollvane::ClaudeWarmSession;
using tollvane::ClaudeWarmStreamDecoder;
using Kind = ClaudeCLI::Outcome::Kind;

namespace {

QString realTool()
{
    const QString named = qEnvironmentVariable("TOLLVANE_CLAUDE_TOOL");
    if (!named.isEmpty())
        return ClaudeCLI::isExecutableFile(named) ? named : QString();
    return QStandardPaths::findExecutable(QStringLiteral("claude"));
}

bool looksLikeCredential(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(ANTHROPIC_|CLAUDE_|AWS_|GOOGLE_|GCLOUD|VERTEX|AZURE_|OPENAI_)|TOKEN|API_KEY|SECRET|PASSWORD|"
                       "CREDENTIAL"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

class ClaudeRealTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_tool = realTool();
        if (m_tool.isEmpty())
            GTEST_SKIP() << "the Claude Code tool is not installed here (put it on PATH or set TOLLVANE_CLAUDE_TOOL)";
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : env.keys()) {
            if (name == QLatin1String("TOLLVANE_CLAUDE_TOOL"))
                continue;
            if (looksLikeCredential(name) || name == QLatin1String("HOME") || name.startsWith(QLatin1String("XDG_")))
                m_saved.insert(name, env.value(name));
            if (looksLikeCredential(name))
                qunsetenv(name.toLocal8Bit().constData());
        }
        const QString home = tollvane::test::makeTempDir(QStringLiteral("claude-real-home"));
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    }
    void TearDown() override
    {
        for (const QString& name : m_saved.keys())
            qputenv(name.toLocal8Bit().constData(), m_saved.value(name).toLocal8Bit());
    }

    QString m_tool;
    QProcessEnvironment m_saved;
};

TEST_F(ClaudeRealTool, AnswersItsVersionOffline)
{
    const auto run = ClaudeCLI::realRunner(m_tool, {"--version"}, {}, 60, true);
    ASSERT_FALSE(run.didTimeOut);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    EXPECT_TRUE(QRegularExpression("\\d+\\.\\d+\\.\\d+ \\(Claude Code\\)").match(run.stdoutText).hasMatch())
        << run.stdoutText.toStdString();
}

TEST_F(ClaudeRealTool, StreamingPrintsItsInitLineAndRefusesWithoutAnAccount)
{
    const QStringList args = ClaudeWarmProtocol::buildArguments(
        QLatin1String(ClaudeWarmSession::dictationSystemPrompt), QLatin1String(ClaudeWarmSession::model), false);
    const auto run
        = ClaudeCLI::realRunner(m_tool, args, ClaudeWarmProtocol::encodeUserMessage("hello") + '\n', 90, true);
    ASSERT_FALSE(run.didTimeOut);

    ClaudeWarmLineBuffer buffer;
    const QList<QByteArray> lines = buffer.append(run.stdoutText.toUtf8());
    ASSERT_FALSE(lines.isEmpty()) << run.stderrText.toStdString();
    const QJsonObject init = QJsonDocument::fromJson(lines.first()).object();
    EXPECT_EQ(init["type"].toString(), "system");
    EXPECT_EQ(init["subtype"].toString(), "init");
    EXPECT_EQ(init["model"].toString(), "claude-haiku-4-5");
    EXPECT_EQ(init["apiKeySource"].toString(), "none"); // nothing of ours reached it
    EXPECT_FALSE(ClaudeWarmDecoder::terminalResult(lines.first()));
    EXPECT_FALSE(ClaudeWarmStreamDecoder::textDelta(lines.first()));

    std::optional<ClaudeWarmDecoder::TerminalResult> terminal;
    for (const QByteArray& line : lines)
        if (!terminal)
            terminal = ClaudeWarmDecoder::terminalResult(line);
    ASSERT_TRUE(terminal) << run.stdoutText.toStdString();
    EXPECT_TRUE(terminal->isError);
    EXPECT_EQ(ClaudeWarmDecoder::outcome(*terminal).kind, Kind::notSignedIn) << terminal->text.toStdString();
}

TEST_F(ClaudeRealTool, OneShotRunsAndTheWarmSessionReportNoAccount)
{
    const auto run = ClaudeCLI::realRunner(m_tool,
        ClaudeCLI::buildArguments(
            QLatin1String(ClaudeWarmSession::dictationSystemPrompt), QLatin1String(ClaudeWarmSession::model)),
        "Reply with exactly: ok", 90, true);
    ASSERT_FALSE(run.didTimeOut);
    EXPECT_EQ(ClaudeCLI::parseOutput(run.stdoutText, run.stderrText, run.exitCode).kind, Kind::notSignedIn);

    ClaudeWarmSession session(ClaudeWarmSession::dictationPolicy());
    const auto warm = session.clean(m_tool, QLatin1String(ClaudeWarmSession::model),
        QLatin1String(ClaudeWarmSession::dictationSystemPrompt), "hello", 90);
    EXPECT_EQ(warm.kind, ClaudeWarmSession::WarmCleanResult::Kind::unavailable);
}

} // namespace
