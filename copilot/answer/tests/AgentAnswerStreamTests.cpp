#include "copilot/answer/AgentAnswerStream.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Mode = AgentAnswerStream::Mode;

namespace {

struct Fed {
    QString text;
    Mode mode;
    QStringList deltas;
};

Fed feed(const QStringList& chunks)
{
    AgentAnswerStream stream;
    Fed fed;
    for (const QString& chunk : chunks)
        fed.deltas << stream.append(chunk).toString();
    fed.text = stream.text();
    fed.mode = stream.mode();
    return fed;
}

// Whole replies: what shows at the end, and what the reply turned out to be.
const struct WholeRow {
    const char* raw;
    const char* visible;
    Mode mode;
} wholeRows[] = {
    {"The review is on Friday.", "The review is on Friday.", Mode::prose},
    {"  \n Plain prose answer", "Plain prose answer", Mode::prose},
    {"{\"answer\": \"The review is on Fri", "The review is on Fri", Mode::answer},
    {"\n {\"answer\": \"done\"}\n```", "done", Mode::suppressed},
    {"```json\n{\"answer\": \"fenced\"}\n```", "fenced", Mode::suppressed},
    {"``", "", Mode::undecided},
    {"``x marks it", "``x marks it", Mode::prose},
    {"{\"final_answer\": \"final\"}", "final", Mode::suppressed},
    {"{\"response\": \"response\"}", "response", Mode::suppressed},
    {"{\"tool\": \"search_vault\", \"answer\": \"no\"}", "", Mode::suppressed},
    // The first key decides: an answer key after another key shows nothing.
    {"{\"arguments\": {\"answer\": \"inner\"}, \"final_answer\": \"outer\"}", "", Mode::suppressed},
    {"{\"answer\": \"shown\", \"tool\": \"read_note\"}", "", Mode::suppressed},
    {"{\"answer\": \"shown\", \"name\": \"read_note\"}", "", Mode::suppressed},
    {"{\"answer\": \"shown\", \"tool_name\": \"read_note\"}", "", Mode::suppressed},
    {"{\"answer\": \"kept\", \"sources\": [\"a.md\"]}", "kept", Mode::suppressed},
    {"{\"answer\": \"kept\", \"meta\": {\"list\": [\"a ] }\", {\"x\": 1}]}, \"ok\": true, \"n\": 12}", "kept",
        Mode::suppressed},
    {"{\"answer\": \"kept\", \"n\": 3, \"tool\": \"x\"}", "", Mode::suppressed},
    // Words before JSON in the same chunk are withheld with it: the reply is a tool call.
    {"Let me look. {\"tool\": \"search_vault\"}", "", Mode::suppressed},
    {"{\"answ", "", Mode::undecided},
    {"{answer: \"x\"}", "", Mode::suppressed},
    {"{\"answer\" = \"x\"}", "", Mode::suppressed},
    {"{\"answer\": 42}", "", Mode::suppressed},
    {"{\"answer\": \"a\\nb\\tc\\rd\\be\\ff\"}", "a\nb\tc\rd\be\ff", Mode::suppressed},
    {"{\"answer\": \"\\\"q\\\" \\\\ \\/ \\x\"}", "\"q\" \\ / x", Mode::suppressed},
    {"{\"answer\": \"caf\\u00e9 caf\\u00E9\"}", "caf\u00e9 caf\u00e9", Mode::suppressed},
    {"{\"answer\": \"\\ud83d\\ude00!\"}", "\U0001F600!", Mode::suppressed},
    {"{\"answer\": \"a\\ude00b\"}", "ab", Mode::suppressed},
    {"{\"answer\": \"\\ud83dx\"}", "x", Mode::suppressed},
    {"{\"answer\": \"\\u00zz\"}", "zz", Mode::suppressed},
    {"{\"answer\": \"cut \\", "cut ", Mode::answer},
    {"{\"answer\": \"caf\\u00", "caf", Mode::answer},
    {"{\"answer\": \"raw \xf0\x9f\x98\x80 emoji\"}", "raw \U0001F600 emoji", Mode::suppressed},
    {"{\"answer\": \"\\ud83d\\n\\ude00x\"}", "\nx", Mode::suppressed},
    // Long enough that short chunks meet every escape at every offset, as a streamed answer does.
    {"{\"answer\": \"We said \\\"yes\\\" in Z\\u00fcrich \\ud83d\\ude00, then\\n\\tbooked \xf0\x9f\x9a\x86 the \\\\ "
     "night train \\/ early; caf\\u00e9 at 8.\", \"sources\": [\"trip.md\"]}",
        "We said \"yes\" in Z\u00fcrich \U0001F600, then\n\tbooked \U0001F686 the \\ night train / early; caf\u00e9 at 8.",
        Mode::suppressed},
};

} // namespace

TEST(AgentAnswerStream, ShowsWhatAUserMaySeeOfAWholeReply)
{
    for (const WholeRow& row : wholeRows) {
        const QString raw = QString::fromUtf8(row.raw);
        const Fed whole = feed({raw});
        EXPECT_EQ(whole.text, QString::fromUtf8(row.visible)) << row.raw;
        EXPECT_EQ(whole.mode, row.mode) << row.raw;
        EXPECT_EQ(whole.deltas.first(), whole.text) << row.raw;
    }
}

