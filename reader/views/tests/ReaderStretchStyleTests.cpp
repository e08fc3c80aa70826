#include "design/Brand.h"
#include "editor/text/AttributedString.h"
#include "editor/text/TextStorage.h"
#include "markdown/EditorFonts.h"
#include "reader/views/ReaderStretchStyle.h"

#include "testing/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QColor ink(20, 20, 20);
const QColor soft(74, 72, 68);

AttributedString build(const std::vector<NoteBlock>& blocks, const NoteFindModel& find = {})
{
    return ReaderStretchStyle::build(blocks, 0, find, ink, soft);
}

ParagraphStyle styleAt(const AttributedString& s, int index)
{
    return s.attributes(index).paragraphStyle().value_or(ParagraphStyle {});
}

// What Qt's Markdown reader makes of a text, kept as the stretch style keeps it: emphasis and strikethrough.
AttributedString qtReading(const QString& text, const QFont& body)
{
    QTextDocument doc;
    doc.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    TextAttributes plain;
    plain.setFont(body);
    plain.setForegroundColor(ink);
    AttributedString out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block != doc.begin())
            out.append(u" "_qs, plain);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QFont font = body;
            if (format.fontWeight() >= QFont::DemiBold)
                font.setWeight(QFont::Bold);
            if (format.fontItalic())
                font.setItalic(true);
            TextAttributes a;
            a.setFont(font);
            a.setForegroundColor(ink);
            if (format.fontStrikeOut())
                a.setStrikethrough(1);
            out.append(it.fragment().text(), a);
        }
    }
    if (out.length() == 0 && !text.isEmpty() && doc.isEmpty())
        out.append(text, plain);
    return out;
}

// A reading as text with its traits marked: "{b:..}" bold, "{i:..}" italic, "{s:..}" struck.
std::string described(const AttributedString& s)
{
    std::string out;
    int at = 0;
    for (const AttributeRun& run : s.runs()) {
        const TextAttributes& a = run.attributes;
        std::string marks;
        if (a.font() && a.font()->weight() >= QFont::DemiBold)
            marks += 'b';
        if (a.font() && a.font()->italic())
            marks += 'i';
        if (a.strikethrough() != 0)
            marks += 's';
        const std::string text = s.string().mid(at, run.length).toStdString();
        out += marks.empty() ? text : "{" + marks + ":" + text + "}";
        at += run.length;
    }
    return out;
}

} // namespace

TEST(ReaderStretchStyle, DeclaredGapsFollowTheHeadingRhythm)
{
    const NoteBlock p = NoteBlock::Para {u"p"_qs};
    const NoteBlock h1 = NoteBlock::H1 {u"a"_qs};
    const NoteBlock h2 = NoteBlock::H2 {u"b"_qs};
    const NoteBlock h3 = NoteBlock::H3 {u"c"_qs};
    const std::optional<NoteBlock> none;
    const std::optional<NoteBlock> aboves[] = {none, p, h1, h2, h3};
    const NoteBlock belows[] = {p, h1, h2, h3};
    const double expected[5][4] = {{0, 12, 10, 8}, {9, 21, 19, 17}, {4, 16, 14, 12}, {3, 15, 13, 11}, {2, 14, 12, 10}};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(ReaderStretchStyle::declaredGap(aboves[a], belows[b]), expected[a][b]) << a << "," << b;
    using F = BlockRhythm::Family;
    EXPECT_EQ(ReaderStretchStyle::rhythmIdentity(h2),
        std::make_pair(F::heading, ReaderStretchStyle::HeadingLevel::h2));
    EXPECT_EQ(int(ReaderStretchStyle::rhythmIdentity(NoteBlock::Image {u"x"_qs}).first), 7);
    EXPECT_EQ(int(ReaderStretchStyle::rhythmIdentity(NoteBlock::Space {}).first), 8);
}

