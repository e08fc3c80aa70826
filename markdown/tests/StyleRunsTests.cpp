#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"

#include <QColor>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

// One caret pass over a text with caches, as the editor runs it.
struct Pass {
    LineRunCache lineCache;
    ConcealmentCache concealment;
    QSet<QString> notes;
    QSet<QString> images;
    int wikilinkCalls = 0;
    quint64 generation = 0;

    StyleRunLines run(const QString& text, QSet<int> active, QSet<int> composing = {}, QSet<int> toggles = {},
        QSet<int> headings = {}, bool structureUnchanged = true)
    {
        StyleRunsRequest request;
        request.activeLines = std::move(active);
        request.composingDividerLines = std::move(composing);
        request.collapsedToggles = std::move(toggles);
        request.collapsedHeadings = std::move(headings);
        request.wikilinkResolves = [this](QStringView title) {
            ++wikilinkCalls;
            return notes.contains(title.toString());
        };
        request.imageNaturalSize = [this](QStringView name) -> std::optional<QSizeF> {
            if (images.contains(name.toString()))
                return QSizeF(100, 50);
            return std::nullopt;
        };
        request.lineRunCache = &lineCache;
        request.concealmentCache = &concealment;
        request.resolverGeneration = generation;
        request.structureUnchanged = structureUnchanged;
        return styleRuns(text, request);
    }
};

} // namespace

TEST(StyleRuns, WikilinkBracketsHideOnlyWhenTheTargetResolvesOffTheCaretLine)
{
    Pass pass;
    const QString text = u"[[Missing]]\nnext"_qs;
    auto runs = pass.run(text, {1});
    ASSERT_EQ(runs.line(0).size(), 3u);
    EXPECT_FALSE(runs.line(0)[0].concealed);
    EXPECT_EQ(runs.line(0)[1].role, Role::wikilinkUnresolved);
    EXPECT_EQ(foregroundColor(runs.line(0)[1]), EditorColor::named(EditorColor::Kind::secondaryLabel));
    EXPECT_EQ(pass.wikilinkCalls, 3);

    pass.notes.insert(u"Missing"_qs);
    runs = pass.run(text, {0}); // the caret is on the link: brackets stay
    EXPECT_EQ(runs.line(0)[1].role, Role::wikilinkResolved);
    EXPECT_FALSE(runs.line(0)[0].concealed);
    runs = pass.run(text, {1}); // the caret leaves the line
    EXPECT_TRUE(runs.line(0)[0].concealed);
    EXPECT_TRUE(runs.line(0)[2].concealed);
}

TEST(StyleRuns, EmphasisDelimitersHideEvenOnTheCaretLine)
{
    Pass pass;
    const QString text = u"**b**"_qs;
    const auto runs = pass.run(text, {0});
    ASSERT_EQ(runs.line(0).size(), 3u);
    EXPECT_TRUE(runs.line(0)[0].concealed);
    EXPECT_FALSE(runs.line(0)[1].concealed);
    EXPECT_TRUE(runs.line(0)[2].concealed);
    EXPECT_TRUE(runs.line(0)[0].isEmphasisDelimiter);
}

TEST(StyleRuns, DividerBeingTypedStaysVisibleOnItsLine)
{
    Pass pass;
    const QString text = u"---\ntext\n---"_qs;
    const auto runs = pass.run(text, {0}, {0});
    EXPECT_FALSE(runs.line(0)[0].concealed);
    EXPECT_TRUE(runs.line(2)[0].concealed);
    EXPECT_EQ(font(runs.line(2)[0]), FontSpec::system(1));
    // Once typing is done the caret line's divider hides too.
    EXPECT_TRUE(pass.run(text, {0}).line(0)[0].concealed);
}

TEST(StyleRuns, ResolvedImageEmbedHidesTheWholeLine)
{
    Pass pass;
    const QString text = u"![[photo.png]]"_qs;
    for (const StyleRun& run : pass.run(text, {0}).line(0))
        EXPECT_FALSE(run.concealed);
    pass.images.insert(u"photo.png"_qs);
    for (const StyleRun& run : pass.run(text, {0}).line(0))
        EXPECT_TRUE(run.concealed);
}

