#include "copilot/agent/AgentProtocol.h"
#include "copilot/answer/render/AgentAnswerLink.h"
#include "copilot/answer/render/AgentAnswerMarkdown.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace tollvane;
using Kind = AgentAnswerBlock::Kind;

namespace {

// A block as kind, level or number, and its text with each span's emphasis bits and destination marked.
QString shape(const AgentAnswerBlock& b)
{
    static const char* names[] = {"heading", "paragraph", "bullet", "ordered", "literal"};
    QString out = QString::fromLatin1(names[int(b.kind)]);
    if (b.kind == Kind::heading)
        out += QString::number(b.level);
    if (b.kind == Kind::ordered)
        out += QString::number(b.number);
    if (b.kind == Kind::literal)
        return out + u':' + b.literal;
    for (const AgentAnswerSpan& s : b.spans) {
        out += QStringLiteral("|") + QString::number(s.emphasis.rawValue) + u':' + s.text;
        if (s.destination)
            out += QStringLiteral("->") + *s.destination;
    }
    return out;
}

QStringList shapes(const QString& text)
{
    QStringList out;
    for (const AgentAnswerBlock& b : AgentAnswerMarkdown::parse(text).blocks)
        out << shape(b);
    return out;
}

} // namespace

TEST(AgentAnswerMarkdown, Blocks)
{
    const QString open = AgentDataFence::openMarker(QStringLiteral("abc"));
    const QString close = AgentDataFence::closeMarker(QStringLiteral("abc"));
    const struct {
        QString text;
        QStringList blocks;
    } cases[] = {
        {"# One\n## Two\n### Three", {"heading1|0:One", "heading2|0:Two", "heading3|0:Three"}},
        {"#### Four\n#word", {"paragraph|0:#### Four\n#word"}},
        {"- a\n* b\n+ c\n-", {"bullet|0:a", "bullet|0:b", "bullet|0:c", "paragraph|0:-"}},
        {"12. twelve\n  3. indented\n4) no\n5.no", {"ordered12|0:twelve", "ordered3|0:indented", "paragraph|0:4) no\n5.no"}},
        {"first\nsecond\n\nthird", {"paragraph|0:first\nsecond", "paragraph|0:third"}},
        {"text\n# Head\nmore", {"paragraph|0:text", "heading1|0:Head", "paragraph|0:more"}},
        {"```swift\nlet x = **1**\n", {"literal:```swift\nlet x = **1**\n"}},
        {"a\n```\ncode\n```\nb", {"paragraph|0:a", "literal:```\ncode\n```", "paragraph|0:b"}},
        // A data-fence region stays literal: no link, no bold.
        {open + "\nsee [x](Trips/A)\n**bold**\n" + close, {"literal:" + open + "\nsee [x](Trips/A)\n**bold**\n" + close}},
        // A lone closing marker, or an opening one never closed, is a one-line literal.
        {close + "\n# Head", {"literal:" + close, "heading1|0:Head"}},
        {open + "\n# Head", {"literal:" + open, "heading1|0:Head"}},
        // A line holding both markers still runs to the next closing line.
        {open + close + "\nx\n" + close, {"literal:" + open + close + "\nx\n" + close}},
        {"   \n\t\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shapes(c.text), c.blocks) << c.text.toStdString();
}

TEST(AgentAnswerMarkdown, Spans)
{
    const struct {
        QString text;
        QString spans;
    } cases[] = {
        {"**b** p *i* p `c` p _u_", "paragraph|1:b|0: p |2:i|0: p |4:c|0: p |2:u"},
        {"**word", "paragraph|0:**word"},
        {"a __ b", "paragraph|0:a |2:|0: b"},
        {"![alt](Trips/A)", "paragraph|0:![alt](Trips/A)"},
        {"[Zürich](Trips/Zürich)", "paragraph|0:Zürich->Trips/Zürich"},
        {"[t] (Trips/A)", "paragraph|0:[t] (Trips/A)"},
        {"[*not bold*](a/b)", "paragraph|0:*not bold*->a/b"},
        {"[x](a(b)c)", "paragraph|0:x->a(b|0:c)"},
        {"unclosed [ and * and ` here", "paragraph|0:unclosed [ and * and ` here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shapes(c.text).value(0), c.spans) << c.text.toStdString();
}

TEST(AgentAnswerMarkdown, ThirtyTwoLinksAtMostAndItemsCountFirst)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("[l%1](n%1) ").arg(i);
    const auto spans = AgentAnswerMarkdown::parse(text).blocks.value(0).spans;
    int links = 0;
    for (const auto& s : spans)
        links += s.destination ? 1 : 0;
    EXPECT_EQ(links, 32);
    EXPECT_TRUE(spans.last().text.contains(QStringLiteral("[l39](n39)")));

    // A bullet's links are counted before the paragraph above it closes.
    QString above;
    for (int i = 0; i < 32; ++i)
        above += QStringLiteral("[p](p) ");
    const auto blocks = AgentAnswerMarkdown::parse(above + QStringLiteral("\n- [b](b)")).blocks;
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks[1].spans.value(0).destination);
    int paragraphLinks = 0;
    for (const auto& s : blocks[0].spans)
        paragraphLinks += s.destination ? 1 : 0;
    EXPECT_EQ(paragraphLinks, 31);
}

TEST(AgentAnswerMarkdown, UnclosedMarkersCostLinearWork)
{
    // Each position is visited once and looks up at most two tables, so the steps stay a small multiple of the
    // length whatever the markers.
    for (const QString& unit : {QStringLiteral("[a"), QStringLiteral("*b"), QStringLiteral("`c"), QStringLiteral("**x"),
             QStringLiteral("[x]("), QStringLiteral("plain")}) {
        const QString text = unit.repeated(5000);
        int budget = 32;
        qint64 steps = 0;
        const auto spans = AgentAnswerMarkdown::inlineSpans(text, budget, steps);
        EXPECT_LE(steps, 5 * text.size()) << unit.toStdString();
        QString joined;
        for (const auto& s : spans)
            joined += s.text;
        EXPECT_FALSE(joined.isEmpty());
    }
}

TEST(AgentAnswerLink, SanitizesTargets)
{
    const QString zwj = QString(QChar(0x200D));
    const QString rlm = QString(QChar(0x200F));
    const struct {
        QString raw;
        std::optional<QString> clean;
    } cases[] = {
        {"  Trips/Zürich.md \n", "Trips/Zürich.md"},
        {"https://example.com", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"tollvane-answer-note://n0", std::nullopt},
        {"a/b:c", "a/b:c"},
        {"-x:y", "-x:y"},
        {"a%20b", std::nullopt},
        {"a\\b", std::nullopt},
        {"a#b", std::nullopt},
        {"a?b", std::nullopt},
        {"~/notes", std::nullopt},
        {"/abs", std::nullopt},
        {"dir/", std::nullopt},
        {"a//b", std::nullopt},
        {"./a", std::nullopt},
        {"a/../b", std::nullopt},
        {"a" + zwj + "b", std::nullopt},
        {"a" + rlm + "b", std::nullopt},
        {"x<<<TOLLVANE-DATA-y", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentAnswerLink::sanitized(c.raw), c.clean) << c.raw.toStdString();
}

TEST(AgentAnswerLink, ResolvesToTheNoteWithItsExtension)
{
    const QSet<QString> notes{"Trips/Zürich.md", "Sealed.mdlock", "Both.md", "Both.mdlock"};
    const auto known = [&](const QString& p) { return notes.contains(p); };
    const struct {
        QString raw;
        std::optional<QString> note;
    } cases[] = {
        {" Trips/Zürich.md ", "Trips/Zürich.md"},
        {"Trips/Zürich", "Trips/Zürich.md"},
        {"Sealed", "Sealed.mdlock"},
        {"Sealed.md", "Sealed.mdlock"}, // the plain name the tools show a sealed note by
        {"Both", "Both.md"},
        {"Both.md", "Both.md"},
        {"Trips/Zürich.MD", std::nullopt},
        {"Missing", std::nullopt},
        {"../Trips/Zürich", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentAnswerLink::resolve(c.raw, known).note, c.note) << c.raw.toStdString();
}

TEST(AgentAnswerCitations, OneChipPerResolvedNoteOfTheTurn)
{
    AgentActivityLog log;
    log.append("T", AgentActivityKind::actionCompleted("Reading Zürich", "read"), 1, QStringLiteral("Zürich"));
    log.append("T", AgentActivityKind::actionCompleted("Reading again", "read"), 2, QStringLiteral("Trips/Zürich.md"));
    log.append("T", AgentActivityKind::actionCompleted("Reading", "read"), 3, QStringLiteral("Nowhere"));
    log.append("T", AgentActivityKind::actionStarted("Reading Groceries"), 4, QStringLiteral("Groceries"));
    log.append("U", AgentActivityKind::actionCompleted("Other turn", "read"), 5, QStringLiteral("Groceries"));
    log.append("T", AgentActivityKind::actionCompleted("Reading Groceries", "read"), 6, QStringLiteral("Groceries"));
    const auto resolve = [](const QString& name) -> std::optional<QString> {
        if (name == u"Zürich" || name == u"Trips/Zürich.md")
            return QStringLiteral("Trips/Zürich.md");
        if (name == QLatin1String("Groceries"))
            return QStringLiteral("Groceries.md");
        return std::nullopt;
    };
    const QList<AgentAnswerCitations::Chip> expected{{"Zürich", "Trips/Zürich.md"}, {"Groceries", "Groceries.md"}};
    EXPECT_EQ(AgentAnswerCitations::chips("T", log, resolve), expected);
    EXPECT_TRUE(AgentAnswerCitations::chips("none", log, resolve).isEmpty());
}
