#include "cleanup/claude/ClaudeWarmProtocol.h"
#include "testing/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using tollvane::ClaudeCLI;
using tollvane::ClaudeWarmDecoder;
using tollvane::ClaudeWarmLineBuffer;
using tollvane::ClaudeWarmProtocol;
using tollvane::ClaudeWarmStreamDecoder;
using Outcome = ClaudeCLI::Outcome;

namespace {

// One output line and everything the decoders read from it.
struct LineCase {
    const char* name;
    QByteArray line;
    std::optional<Outcome> terminal; // the outcome of a terminal result, or no terminal result
    std::optional<QString> delta;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClaudeStreamLine : public ::testing::TestWithParam<LineCase> { };

TEST_P(ClaudeStreamLine, DecodesAsTheProtocolSays)
{
    const LineCase& c = GetParam();
    const auto terminal = ClaudeWarmDecoder::terminalResult(c.line);
    ASSERT_EQ(terminal.has_value(), c.terminal.has_value());
    if (terminal) {
        EXPECT_EQ(ClaudeWarmDecoder::outcome(*terminal), *c.terminal);
    }
    EXPECT_EQ(ClaudeWarmStreamDecoder::textDelta(c.line), c.delta);
}

const QString noResult = QStringLiteral("claude warm session returned no result");

INSTANTIATE_TEST_SUITE_P(Cases, ClaudeStreamLine,
    ::testing::Values(LineCase {"answer", R"({"type":"result","result":"Clean text.","is_error":false})",
                          Outcome::ofText("Clean text."), std::nullopt},
        LineCase {"answerWithoutIsError", R"({"type":"result","result":"Ok."})", Outcome::ofText("Ok."), std::nullopt},
        LineCase {"isErrorNotABoolean", R"({"type":"result","result":"Ok.","is_error":"yes"})", Outcome::ofText("Ok."),
            std::nullopt},
        LineCase {"errorNotLoggedIn",
            R"({"type":"result","result":"Not logged in · Please run /login","is_error":true})", Outcome::notSignedIn(),
            std::nullopt},
        LineCase {"errorRateLimited", R"({"type":"result","result":"rate limit reached","is_error":true})",
            Outcome::rateLimited(), std::nullopt},
        LineCase {"errorOtherText", R"({"type":"result","result":"API Error: 500\nmore","is_error":true})",
            Outcome::failed("API Error: 500\nmore"), std::nullopt},
        LineCase {
            "errorEmpty", R"({"type":"result","result":"","is_error":true})", Outcome::failed(noResult), std::nullopt},
        LineCase {"emptyAnswer", R"({"type":"result","result":"","is_error":false})", Outcome::failed(noResult),
            std::nullopt},
        LineCase {"resultMissing", R"({"type":"result","is_error":false})", std::nullopt, std::nullopt},
        LineCase {"resultNotAString", R"({"type":"result","result":42})", std::nullopt, std::nullopt},
        LineCase {"initLine", R"({"type":"system","subtype":"init","model":"m"})", std::nullopt, std::nullopt},
        LineCase {"emptyLine", "", std::nullopt, std::nullopt},
        LineCase {"garbage", "not json {", std::nullopt, std::nullopt},
        LineCase {"array", "[1,2]", std::nullopt, std::nullopt},
        LineCase {"badUtf8", "{\"type\":\"result\",\"result\":\"\xff\xfe\"}", std::nullopt, std::nullopt},
        LineCase {"textDelta",
            R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}})",
            std::nullopt, QString("Hel")},
        LineCase {"emptyDelta",
            R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})",
            std::nullopt, std::nullopt},
        LineCase {"thinkingDelta",
            R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","text":"x"}}})",
            std::nullopt, std::nullopt},
        LineCase {"blockStart",
            R"({"type":"stream_event","event":{"type":"content_block_start","delta":{"type":"text_delta","text":"x"}}})",
            std::nullopt, std::nullopt},
        LineCase {"eventNotAnObject", R"({"type":"stream_event","event":"x"})", std::nullopt, std::nullopt}));

TEST(ClaudeWarmDecoder, TerminalResultCarriesTheTimingsOfItsLine)
{
    const auto terminal = ClaudeWarmDecoder::terminalResult(
        R"({"type":"result","result":"x","duration_ms":10,"duration_api_ms":7.9,"cache_read_input_tokens":false})");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->timings, (ClaudeCLI::ClaudeCallTimings {10, 7, std::nullopt, std::nullopt}));
}

TEST(ClaudeWarmLineBuffer, KeepsAPartialLineForTheNextChunk)
{
    ClaudeWarmLineBuffer buffer;
    EXPECT_TRUE(buffer.append("").isEmpty());
    EXPECT_EQ(buffer.append("one\ntw"), (QList<QByteArray> {"one"}));
    EXPECT_EQ(buffer.pending, "tw");
    EXPECT_TRUE(buffer.append("").isEmpty());
    EXPECT_EQ(buffer.append("o\n\nthree\n"), (QList<QByteArray> {"two", "", "three"}));
    EXPECT_TRUE(buffer.pending.isEmpty());
    // A character cut between chunks is whole once its line ends.
    const QByteArray e = QString::fromUtf8("é").toUtf8();
    EXPECT_TRUE(buffer.append(e.left(1)).isEmpty());
    EXPECT_EQ(QString::fromUtf8(buffer.append(e.mid(1) + "\n").value(0)), QString::fromUtf8("é"));
}

TEST(ClaudeWarmProtocol, MessageIsOneCompactLineWithSortedKeys)
{
    EXPECT_EQ(
        ClaudeWarmProtocol::encodeUserMessage("hi"), R"({"message":{"content":"hi","role":"user"},"type":"user"})");
    const QString tricky = "say \"x\" \\ then\nnext\r\n";
    const QByteArray line = ClaudeWarmProtocol::encodeUserMessage(tricky);
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(line).object()["message"].toObject()["content"].toString(), tricky);
}

TEST(ClaudeWarmProtocol, StartArgumentsAskForPartialMessagesOnlyWhenWanted)
{
    const QStringList base {"-p", "--model", "m", "--system-prompt", "S", "--input-format", "stream-json",
        "--output-format", "stream-json", "--verbose", "--tools", "", "--setting-sources", "", "--strict-mcp-config",
        "--no-session-persistence"};
    EXPECT_EQ(ClaudeWarmProtocol::buildArguments("S", "m", false), base);
    EXPECT_EQ(ClaudeWarmProtocol::buildArguments("S", "m", true), base + QStringList {"--include-partial-messages"});
}

} // namespace