TEST(StyleRuns, WithoutACaretNothingIsConcealed)
{
    const auto runs = styleRuns(u"# A"_qs);
    ASSERT_EQ(runs.line(0).size(), 2u);
    EXPECT_EQ(runs.line(0)[0].role, Role::syntax);
    EXPECT_FALSE(runs.line(0)[0].concealed);
}

TEST(StyleRuns, MarkersAndConcealmentTable)
{
    Pass pass;
    const QString text = u"- item\n1. one\n- [x] done\n> quote\n```js\nlet a\n```\n# Head"_qs;
    const auto runs = pass.run(text, {});
    struct Expect {
        int line;
        Role role;
        bool concealed;
    };
    const Expect expects[] = {{0, Role::listMarker, true}, {1, Role::listMarker, true}, {2, Role::checkbox, false},
        {3, Role::quote, true}, {4, Role::syntax, true}, {5, Role::codeBlock, false}, {7, Role::syntax, true}};
    for (const Expect& e : expects) {
        EXPECT_EQ(runs.line(e.line)[0].role, e.role) << e.line;
        EXPECT_EQ(runs.line(e.line)[0].concealed, e.concealed) << e.line;
    }
    EXPECT_EQ(foregroundColor(runs.line(2)[0]), EditorColor::named(EditorColor::Kind::clear));
    EXPECT_EQ(foregroundColor(runs.line(5)[0]), CodeSyntaxHighlight::color(CodeSyntaxHighlight::TokenClass::keyword));
    EXPECT_FALSE(collapsesWhenConcealed(runs.line(0)[0])); // a bullet keeps its width for the painter
    EXPECT_TRUE(collapsesWhenConcealed(runs.line(7)[0]));
    EXPECT_EQ(font(runs.line(4)[0]), FontSpec::system(4)); // a collapsed fence
}

TEST(StyleRuns, CaretMovesRebuildOnlyLinesWhoseActivityChanged)
{
    Pass pass;
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << QStringLiteral("line %1 with **bold**").arg(i);
    lines[10] = u"see [[Note]]"_qs;
    const QString text = lines.join(u'\n');
    pass.run(text, {3});
    EXPECT_EQ(pass.concealment.debugConcealmentRebuiltLineCount, 50);
    pass.run(text, {4});
    // Lines 3 and 4 change activity; line 10 depends on the wikilink closure.
    EXPECT_EQ(pass.concealment.debugConcealmentRebuiltLineCount, 3);
    EXPECT_EQ(pass.concealment.debugConcealmentReusedLineCount, 47);
}

// Every line holding a wikilink used to be rebuilt on every keystroke; with a stable resolver generation only the
// lines whose activity changed are, and a new generation brings the resolvers' new answers in.
TEST(StyleRuns, StableResolverGenerationReusesWikilinkLines)
{
    Pass pass;
    pass.generation = 7;
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << (i % 5 == 0 ? QStringLiteral("see [[Note %1]]").arg(i) : QStringLiteral("line %1").arg(i));
    const QString text = lines.join(u'\n');
    pass.run(text, {3});
    pass.run(text, {4});
    EXPECT_EQ(pass.concealment.debugConcealmentRebuiltLineCount, 2);
    const int callsBefore = pass.wikilinkCalls;
    pass.run(text, {4});
    EXPECT_EQ(pass.concealment.debugConcealmentRebuiltLineCount, 0);
    EXPECT_EQ(pass.wikilinkCalls, callsBefore);

    pass.notes.insert(u"Note 10"_qs);
    pass.generation = 8;
    const auto runs = pass.run(text, {4});
    EXPECT_EQ(pass.concealment.debugConcealmentRebuiltLineCount, 10);
    const auto line10 = runs.line(10);
    EXPECT_TRUE(
        std::any_of(line10.begin(), line10.end(), [](const StyleRun& r) { return r.role == Role::wikilinkResolved; }));
}