TEST(ReaderStretchStyle, OneParagraphPerBlockWithItsKindsStyle)
{
    const std::vector<NoteBlock> blocks {NoteBlock::H1 {u"Title"_qs}, NoteBlock::H2 {u"Sub"_qs},
        NoteBlock::Para {u"body"_qs}, NoteBlock::Space {}, NoteBlock::Para {u"after"_qs},
        NoteBlock::Ordered {12, u"twelve"_qs}, NoteBlock::Code {u"```swift"_qs}, NoteBlock::Code {u"let x"_qs}};
    const AttributedString s = build(blocks);
    EXPECT_EQ(s.string().count(u'\n'), qsizetype(blocks.size()));
    EXPECT_TRUE(s.string().endsWith(u'\n'));

    EXPECT_EQ(s.attributes(0).font()->pointSizeF(), EditorFonts::font(FontSpec::system(30)).pointSizeF());
    EXPECT_EQ(styleAt(s, 0).minimumLineHeight, 39);
    EXPECT_EQ(styleAt(s, 0).paragraphSpacingBefore, 12);
    const int sub = int(s.string().indexOf(u"Sub"_qs));
    EXPECT_EQ(styleAt(s, sub).paragraphSpacingBefore, 14);
    EXPECT_EQ(styleAt(s, sub).maximumLineHeight, 31);
    const int space = int(s.string().indexOf(u"body\n"_qs)) + 5;
    EXPECT_EQ(s.string()[space], u'\n');
    EXPECT_EQ(styleAt(s, space).paragraphSpacingBefore, 9);
    EXPECT_EQ(styleAt(s, space).lineSpacing, 8);
    EXPECT_EQ(styleAt(s, space + 1).paragraphSpacingBefore, 9);

    const int marker = int(s.string().indexOf(u"12.  twelve"_qs));
    ASSERT_GE(marker, 0);
    EXPECT_EQ(s.attributes(marker).font()->pointSizeF(), EditorFonts::font(FontSpec::system(14)).pointSizeF());
    EXPECT_EQ(s.attributes(marker).font()->weight(), QFont::Black);
    EXPECT_EQ(s.attributes(marker).foregroundColor(), soft);
    EXPECT_EQ(s.attributes(marker + 5).foregroundColor(), ink);
    EXPECT_EQ(styleAt(s, marker).firstLineHeadIndent, 0);
    EXPECT_GT(styleAt(s, marker).headIndent, 10);

    const int fence = int(s.string().indexOf(u"```swift"_qs));
    EXPECT_NEAR(s.attributes(fence).foregroundColor()->alphaF(), 0.55, 0.01);
    EXPECT_EQ(*s.attributes(fence).font(), ReaderStretchStyle::monospacedFont(16));
    EXPECT_EQ(s.attributes(int(s.string().indexOf(u"let x"_qs))).foregroundColor(), soft);

    // Embeds append nothing.
    TextStorage storage;
    for (const NoteBlock& b : {NoteBlock(NoteBlock::Table {}), NoteBlock(NoteBlock::Todo {}),
             NoteBlock(NoteBlock::Image {u"a"_qs}), NoteBlock(NoteBlock::Attachment {u"a"_qs}), NoteBlock(NoteBlock::Divider {})})
        ReaderStretchStyle::append(b, std::nullopt, 0, {}, ink, soft, storage);
    EXPECT_EQ(storage.length(), 0);
}

TEST(ReaderStretchStyle, QuotesAndCalloutHeads)
{
    const AttributedString s = build({NoteBlock::Quote {u"[!WARNING] Careful"_qs}, NoteBlock::Quote {u"[!nope] x"_qs}});
    const QString text = s.string();
    // Icon character, two spaces, the title in semibold ink.
    EXPECT_TRUE(text.startsWith(QString(QChar(0x2003)) + u"  Careful\n"_qs)) << text.toStdString();
    EXPECT_TRUE(s.attributes(0).value(ReaderStretchStyle::attachmentKey).isValid());
    EXPECT_EQ(s.attributes(3).font()->weight(), QFont::DemiBold);
    EXPECT_EQ(styleAt(s, 0).headIndent, 14);
    const int plain = int(text.indexOf(u"[!nope] x"_qs));
    ASSERT_GE(plain, 0);
    EXPECT_EQ(s.attributes(plain).foregroundColor(), soft);
    EXPECT_EQ(styleAt(s, plain).firstLineHeadIndent, 14);
}

