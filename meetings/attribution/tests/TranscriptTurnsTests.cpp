#include "meetings/attribution/TranscriptTurns.h"

#include <gtest/gtest.h>
#include <random>

using namespace tollvane;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct TurnShape {
    TranscriptSpeaker speaker;
    std::optional<qint64> index;
    QStringList lines;
};

std::vector<TurnShape> shapes(const QList<TranscriptTurn>& turns)
{
    std::vector<TurnShape> out;
    for (const auto& t : turns)
        out.push_back({t.speaker, t.speakerIndex, t.lines});
    return out;
}

bool operator==(const TurnShape& a, const TurnShape& b)
{
    return a.speaker == b.speaker && a.index == b.index && a.lines == b.lines;
}

void PrintTo(const TurnShape& t, std::ostream* os)
{
    *os << (t.speaker == TranscriptSpeaker::me ? "me" : "them") << "/" << (t.index ? *t.index : -1) << " ["
        << t.lines.join(QStringLiteral("|")).toStdString() << "]";
}

constexpr auto me = TranscriptSpeaker::me;
constexpr auto them = TranscriptSpeaker::them;

} // namespace

// The line grammar and the close policy, one case a row: the text and the turns it gives.
TEST(TranscriptTurns, GrammarAndClosePolicyCases)
{
    const QString sentence85 = QString(84, u'a') + u'.'; // 85 characters with one full stop
    const QString plain85 = QString(85, u'a');
    const QString sentence79 = QString(78, u'a') + u'.';
    const QString early80 = u'.' + QString(79, u'b'); // the terminator need not stand at the end
    struct Case {
        const char* name;
        QString text;
        std::vector<TurnShape> turns;
    };
    const std::vector<Case> cases = {
        {"me and them", s("Me: hi\nThem: hello"), {{me, {}, {s("hi")}}, {them, {}, {s("hello")}}}},
        {"no space after colon continues", s("Me: a\nMe:b"), {{me, {}, {s("a"), s("Me:b")}}}},
        {"lower-case label continues", s("Me: a\nme: b"), {{me, {}, {s("a"), s("me: b")}}}},
        {"leading space defeats a label", s("Me: a\n Them: b"), {{me, {}, {s("a"), s(" Them: b")}}}},
        {"speaker without number", s("Me: a\nSpeaker : b"), {{me, {}, {s("a"), s("Speaker : b")}}}},
        {"numbered colon without space", s("Me: a\nSpeaker 2:b"), {{me, {}, {s("a"), s("Speaker 2:b")}}}},
        {"letter after Speaker", s("Me: a\nSpeaker x: b"), {{me, {}, {s("a"), s("Speaker x: b")}}}},
        {"leading zeros", s("Speaker 007: hi"), {{them, 7, {s("hi")}}}},
        {"overflowing number continues", s("Me: a\nSpeaker 99999999999999999999: b"),
            {{me, {}, {s("a"), s("Speaker 99999999999999999999: b")}}}},
        {"superscript digits are numeric but do not parse", s("Me: a\nSpeaker ²: b"),
            {{me, {}, {s("a"), s("Speaker ²: b")}}}},
        {"a named label continues", s("Me: a\nAnn: b"), {{me, {}, {s("a"), s("Ann: b")}}}},
        {"Them then Speaker 1", s("Them: a\nSpeaker 1: b"), {{them, {}, {s("a")}}, {them, 1, {s("b")}}}},
        {"Speaker 1 then 2", s("Speaker 1: a\nSpeaker 2: b"), {{them, 1, {s("a")}}, {them, 2, {s("b")}}}},
        {"two short lines merge", s("Me: one\nMe: two"), {{me, {}, {s("one"), s("two")}}}},
        {"85 with a full stop closes", s("Me: ") + sentence85 + s("\nMe: next"),
            {{me, {}, {sentence85}}, {me, {}, {s("next")}}}},
        {"85 without terminator stays open", s("Me: ") + plain85 + s("\nMe: next"), {{me, {}, {plain85, s("next")}}}},
        {"79 with a full stop stays open", s("Me: ") + sentence79 + s("\nMe: next"),
            {{me, {}, {sentence79, s("next")}}}},
        {"terminator anywhere closes", s("Me: ") + early80 + s("\nMe: next"),
            {{me, {}, {early80}}, {me, {}, {s("next")}}}},
        {"preamble joins the first turn", s("intro\nmore\nMe: hi"), {{me, {}, {s("intro"), s("more"), s("hi")}}}},
        {"no label at all", s("just\nwords"), {}},
        {"empty text", s(""), {}},
        {"empty line inside a turn", s("Me: a\n\nb"), {{me, {}, {s("a"), s(""), s("b")}}}},
        {"final line feed adds an empty line", s("Me: a\n"), {{me, {}, {s("a"), s("")}}}},
        {"carriage returns are line ends", s("Me: a\r\nThem: b\r\n"),
            {{me, {}, {s("a")}}, {them, {}, {s("b"), s("")}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapes(TranscriptTurns::parse(c.text)), c.turns) << c.name;
}

TEST(TranscriptTurns, CloseCountsGraphemesNotCodeUnits)
{
    // 79 accented letters (a letter and a combining accent each) and a full stop: 80 characters, 159 code units.
    QString text;
    for (int i = 0; i < 79; ++i)
        text += s("e\u0301");
    EXPECT_TRUE(TurnClosePolicy::shouldClose(text + u'.'));
    EXPECT_FALSE(TurnClosePolicy::shouldClose(text.left(text.size() - 2) + u'.'));
    EXPECT_TRUE(TurnClosePolicy::shouldClose(QString(79, u'x') + QChar(0x3002)));
}

TEST(TranscriptTurns, SequencesCountFromZeroAndPlainTextUsesLabels)
{
    const auto turns = TranscriptTurns::parse(s("Me: a\nThem: b\nSpeaker 3: c"));
    ASSERT_EQ(turns.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(turns[i].sequence, i);
    EXPECT_EQ(TranscriptTurns::plainText(turns), s("Me: a\nThem: b\nSpeaker 3: c"));
    TranscriptTurn named;
    named.speaker = them;
    named.speakerName = s("Ann");
    named.lines = {s("x"), s("y")};
    EXPECT_EQ(TranscriptTurns::plainText({named}), s("Them: x y"));
    EXPECT_EQ(TranscriptTurns::plainText({}), s(""));
}

TEST(TranscriptTurns, FoldLineByLineGivesTheParse)
{
    const QString text = s("pre\nMe: a\r\nThem: b\nSpeaker 2: c\nmore\n");
    TranscriptTurns::FoldState state;
    for (const QString& line : text.split(u'\n'))
        TranscriptTurns::fold(line, state);
    EXPECT_EQ(TranscriptTurns::finish(state), TranscriptTurns::parse(text));
}

// A note edited by another program keeps CR LF line ends: the turns must read as the note page's split reads it,
// with no carriage return left at the end of a line.
TEST(TranscriptTurns, CarriageReturnBeforeLineFeedIsNotPartOfTheText)
{
    const auto turns = TranscriptTurns::parse(s("Me: first\r\nsecond\r\nThem: third\r"));
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].lines, QStringList({s("first"), s("second")}));
    EXPECT_EQ(turns[1].lines, QStringList({s("third")}));
}

TEST(IncrementalTurnParser, ResumesAtTheLastLineOnlyWhenTheTextBeforeItIsUnchanged)
{
    IncrementalTurnParser parser;
    parser.parse(s("Me: hello"));
    EXPECT_EQ(parser.checkpointOffset(), 0);
    parser.parse(s("Me: hello there")); // one line: a full parse again
    EXPECT_EQ(parser.linesFolded(), 2);
    parser.parse(s("Me: hello there\nThem: ok"));
    EXPECT_EQ(parser.checkpointOffset(), 16);
    const qint64 before = parser.linesFolded();
    EXPECT_EQ(
        parser.parse(s("Me: hello there\nThem: ok then")), TranscriptTurns::parse(s("Me: hello there\nThem: ok then")));
    EXPECT_EQ(parser.linesFolded(), before + 1); // only the second line was read
    EXPECT_EQ(parser.parse(s("Me: changed\nThem: ok then")), TranscriptTurns::parse(s("Me: changed\nThem: ok then")));
    EXPECT_EQ(parser.linesFolded(), before + 3);
    EXPECT_TRUE(parser.parse(s("")).isEmpty());
    EXPECT_EQ(parser.checkpointOffset(), 0);
}

// Seeded random edits of the kinds a live transcript sees (and some it should not): after each, the incremental
// result equals the full parse of the same text.
TEST(IncrementalTurnParser, EqualsTheFullParseOverRandomEdits)
{
    const QStringList labels = {s("Me: "), s("Them: "), s("Speaker 1: "), s("Speaker 2: "), s(""), s("Speaker x: ")};
    const QStringList words
        = {s("ship"), s("it."), s("Friday"), s("why?"), s("héllo"), s("🇫🇷"), s("yes!"), s("and"), s("the"), s("plan")};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](const QStringList& from) { return from[int(rng() % from.size())]; };
        const auto randomLine = [&] {
            QString line = pick(labels);
            const int n = int(rng() % 30);
            for (int i = 0; i < n; ++i)
                line += pick(words) + u' ';
            return line;
        };
        IncrementalTurnParser parser, byLine;
        QStringList lines, handed;
        for (int step = 0; step < 300; ++step) {
            switch (rng() % 8) {
            case 0:
            case 1:
                lines.append(randomLine());
                break;
            case 2:
            case 3:
            case 4:
                if (!lines.isEmpty())
                    lines.last() += pick(words);
                break;
            case 5:
                if (!lines.isEmpty())
                    lines[int(rng() % lines.size())] = randomLine();
                break;
            case 6:
                if (!lines.isEmpty())
                    lines.removeLast();
                break;
            case 7:
                if (rng() % 10 == 0)
                    lines.clear();
                else if (!lines.isEmpty())
                    lines.last() += s("\r");
                break;
            }
            const QString text = lines.join(u'\n');
            ASSERT_EQ(parser.parse(text), TranscriptTurns::parse(text)) << "seed " << seed << " step " << step;
            // The same lines handed one by one, with how many lead unchanged since the last call.
            qsizetype unchanged = 0;
            while (unchanged < lines.size() && unchanged < handed.size() && lines[unchanged] == handed[unchanged])
                ++unchanged;
            handed = lines;
            ASSERT_EQ(byLine.parseLines(lines.size(), unchanged, [&](qsizetype i) { return QStringView(lines[i]); }),
                TranscriptTurns::parse(text))
                << "seed " << seed << " step " << step;
        }
        // Growing the last line or adding lines reads only from the last line on.
        const qint64 before = byLine.linesFolded();
        lines.append(s("Me: one more"));
        byLine.parseLines(lines.size(), lines.size() - 1, [&](qsizetype i) { return QStringView(lines[i]); });
        lines.last() += s(" word");
        byLine.parseLines(lines.size(), lines.size() - 1, [&](qsizetype i) { return QStringView(lines[i]); });
        EXPECT_LE(byLine.linesFolded() - before, 3);
    }
}