TEST(StyleRuns, IncrementalPassEqualsAFreshPass)
{
    Pass incremental;
    QString text = u"# Title\n| a | b |\n|---|---|\n| 1 | 2 |\n<!-- tollvane:table {} -->\n- [ ] [[x]] task\n"
                   u"<details>\n<summary>T</summary>\nbody\n</details>\n<!-- toc -->\nend"_qs;
    incremental.notes.insert(u"x"_qs);
    incremental.run(text, {0});
    const QString edits[] = {u"a"_qs, u"|"_qs, u"\n"_qs, u"*"_qs, u"["_qs};
    int step = 0;
    for (int at : {3, 20, 40, 60, 75, 90, 5, 33}) {
        text.insert(std::min<int>(at, text.size()), edits[step++ % 5]);
        const auto active = activeLineIndices(text, {std::min<int>(at, text.size()), 0});
        const auto got = incremental.run(text, active, {}, {0}, {});
        Pass fresh;
        fresh.notes.insert(u"x"_qs);
        EXPECT_EQ(got.toVectors(), fresh.run(text, active, {}, {0}, {}, false).toVectors()) << at;
    }
}

// Typing and caret moves inside plain lines take the line-local road (only the changed lines built, the others
// moved); whatever road a pass takes, its runs equal a fresh pass's. Edits that touch a table, a toggle, a
// comment or the line count go the whole way.
TEST(StyleRuns, LineLocalPassEqualsAFreshPass)
{
    Pass incremental;
    incremental.generation = 3;
    incremental.notes.insert(u"x"_qs);
    QString text = u"# Title\nSome **bold** prose\n| a | b |\n|---|---|\n| 1 | 2 |\n<!-- tollvane:table {} -->\n"
                   u"- [ ] [[x]] task\n<details>\n<summary>T</summary>\nbody\n</details>\n<!-- toc -->\n"
                   u"```\ncode\n```\nend [[y]] here"_qs;
    incremental.run(text, {0});
    struct Step {
        const char16_t* find; // where the edit goes (after this text)
        const char16_t* insert; // empty: only the caret moves there
        bool lineLocal;
    };
    const Step steps[] = {
        {u"Some", u"x", true}, // prose
        {u"end", u"", true}, // caret move between plain lines
        {u"end", u"*", true},
        {u"| 1", u"z", false}, // a table row
        {u"Title", u"", false}, // the caret leaves a table row
        {u"body", u"s", true}, // a toggle body line has no marker of its own
        {u"<summary>", u"q", false},
        {u"Some", u"|", false}, // a pipe may start a table
        {u"Some", u"\n", false}, // the line count changed
        {u"end", u"", false}, // the caret leaves "|x **bold** prose"
        {u"code", u"e", true}, // inside a fence: lexer state stays
        {u"here", u"[[", true},
    };
    for (const Step& step : steps) {
        int at = int(text.indexOf(QStringView(step.find))) + int(std::char_traits<char16_t>::length(step.find));
        ASSERT_GE(at, 0);
        text.insert(at, QString::fromUtf16(step.insert));
        at += int(std::char_traits<char16_t>::length(step.insert));
        const int before = incremental.concealment.debugLineLocalPassCount;
        const auto active = activeLineIndices(text, {at, 0});
        const auto got = incremental.run(text, active, {}, {}, {}, QStringView(step.insert) != u"\n");
        Pass fresh;
        fresh.generation = 3;
        fresh.notes.insert(u"x"_qs);
        EXPECT_EQ(got.toVectors(), fresh.run(text, active, {}, {}, {}, false).toVectors()) << at;
        EXPECT_EQ(incremental.concealment.debugLineLocalPassCount - before, step.lineLocal ? 1 : 0)
            << QString::fromUtf16(step.find).toStdString();
        if (step.lineLocal) { // the edited line, the caret's old and new lines, a fence's lines
            EXPECT_LE(incremental.concealment.debugConcealmentRebuiltLineCount, 4);
        }
    }
}