TEST(AgentAnswerStream, EndsTheSameHoweverTheReplyIsCut)
{
    // Every cut between two UTF-16 units, and the reply one unit at a time, lands where the whole reply does: a
    // boundary inside a key, an escape, a \u sequence, a surrogate pair, a fence or a skipped value changes nothing.
    for (const WholeRow& row : wholeRows) {
        const QString raw = QString::fromUtf8(row.raw);
        const Fed whole = feed({raw});
        for (qsizetype cut = 1; cut < raw.size(); ++cut) {
            const Fed split = feed({raw.left(cut), raw.mid(cut)});
            EXPECT_EQ(split.text, whole.text) << row.raw << " cut at " << cut;
            EXPECT_EQ(split.mode, whole.mode) << row.raw << " cut at " << cut;
        }
        QStringList units;
        for (QChar c : raw)
            units << QString(c);
        EXPECT_EQ(feed(units).text, whole.text) << row.raw;
    }
}

TEST(AgentAnswerStream, EndsTheSameInChunksOfEverySize)
{
    // A reply streams in chunks of a few units, which land inside keys, escapes, \u sequences, surrogate pairs and
    // the closing quote at every offset; what each chunk added also adds up to the text.
    for (const WholeRow& row : wholeRows) {
        const QString raw = QString::fromUtf8(row.raw);
        const Fed whole = feed({raw});
        for (const qsizetype size : {1, 2, 3, 4, 7}) {
            QStringList chunks;
            for (qsizetype at = 0; at < raw.size(); at += size)
                chunks << raw.mid(at, size);
            const Fed split = feed(chunks);
            EXPECT_EQ(split.text, whole.text) << row.raw << " in chunks of " << size;
            EXPECT_EQ(split.mode, whole.mode) << row.raw << " in chunks of " << size;
            // A text that ends up empty may have been shown and cleared.
            if (!whole.text.isEmpty()) {
                EXPECT_EQ(split.deltas.join(QString()), whole.text) << row.raw << " in chunks of " << size;
            }
        }
    }
}

TEST(AgentAnswerStream, ReturnsWhatEachChunkAdded)
{
    const struct {
        const char* what;
        QStringList chunks;
        QStringList deltas;
    } rows[] = {
        {"inside the answer string", {"{\"answer\": \"The rev", "iew is on Friday\"}"}, {"The rev", "iew is on Friday"}},
        {"inside the key", {"{\"ans", "wer\": \"yes\"}"}, {"", "yes"}},
        {"between key and colon", {"{\"answer\"", " : \"yes\"}"}, {"", "yes"}},
        {"after the backslash", {"{\"answer\": \"a\\", "nb\"}"}, {"a", "\nb"}},
        {"inside \\u", {"{\"answer\": \"caf\\u0", "0e9!\"}"}, {"caf", "\u00e9!"}},
        {"between the surrogate halves", {"{\"answer\": \"\\ud83d", "\\ude00\"}"}, {"", "\U0001F600"}},
        {"inside the fence line", {"``", "`json", "\n{\"answer\": \"in\"}"}, {"", "", "in"}},
        {"two backticks then a letter", {"``", "x"}, {"", "``x"}},
        {"inside a skipped value", {"{\"answer\": \"kept\", \"s\": [\"a", "]\"], \"tool\": 1}"}, {"kept", ""}},
        {"prose, then a brace", {"Let me ", "look. {\"tool\"", " more words"}, {"Let me ", "", ""}},
        {"an empty chunk", {"{\"answer\": \"x", "", "y\"}"}, {"x", "", "y"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(feed(row.chunks).deltas, row.deltas) << row.what;
}

TEST(AgentAnswerStream, ReadsNothingAfterTheAnswerEnds)
{
    AgentAnswerStream stream;
    stream.append(QStringLiteral("{\"answer\": \"done\"}"));
    EXPECT_EQ(stream.mode(), Mode::suppressed);
    EXPECT_TRUE(stream.append(QStringLiteral("{\"answer\": \"again\"} more")).isEmpty());
    EXPECT_EQ(stream.text(), QStringLiteral("done"));
}

TEST(AgentAnswerStream, ACopyOfTheTextKeepsWhatItHeld)
{
    // The text grows in place between chunks: a copy taken by a reader must not see the later characters.
    AgentAnswerStream stream;
    stream.append(QStringLiteral("{\"answer\": \"ab"));
    const QString copy = stream.text();
    stream.append(QStringLiteral("cd"));
    stream.append(QStringLiteral("ef"));
    EXPECT_EQ(copy, QStringLiteral("ab"));
    EXPECT_EQ(copy.constData()[copy.size()], QChar(u'\0'));
    EXPECT_EQ(stream.text(), QStringLiteral("abcdef"));
    // And a chunk with an escape, decoded in place.
    const QString second = stream.text();
    stream.append(QStringLiteral("g\\n"));
    EXPECT_EQ(second, QStringLiteral("abcdef"));
    EXPECT_EQ(second.constData()[second.size()], QChar(u'\0'));
    EXPECT_EQ(stream.text(), QStringLiteral("abcdefg\n"));
}