TEST(ReaderStretchStyle, TextRunsUnwrapLinksAndApplyInlineMarkdown)
{
    const AttributedString s = build({NoteBlock::Para {u"**bold** *it* ~~gone~~ ***both*** `code` [label](http://x) [[Project|Plan]]"_qs},
        NoteBlock::H1 {u"**[[Roadmap]]**"_qs}, NoteBlock::Para {u"[[a]] [[b"_qs}});
    const QString text = s.string();
    EXPECT_TRUE(text.startsWith(u"bold it gone both code label Project|Plan\n"_qs)) << text.toStdString();
    EXPECT_GE(s.attributes(0).font()->weight(), QFont::Bold);
    EXPECT_TRUE(s.attributes(5).font()->italic());
    EXPECT_EQ(s.attributes(8).strikethrough(), 1);
    const int both = int(text.indexOf(u"both"_qs));
    EXPECT_TRUE(s.attributes(both).font()->italic());
    EXPECT_GE(s.attributes(both).font()->weight(), QFont::Bold);
    const int code = int(text.indexOf(u"code"_qs));
    EXPECT_EQ(s.attributes(code).font()->weight(), QFont::Normal);
    EXPECT_FALSE(s.attributes(int(text.indexOf(u"label"_qs))).link().isValid());
    // A heading is always a plain run.
    EXPECT_TRUE(text.contains(u"**Roadmap**\n"_qs));
    EXPECT_TRUE(text.contains(u"a [[b\n"_qs));
}

// A paragraph of unclosed emphasis ("**a*" repeated) took seconds in Qt's Markdown reader, four times as long at
// each doubling; a long paragraph is now read in pieces, cut where no emphasis, code span or link is open, so it
// styles in about the time of prose of its size and ordinary Markdown in it reads as it does in a short one.
TEST(ReaderStretchStyle, ALongParagraphStylesInLinearTimeAsItsPiecesDo)
{
    const QFont body = ReaderStretchStyle::systemFont(16);
    const QString piece = u"**bold words** *it* ~~gone~~ plain words `code` [label](http://x) "_qs;
    const AttributedString one = ReaderStretchStyle::inlineMarkdownAttributedString(piece + u"end"_qs, body, ink);
    const int count = 300; // about 20,000 characters
    const AttributedString many
        = ReaderStretchStyle::inlineMarkdownAttributedString(piece.repeated(count) + u"end"_qs, body, ink);
    const QString unit = one.string().chopped(3);
    EXPECT_EQ(many.string(), unit.repeated(count) + u"end"_qs);
    for (int k = 0; k < count; ++k) {
        const int at = k * int(unit.size());
        ASSERT_GE(many.attributes(at).font()->weight(), QFont::Bold) << k;
        ASSERT_TRUE(many.attributes(at + int(unit.indexOf(u"it"_qs))).font()->italic()) << k;
        ASSERT_EQ(many.attributes(at + int(unit.indexOf(u"gone"_qs))).strikethrough(), 1) << k;
        ASSERT_EQ(many.attributes(at + int(unit.indexOf(u"plain"_qs))).font()->weight(), QFont::Normal) << k;
    }
    // What a later piece starts with reads inside the paragraph, never as a block of its own.
    const QString blocky = u"Plain "_qs + (u"# not a heading - nor a list > nor a quote "_qs).repeated(200);
    EXPECT_EQ(ReaderStretchStyle::inlineMarkdownAttributedString(blocky, body, ink).string(), blocky.trimmed());

    const auto took = [&](const QString& text) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 2; ++run) {
            QElapsedTimer timer;
            timer.start();
            ReaderStretchStyle::inlineMarkdownAttributedString(text, body, ink);
            best = std::min(best, timer.elapsed());
        }
        return best;
    };
    const int size = 40000;
    const qint64 prose = took(u"word "_qs.repeated(size / 5));
    // Unclosed emphasis, and code spans of one letter: tens of thousands of runs.
    for (const QString& unit : {u"**a*"_qs, u"`a"_qs}) {
        const qint64 shape = took(unit.repeated(size / int(unit.size())));
        EXPECT_LT(double(shape), 4.0 * double(prose) + 40 * test::timingScale())
            << qPrintable(unit) << " " << shape << " ms, prose " << prose << " ms";
    }
}