TEST(StyleRuns, CompletedTaskLabels)
{
    const QString text = u"- [x] done\n- [ ] task\n- [x]"_qs;
    const auto runs = styleRuns(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    const auto labels = completedTaskLabelRangesByLine(text, ranges, runs);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(text.mid(labels[0].location, labels[0].length), u"done"_qs);
    EXPECT_TRUE(completedTaskLabelRangesByLine(text, ranges, runs, QSet<int> {1, 2}).isEmpty());
}

TEST(StyleRuns, EmbedDisplayHeights)
{
    auto size = [](QStringView name) -> std::optional<QSizeF> {
        if (name == u"big.png")
            return QSizeF(1000, 800);
        if (name == u"small.png")
            return QSizeF(200, 100);
        if (name == u"wide.png")
            return QSizeF(1000, 600);
        return std::nullopt;
    };
    const QString text = u"![[big.png]]\n![[small.png]]\n![[none.png]]\n![[doc.pdf]]\n![[wide.png]]"_qs;
    // Scaled to the column, never enlarged, and capped at 320 (which the 400 of 1000 x 800 in 500 meets).
    const auto narrow = embedDisplayHeights(text, 500, size);
    EXPECT_EQ(narrow, (QMap<int, double> {{0, 320.0}, {1, 100.0}, {4, 300.0}}));
    EXPECT_EQ(embedDisplayHeights(text, 2000, size)[0], 320.0);
    EXPECT_EQ(imageEmbedName(u"  ![[a.JPG]] "), u"a.JPG"_qs);
    EXPECT_FALSE(imageEmbedName(u"![[a.pdf]]"));
}

TEST(StyleRuns, TheMarkdownImageFormAloneOnItsLineIsAnEmbedOfItsPath)
{
    const struct {
        const char* line;
        const char* name; // null: no embed
    } cases[] = {
        {"![garden](../attachments/x.png)", "../attachments/x.png"},
        {"  ![](attachments/a%20b.JPG)  ", "attachments/a b.JPG"},
        {"![alt](<my photo.png>)", "my photo.png"},
        {"![alt](pic.webp \"A title\")", "pic.webp"},
        {"![alt](doc.pdf)", nullptr},
        {"See ![alt](x.png) inline", nullptr},
        {"![alt](x.png) and more", nullptr},
        {"[not an image](x.png)", nullptr},
        {"![alt]()", nullptr},
    };
    for (const auto& c : cases) {
        const auto name = imageEmbedName(QString::fromUtf8(c.line));
        if (c.name)
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.line;
        else
            EXPECT_FALSE(name) << c.line;
    }
    const auto size = [](QStringView name) -> std::optional<QSizeF> {
        return name == u"../attachments/x.png" ? std::optional(QSizeF(400, 200)) : std::nullopt;
    };
    EXPECT_EQ(embedDisplayHeights(u"Intro\n![x](../attachments/x.png)\n", 500, size), (QMap<int, double> {{1, 200.0}}));
}

TEST(StyleRuns, FontsAndColoursOfRoles)
{
    EXPECT_EQ(font(Role::heading1), FontSpec::system(30, FontSpec::Weight::semibold));
    EXPECT_EQ(font(Role::inlineCode), FontSpec::monospaced(16));
    EXPECT_EQ(font(Role::toggleChevron), FontSpec::system(5));
    StyleRun title;
    title.role = Role::toggleTitle;
    title.toggleTitleHeadingLevel = 2;
    EXPECT_EQ(font(title), FontSpec::system(24, FontSpec::Weight::semibold));
    StyleRun mark;
    mark.role = Role::syntax;
    mark.concealed = mark.widthPreserving = true;
    EXPECT_EQ(font(mark), FontSpec::system(0.1));

    EXPECT_EQ(color(Role::link), EditorColor::named(EditorColor::Kind::link));
    EXPECT_EQ(color(Role::listMarker), EditorColor::named(EditorColor::Kind::secondaryLabel));
    StyleRun highlight;
    highlight.role = Role::highlight;
    EXPECT_EQ(inlineDecorationAttributes(highlight).background, highlightPlateColor);
    StyleRun struck;
    struck.role = Role::strikethrough;
    EXPECT_TRUE(inlineDecorationAttributes(struck).strikethrough);

    EXPECT_EQ(EditorColorResolver::resolve(placeholderInk, ColorScheme::dark), QColor(0x77, 0x75, 0x72));
    EXPECT_EQ(
        EditorColorResolver::resolve(EditorColor::named(EditorColor::Kind::clear), ColorScheme::light).alpha(), 0);
    EXPECT_GT(EditorFonts::width(u"hello", FontSpec::system(16)), 0);
}

// Moving in place (the storage not shared) and moving into a copy (shared) give the same lines, whether a
// replaced line grows, shrinks or keeps its run count.
TEST(StyleRunLines, MovingInPlaceEqualsMovingIntoACopy)
{
    auto run = [](int at, int length) {
        StyleRun r;
        r.range = {at, length};
        return r;
    };
    auto lines = [&] {
        StyleRunLines::Builder b;
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < i % 3; ++k)
                b.add(run(i * 10 + k, 1));
            b.endLine();
        }
        return b.finish();
    };
    // Lines after an edit moved alike, stretches moved differently, every line moved, fewer shifts than lines.
    const std::vector<std::vector<int>> shifts {{0, 0, 2, 2, 2}, {3, 3, 0, -1, -1}, {1, 1, 1, 1, 1}, {0, 5, 5}};
    const std::vector<std::vector<std::pair<int, std::vector<StyleRun>>>> replacements {
        {},
        {{1, {run(10, 4)}}}, // same count
        {{1, {run(10, 1), run(11, 1), run(12, 1)}}}, // grows
        {{2, {}}}, // shrinks
        {{0, {run(0, 1)}}, {2, {}}, {4, {run(42, 1), run(43, 1), run(44, 1)}}},
    };
    for (const auto& shift : shifts)
    for (const auto& replaced : replacements) {
        StyleRunLines shared = lines();
        const StyleRunLines keep = shared;
        const StyleRunLines expected = shared.movedReplacing(shift, replaced);
        shared.moveReplacing(shift, replaced);
        EXPECT_EQ(shared.toVectors(), expected.toVectors());
        EXPECT_EQ(keep.toVectors(), lines().toVectors()); // the other copy is untouched
        StyleRunLines unique = lines();
        unique.moveReplacing(shift, replaced);
        EXPECT_EQ(unique.toVectors(), expected.toVectors()) << replaced.size();
    }
}

// With a toggle and a heading folded, typing in lines the folds do not hide still takes the line-local road;
// an edit inside a fold, or one that makes or unmakes a heading, goes the whole way. Every pass equals a fresh one.
TEST(StyleRuns, LineLocalPassWithFoldsClosedEqualsAFreshPass)
{
    Pass incremental;
    incremental.generation = 2;
    QString text = u"# Folded\nhidden words\n# Open\nopen words\n<details>\n<summary>T</summary>\nbody\n</details>\n"
                   u"after the toggle\nend"_qs;
    const QSet<int> toggles {0};
    const QSet<int> headings {0};
    incremental.run(text, {9}, {}, toggles, headings, false);
    const struct {
        const char16_t* find;
        const char16_t* insert;
        bool lineLocal;
    } steps[] = {
        {u"after the", u"x", true},
        {u"end", u"y", true},
        {u"hidden", u"z", false}, // under the folded heading
        {u"body", u"s", false}, // inside the folded toggle
        {u"end", u"", false}, // the caret leaves a hidden line
        {u"after the", u"q", true},
        {u"toggle\n", u"# ", false}, // a heading made
    };
    for (const auto& step : steps) {
        int at = int(text.indexOf(QStringView(step.find))) + int(std::char_traits<char16_t>::length(step.find));
        text.insert(at, QString::fromUtf16(step.insert));
        at += int(std::char_traits<char16_t>::length(step.insert));
        const int before = incremental.concealment.debugLineLocalPassCount;
        const auto active = activeLineIndices(text, {at, 0});
        const auto got = incremental.run(text, active, {}, toggles, headings);
        Pass fresh;
        fresh.generation = 2;
        EXPECT_EQ(got.toVectors(), fresh.run(text, active, {}, toggles, headings, false).toVectors()) << at;
        EXPECT_EQ(incremental.concealment.debugLineLocalPassCount - before, step.lineLocal ? 1 : 0)
            << QString::fromUtf16(step.find).toStdString();
    }
}

// A table inside the frontmatter is no table; an edit of the opening "---" alone changes no line with a pipe,
// yet decides whether the lines below it are one.
TEST(StyleRuns, EditingTheFrontmatterOpeningRestylesTheTableItHid)
{
    Pass incremental;
    incremental.generation = 1;
    QString text = u"---\ntitle\na | b\n---|---\n---\nend"_qs;
    incremental.run(text, {5});
    for (const char16_t* opening : {u"0---", u"---"}) {
        text.replace(0, text.indexOf(u'\n'), QString::fromUtf16(opening));
        const auto got = incremental.run(text, {5});
        Pass fresh;
        fresh.generation = 1;
        EXPECT_EQ(got.toVectors(), fresh.run(text, {5}, {}, {}, {}, false).toVectors())
            << QString::fromUtf16(opening).toStdString();
    }
}