// Text with nothing for Qt's Markdown reader to read (most list items and lines) skips it; whatever the text,
// the run is what that reader makes of it.
TEST(ReaderStretchStyle, PlainTextReadsAsQtsMarkdownReaderReadsIt)
{
    const QFont body = ReaderStretchStyle::systemFont(16);
    QStringList texts {u"a"_qs, u"item 3"_qs, u"3 items"_qs, u"1. x"_qs, u"12) x"_qs, u"1.5 litres"_qs, u"2024"_qs,
        u"# x"_qs, u"a #b"_qs, u"- x"_qs, u"+ x"_qs, u"a - b"_qs, u"x = y + 1"_qs, u"---"_qs, u"==="_qs, u"a  b"_qs,
        u"a "_qs, u" a"_qs, u"    a"_qs, u"a\tb"_qs, u"a\nb"_qs, u"www.example.com"_qs, u"ada@example.com"_qs,
        u"see http://x.y/z?q=1"_qs, u"50% off"_qs, u"(a) \"q\" it's"_qs, u"a: b; c, d. e?"_qs, u"a/b"_qs,
        u"caf\u00e9 na\u00efve \u00fcber"_qs, u"\u65e5\u672c\u8a9e"_qs, u"a&amp;b"_qs, u"a\\*b"_qs, u"*a*"_qs,
        u"a_b_c"_qs, u"~~a~~"_qs, u"<b>a</b>"_qs, u"[a]"_qs, u"!x"_qs, u"a | b"_qs, u"x\u0301"_qs, QString()};
    texts << u"[[x"_qs << u"| [[x |"_qs << u"+ a"_qs << u"- a"_qs << u"* a"_qs << u"> a"_qs << u"1. a"_qs
          << u"- [ ] a"_qs << u"- [x] a"_qs << u"[x]: y"_qs << u"[a](b)"_qs << u"[a] [b]"_qs << u"![a]"_qs << u"a!"_qs
          << u"-  a"_qs << u"- - a"_qs << u"> > a"_qs << u"- "_qs << u"+ 1. a"_qs << u"1234567890. a"_qs;
    QRandomGenerator random(11);
    const QString alphabet = u"ab1 .,;:?'\"()/%-+=#@9*_\t[]|!<>{}$^&"_qs;
    const QStringList leads {QString(), u"- "_qs, u"+ "_qs, u"* "_qs, u"> "_qs, u"1. "_qs, u"12) "_qs, u"[["_qs, u"["_qs};
    for (int n = 0; n < 1500; ++n) {
        QString t = leads[int(random.bounded(leads.size()))];
        for (int i = 1 + int(random.bounded(14)); i > 0; --i)
            t += alphabet[int(random.bounded(alphabet.size()))];
        texts << t;
    }
    for (const QString& text : texts)
        ASSERT_EQ(ReaderStretchStyle::inlineMarkdownAttributedString(text, body, ink), qtReading(text, body))
            << qPrintable(text);
}

// Emphasis with "*" and code spans are read without Qt's reader, whose cost per run made a paragraph of
// thousands of them slow: the reading must be the one that reader gives, pairs, rule of three and code alike,
// also for what a later piece of a long paragraph is read as (after a word of its own).
TEST(ReaderStretchStyle, EmphasisAndCodeReadAsQtsMarkdownReaderReadsThem)
{
    const QFont body = ReaderStretchStyle::systemFont(16);
    // The long paragraph shapes as long as one piece of it is read.
    QStringList texts {u"**a*"_qs.repeated(60), u"`a"_qs.repeated(120), u"**[[x "_qs.repeated(40) + u"x"_qs,
        u"![[x "_qs.repeated(40) + u"x"_qs, u"[a]("_qs.repeated(60), u"![a]("_qs.repeated(48), u"*a*"_qs, u"**a**"_qs,
        u"***a***"_qs, u"****a****"_qs, u"*a**"_qs, u"**a*"_qs, u"***a*"_qs, u"*a***"_qs, u"a*b*c"_qs, u"a**b*c*d**"_qs,
        u"*a **b** c*"_qs, u"**a *b* c**"_qs, u"*foo**bar**baz*"_qs, u"*foo**bar*"_qs, u"foo***bar***baz"_qs,
        u"foo******bar*********baz"_qs, u"*(*a*)*"_qs, u"a * b * c"_qs, u"**a `b` c**"_qs, u"*a `*` b*"_qs,
        u"`a``b`"_qs, u"``a`b``"_qs, u"` a `"_qs, u"`  `"_qs, u"` a`"_qs, u"`` ` ``"_qs, u"`a"_qs, u"a`"_qs, u"``a"_qs,
        u"a ``b`` c`"_qs, u"[*a*]"_qs, u"![*a*] x"_qs, u"[a](*b*"_qs, u"[a](b)"_qs, u"*[a](b)*"_qs, u"*a*b*"_qs,
        u"**"_qs, u"* a"_qs, u"*a"_qs, u"***"_qs, u"```a"_qs, u"``a``"_qs, u"1*a*"_qs, u"1. *a*"_qs, u"a *b*."_qs,
        u"\"*a*\""_qs, u"*a*\"b\""_qs, u"www.x.y *a*"_qs, u"a_b_ *c*"_qs};
    QRandomGenerator random(23);
    const QString alphabet = u"ab  ****``[]()!.,x1#>-+=|\"'"_qs;
    for (int n = 0; n < 4000; ++n) {
        QString t;
        for (int i = 1 + int(random.bounded(24)); i > 0; --i)
            t += alphabet[int(random.bounded(alphabet.size()))];
        texts << t;
    }
    for (const QString& text : texts) {
        for (const QString& source : {text, u"x "_qs + text}) {
            const AttributedString read = ReaderStretchStyle::inlineMarkdownAttributedString(source, body, ink);
            const AttributedString expected = qtReading(source, body);
            ASSERT_EQ(read, expected) << qPrintable(source) << "\n read " << described(read) << "\n Qt   "
                                      << described(expected);
        }
    }
}

// Find counts characters as the user sees them; a match's mark lands on its UTF-16 place in the stretch, ASCII
// and text of combining marks or surrogate pairs alike.
TEST(ReaderStretchStyle, FindMarksLandOnTheMatchedCharacters)
{
    const struct {
        QString text;
        int markAt; // UTF-16 offset of the match "x"
    } cases[] = {{u"ab x"_qs, 3}, {u"e\u0301b x"_qs, 4}, {u"\U0001F600b x"_qs, 4}, {u"a\u00e9 x"_qs, 3}};
    for (const auto& c : cases) {
        const NoteFindModel find(QList<QString> {c.text}, u"x"_qs);
        const auto marked = ReaderStretchStyle::buildMarked({NoteBlock::Para {c.text}}, 0, find, ink, soft);
        ASSERT_EQ(marked.marks.size(), 1u) << qPrintable(c.text);
        EXPECT_EQ(marked.marks.front().range, TextRange(c.markAt, 1)) << qPrintable(c.text);
        EXPECT_EQ(marked.text.string().mid(c.markAt, 1), u"x"_qs);
    }
}

TEST(ReaderStretchStyle, FindMatchesShowTheRawTextPainted)
{
    const std::vector<NoteBlock> blocks {NoteBlock::Para {u"**x** and x"_qs}, NoteBlock::Code {u"x"_qs},
        NoteBlock::Bullet {u"x"_qs}, NoteBlock::Quote {u"[!tip] x"_qs}};
    // The find text of the para is its unwrapped text; code blocks are never painted.
    const NoteFindModel find(QList<QString> {u"**x** and x"_qs, u"x"_qs, u"x"_qs, u"[!tip] x"_qs}, u"x"_qs);
    const NoteFindModel second = find.advanced();
    const AttributedString s = build(blocks, second);
    const QString text = s.string();
    EXPECT_TRUE(text.startsWith(u"**x** and x\n"_qs));
    QColor pale = Brand::yellow();
    pale.setAlphaF(0.35);
    EXPECT_EQ(s.attributes(2).backgroundColor(), pale);
    EXPECT_EQ(s.attributes(2).foregroundColor(), Brand::ink());
    EXPECT_EQ(s.attributes(10).backgroundColor(), Brand::yellow()); // the current match
    EXPECT_FALSE(s.attributes(0).backgroundColor());
    const int code = int(text.indexOf(u"\nx\n"_qs)) + 1;
    EXPECT_FALSE(s.attributes(code).backgroundColor());
    const int bullet = int(text.indexOf(u"\u2022  x"_qs)) + 3;
    EXPECT_EQ(s.attributes(bullet).backgroundColor(), pale);
    EXPECT_FALSE(s.attributes(bullet - 3).backgroundColor());
    // A match in a callout title lands on the title.
    const int title = int(text.lastIndexOf(u'x'));
    EXPECT_EQ(s.attributes(title).backgroundColor(), pale);

    // Matches beyond the text are skipped; the others are still painted.
    const NoteFindModel far(QList<QString> {u"ab ab"_qs}, u"ab"_qs);
    const AttributedString shorter = build({NoteBlock::Para {u"ab"_qs}}, far);
    EXPECT_EQ(shorter.attributes(0).backgroundColor(), Brand::yellow());
}
