#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/LineAttributes.h"
#include "editor/markdown/RunAttributes.h"
#include "markdown/StyleRuns.h"
#include "editor/markdown/RestylePipeline.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A note whose every line holds a wikilink that resolves, so a line shows its brackets exactly when it is
// revealed (active).
QString linkedNote(int lines)
{
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out << QStringLiteral("line %1 with [[Note %1]] and **bold**").arg(i);
    return out.join(u'\n');
}

struct Editor {
    TextView view;
    std::unique_ptr<EditorCoordinator> coordinator;

    explicit Editor(const QString& text)
    {
        view.resize(600, 400);
        view.setString(text);
        coordinator = std::make_unique<EditorCoordinator>(view);
        coordinator->setResolvers({}, [](QStringView) { return true; });
    }
    int startOf(int line) const { return view.textStorage().paragraphContentRange(line).location; }
    void caretTo(int line, int column = 0) { view.setSelectedRange(TextRange(startOf(line) + column, 0)); }
    void step() { QApplication::processEvents(); } // closes the undo group of the event

    // Lines whose wikilink brackets are not concealed in the storage.
    QSet<int> revealed() const
    {
        QSet<int> lines;
        const TextStorage& storage = view.textStorage();
        for (int i = 0; i < storage.paragraphCount(); ++i) {
            const int bracket = int(storage.paragraphText(i).indexOf(u"[["));
            if (bracket < 0)
                continue;
            const int at = storage.paragraphContentRange(i).location + bracket;
            if (!storage.attribute(TextAttributes::concealKey, at).toBool())
                lines.insert(i);
        }
        return lines;
    }
    // The caret's lines that hold a wikilink: the lines that must show their brackets.
    QSet<int> caretLines() const
    {
        QSet<int> lines = MarkdownEditorStyle::activeLineIndices(view.string(), view.selectedRange());
        lines.removeIf([&](int i) { return !view.textStorage().paragraphText(i).contains(u"[["); });
        return lines;
    }
};

} // namespace

TEST(RestylePipeline, ConcealsSyntaxAndStylesRuns)
{
    Editor editor(QStringLiteral("# Title\nsome **bold** text\n[[Note]]"));
    editor.caretTo(1);
    const TextStorage& storage = editor.view.textStorage();
    EXPECT_TRUE(storage.attribute(TextAttributes::concealKey, 0).toBool()); // "# " off the caret line
    const QFont bold = storage.attribute(TextAttributes::fontKey, editor.startOf(1) + 7).value<QFont>();
    EXPECT_GE(bold.weight(), QFont::DemiBold);
    EXPECT_TRUE(storage.attribute(TextAttributes::concealKey, editor.startOf(1) + 5).toBool()); // "**" everywhere
    EXPECT_EQ(editor.revealed(), QSet<int>());
}

// A keystroke used to rebuild every wikilink line of the note; it must touch only the line typed on.
TEST(RestylePipeline, KeystrokeRestylesOnlyTheEditedLine)
{
    Editor editor(linkedNote(300));
    editor.caretTo(150, 4);
    RestylePipeline::debugRestyledLineCount = 0;
    editor.view.insertText(QStringLiteral("x"));
    EXPECT_EQ(RestylePipeline::debugRestyledLineCount, 1);
    EXPECT_EQ(editor.coordinator->caches().concealment.debugConcealmentRebuiltLineCount, 1);
    EXPECT_EQ(editor.revealed(), QSet<int>({150}));
}

TEST(RestylePipeline, CaretMoveRestylesTheLinesWhoseActiveStateChanged)
{
    Editor editor(linkedNote(300));
    editor.caretTo(10);
    RestylePipeline::debugRestyledLineCount = 0;
    editor.caretTo(200);
    EXPECT_EQ(RestylePipeline::debugRestyledLineCount, 2);
    EXPECT_EQ(editor.coordinator->caches().concealment.debugConcealmentRebuiltLineCount, 2);
    RestylePipeline::debugRestyledLineCount = 0;
    editor.caretTo(200, 5); // same line: nothing to do
    EXPECT_EQ(RestylePipeline::debugRestyledLineCount, 0);
    // A selection over lines 20 to 22 reveals all three.
    editor.view.setSelectedRange(TextRange::fromBounds(editor.startOf(20) + 2, editor.startOf(22) + 2));
    EXPECT_EQ(editor.revealed(), QSet<int>({20, 21, 22}));
    EXPECT_EQ(RestylePipeline::debugRestyledLineCount, 4);
}

// The demo kept the line that held the caret revealed after an undo elsewhere. Each case edits, moves the caret
// away, then undoes and redoes; after every step only the caret's lines may be revealed.
TEST(RestylePipeline, UndoAndRedoAcrossLinesRevealOnlyTheCaretLines)
{
    struct Case {
        const char* name;
        int editLine;
        QString insert;
        int moveTo;
    };
    const Case cases[] = {
        {"same-line edit, caret moved below", 3, QStringLiteral("typed "), 8},
        {"same-line edit, caret moved above", 8, QStringLiteral("typed "), 1},
        {"inserted lines shift the caret line", 2, QStringLiteral("a [[x]]\nb [[y]]\n"), 9},
        {"inserted lines above the caret", 9, QStringLiteral("\n\n\n"), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(linkedNote(12));
        editor.caretTo(c.editLine, 2);
        editor.step();
        editor.view.insertText(c.insert);
        editor.step();
        EXPECT_EQ(editor.revealed(), editor.caretLines());
        editor.caretTo(c.moveTo, 1);
        EXPECT_EQ(editor.revealed(), editor.caretLines());
        editor.view.undo();
        EXPECT_EQ(editor.view.string(), linkedNote(12));
        EXPECT_EQ(editor.revealed(), editor.caretLines());
        editor.caretTo(0);
        EXPECT_EQ(editor.revealed(), QSet<int>({0}));
        editor.view.redo();
        EXPECT_EQ(editor.revealed(), editor.caretLines());
        editor.caretTo(editor.view.textStorage().paragraphCount() - 1);
        EXPECT_EQ(editor.revealed(), editor.caretLines());
        EXPECT_EQ(editor.revealed().size(), 1);
    }
}

TEST(RestylePipeline, FenceTypedOnALineRestylesTheLinesAfterIt)
{
    Editor editor(QStringLiteral("intro\n``\nlet **a**\nend"));
    editor.caretTo(1, 2);
    editor.view.insertText(QStringLiteral("`"));
    // Now a code block: the bold marks inside it are code, not concealed syntax.
    const TextStorage& storage = editor.view.textStorage();
    EXPECT_FALSE(storage.attribute(TextAttributes::concealKey, editor.startOf(2) + 4).toBool());
}

TEST(RestylePipeline, TypingAttributesFollowAHeadingCaretLine)
{
    Editor editor(QStringLiteral("## Heading\n##tag"));
    editor.caretTo(0, 5);
    const QFont heading = editor.view.typingAttributes().value(TextAttributes::fontKey).value<QFont>();
    editor.caretTo(1, 3);
    const QFont body = editor.view.typingAttributes().value(TextAttributes::fontKey).value<QFont>();
    EXPECT_GT(heading.pointSizeF(), body.pointSizeF());
    EXPECT_GE(heading.weight(), QFont::DemiBold);
}

// The storage-based active lines agree with the styling's own rule over the whole text.
TEST(RestylePipeline, ActiveLinesAgreeWithTheStylingsRule)
{
    const QString text = QStringLiteral("first\n\nthird line\n\n\nlast");
    TextStorage storage(text);
    for (int a = 0; a <= text.size(); ++a)
        for (int length : {0, 1, 2, 5, 8, 20}) {
            if (a + length > text.size())
                continue;
            const TextRange selection(a, length);
            EXPECT_EQ(RestylePipeline::activeLines(storage, selection),
                MarkdownEditorStyle::activeLineIndices(text, selection))
                << a << "+" << length;
        }
}

// A line's attributes worked out in one go equal what adding the runs and marks one by one leaves: overlapping
// runs (later ones win), delimiter marks, concealment, the task strikethrough, kerns, concealed cell rests and
// the paragraph style, on lines with and without a "\n" and on an empty one.
TEST(LineAttributeComposer, EqualsAddingTheAttributesOneByOne)
{
    using namespace MarkdownEditorStyle;
    const QString text = u"- [x] **done** and [[Link]]\n\n| a | long cell |\nlast `a`a **a* ***b*** [[L **c**]] ~~s~~"_qs;
    RunAttributes attributes;
    LineAttributeComposer composer(attributes);
    const StyleRunLines runs = styleRuns(text, [] {
        StyleRunsRequest r;
        r.activeLines = {3};
        r.wikilinkResolves = [](QStringView) { return true; };
        return r;
    }());
    ParagraphStyle style;
    style.headIndent = 7;
    style.paragraphSpacingBefore = 12;
    const QMap<int, double> kerns {{0, 1.5}, {1, -0.5}, {40, 2}}; // the last lies past the line

    TextStorage composed(text, attributes.base());
    TextStorage added(text, attributes.base());
    for (int i = 0; i < composed.paragraphCount(); ++i) {
        const TextRange content = composed.paragraphContentRange(i);
        const bool terminated = composed.paragraphFullRange(i).length > content.length;
        LineMarks marks;
        marks.paragraphStyle = style;
        marks.kerns = &kerns;
        if (i == 0)
            marks.strikethrough = TextRange(6, content.end() - 6);
        if (i == 2)
            marks.concealed = {TextRange(content.location + 8, 5)};
        if (i == 3) // overlapping, nested and touching ranges
            marks.concealed = {TextRange(content.location + 5, 3), TextRange(content.location + 6, 8),
                TextRange(content.location + 9, 1), TextRange(content.location + 14, 2)};
        composed.setParagraphAttributeRuns(i, composer.compose(content, terminated, runs.line(i), marks));

        added.setAttributes(attributes.base(), composed.paragraphFullRange(i));
        for (const StyleRun& run : runs.line(i))
            attributes.apply(added, run);
        const TextRange styled = content.length > 0 ? content : TextRange(content.location, terminated ? 1 : 0);
        if (styled.length > 0)
            added.addAttribute(TextAttributes::paragraphStyleKey, QVariant::fromValue(style), styled);
        for (auto it = kerns.constBegin(); it != kerns.constEnd(); ++it)
            if (content.location + it.key() < composed.paragraphFullRange(i).end())
                added.addAttribute(TextAttributes::kernKey, it.value(), {content.location + it.key(), 1});
        if (marks.strikethrough)
            added.addAttribute(TextAttributes::strikethroughKey, 1, *marks.strikethrough);
        for (const TextRange& r : marks.concealed)
            added.addAttribute(TextAttributes::concealKey, true, r);
    }
    for (int at = 0; at < text.size(); ++at)
        EXPECT_TRUE(composed.attributes(at) == added.attributes(at)) << at;
    // Equal sets are shared, so the storage joins them without a deep comparison.
    EXPECT_LT(composer.cachedAttributeSetCount(), text.size());
}

// A glyph map that names no glyphs for the visible rect while a line fragment lies there is healed after the
// pass: a fresh layout manager is installed and its paint records are rebuilt; a sound map is left alone.
TEST(RestylePipeline, ABrokenGlyphMapIsHealedWithAFreshLayoutManager)
{
    Editor e(linkedNote(30) + u"\n| a | b |\n|---|---|\n| 1 | 2 |\n- item"_qs);
    e.view.show();
    QApplication::processEvents();
    e.caretTo(2);
    e.caretTo(3);
    EXPECT_FALSE(RestylePipeline::layoutMapIsBroken(e.view));
    EXPECT_EQ(e.coordinator->debugLayoutHealCount(), 0);
    const size_t grids = e.coordinator->layoutManager().tableGrids().size();
    ASSERT_EQ(grids, 1u);

    e.coordinator->layoutManager().setTestLockedGlyphRangeOverride(TextRange(0, 0));
    EXPECT_TRUE(RestylePipeline::layoutMapIsBroken(e.view));
    e.caretTo(4);
    EXPECT_EQ(e.coordinator->debugLayoutHealCount(), 1);
    MarkdownGlyphLayoutManager& healed = e.coordinator->layoutManager();
    EXPECT_EQ(&healed, &e.view.layoutManager());
    EXPECT_FALSE(healed.testLockedGlyphRangeOverride());
    EXPECT_EQ(healed.tableGrids().size(), grids);
    EXPECT_EQ(healed.paintRecords().lineCount(), e.view.textStorage().paragraphCount());
    EXPECT_FALSE(RestylePipeline::layoutMapIsBroken(e.view));
    // The text stays styled and revealed as before: only the caret's line shows its brackets.
    EXPECT_EQ(e.revealed(), e.caretLines());
    e.caretTo(6);
    EXPECT_EQ(e.coordinator->debugLayoutHealCount(), 1);
}

// Whatever road a pass takes after an edit (one line, a few lines, everything), the storage ends with the
// attributes a fresh editor gives the same text with the same caret.
// A glyph map that names glyphs, but only ones far above the visible rect, is broken too.
TEST(RestylePipeline, AGlyphMapNamingOnlyGlyphsOutOfViewIsBroken)
{
    Editor e(linkedNote(200));
    e.view.show();
    QApplication::processEvents();
    e.view.scrollRangeToVisible(TextRange(e.view.textStorage().length(), 0));
    QApplication::processEvents();
    EXPECT_FALSE(RestylePipeline::layoutMapIsBroken(e.view));
    e.coordinator->layoutManager().setTestLockedGlyphRangeOverride(TextRange(0, 5));
    EXPECT_TRUE(RestylePipeline::layoutMapIsBroken(e.view));
}

TEST(RestylePipeline, IncrementalRestyleEqualsAFullRestyle)
{
    const QString note = u"# Title\nSome **bold** prose with `code`\n- item one\n- [ ] task to do\n- [x] done task\n\n"
                         u"| a | b |\n|---|---|\n| 1 | 2 |\nright after the table\n\n> quoted words\n1. first\n2. second\n```\nlet x = 1;\n```\n"
                         u"<details>\n<summary>Toggle</summary>\nbody words\n</details>\nsee [[Note]] here\n"
                         u"A closing line of prose"_qs;
    struct Step {
        const char16_t* after; // the edit goes after the first occurrence of this text
        int remove;
        const char16_t* insert; // empty with remove 0: only the caret moves there
        bool undo = false; // the last edit undone instead
    };
    const Step steps[] = {
        {u"Some", 0, u"x"}, // prose
        {u"Somex", 1, u""}, // and deleted again
        {u"item", 0, u" more"}, // a list item
        {u"task to", 0, u"o"}, // a task's label
        {u"A closing", 0, u""}, // the caret moves to another line
        {u"A closing", 0, u"*"}, // an emphasis opened
        {u"A closing*", 0, u"*"},
        {u"| 1", 0, u"9"}, // a table row
        {u"right after", 0, u"x"}, // beside a table row
        {u"quoted", 0, u"q"}, // a quote
        {u"let x", 0, u"y"}, // inside a fence
        {u"body", 0, u"s"}, // a toggle body line
        {u"Title", 0, u" more"}, // a heading
        {u"prose with", 0, u"\n"}, // a line break
        {u"second", 0, u"\n3. third"}, // a numbered item pasted
        {u"here", 0, u"\n\n"},
        {u"Note]] here\n", 0, u"z"}, // the first character of an empty line
        {u"", 0, u"Z"}, // the first character of the text
        {u"Z", 1, u""},
        {u"of prose", 0, u"!"}, // the last one
        {u"of prose!", 1, u""},
        {u"prose with\n", 1, u""}, // a line break taken out again
        {u"", 0, u"", true}, // and put back by an undo
        {u"A closing", 0, u"```"}, // a fence opened at the end
    };
    // Both views keep their scroll bar, so the column is the same whatever the text's height.
    auto makeView = [](TextView& view, const QString& text) {
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(600, 400);
        view.setString(text);
        view.show();
        QApplication::processEvents();
    };
    TextView edited;
    makeView(edited, note);
    QApplication::processEvents();
    EditorCoordinator incremental(edited);
    incremental.setResolvers({}, [](QStringView) { return true; });
    for (const Step& step : steps) {
        const QString text = edited.string();
        const int found = int(text.indexOf(QStringView(step.after)));
        ASSERT_GE(found, 0) << QString::fromUtf16(step.after).toStdString();
        const int at = found + int(std::char_traits<char16_t>::length(step.after));
        edited.setSelectedRange(TextRange(at, 0));
        if (step.undo)
            edited.undo();
        else if (step.remove > 0 || *step.insert)
            edited.insertText(QString::fromUtf16(step.insert), TextRange(at - step.remove, step.remove));
        QApplication::processEvents();

        TextView view;
        makeView(view, edited.string());
        view.setSelectedRange(edited.selectedRange());
        QApplication::processEvents(); // the view settles its column as the edited one did
        EditorCoordinator fresh(view);
        fresh.setResolvers({}, [](QStringView) { return true; });
        ASSERT_EQ(fresh.layoutManager().columnWidth(), incremental.layoutManager().columnWidth());
        const TextStorage& got = edited.textStorage();
        const TextStorage& want = view.textStorage();
        ASSERT_EQ(got.paragraphCount(), want.paragraphCount());
        // A delimiter's value is its range when it was styled, which a pass over other lines leaves as it was;
        // readers take the run's extent, so only where delimiters are counts.
        auto delimitersOnly = [](const AttributedString& s) {
            const QString key = QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey);
            AttributedString out;
            int at = 0;
            for (const AttributeRun& run : s.runs()) {
                TextAttributes attributes = run.attributes;
                if (attributes.value(key).isValid())
                    attributes.setValue(key, true);
                out.append(s.string().mid(at, run.length), attributes);
                at += run.length;
            }
            return out;
        };
        for (int i = 0; i < got.paragraphCount(); ++i)
            EXPECT_EQ(delimitersOnly(got.attributedSubstring(got.paragraphFullRange(i))),
                delimitersOnly(want.attributedSubstring(want.paragraphFullRange(i))))
                << "line " << i << " after " << QString::fromUtf16(step.after).toStdString() << [&] {
                       std::string out;
                       const TextRange r = got.paragraphFullRange(i);
                       const TextRange w = want.paragraphFullRange(i);
                       for (int k = 0; k < r.length; ++k) {
                           const TextAttributes a = got.attributes(r.location + k);
                           const TextAttributes b = want.attributes(w.location + k);
                           QStringList keys = a.keys() + b.keys();
                           keys.removeDuplicates();
                           for (const QString& key : keys)
                               if (a.value(key) != b.value(key))
                                   out += " @" + std::to_string(k) + ":" + key.toStdString();
                       }
                       return out;
                   }();
        EXPECT_EQ(incremental.activeLines(), fresh.activeLines());
    }
}

// A full pass shares the work of lines alike (the items of a long list, the blank lines between them): every
// line must come out as styling it on its own gives, also where like lines differ in their neighbours, depth,
// marker, tick or place in a table.
TEST(RestylePipeline, AFullPassStylesEveryLineAsStylingItAloneDoes)
{
    QString note = u"# Title\n"_qs;
    const QStringList pieces {
        u"- a\n\n"_qs,
        u"- ```\n"_qs,
        u"- a\n\t- b\n\t\t- c\n\t\tlazy\n"_qs,
        u"+ a\n  ```\n"_qs,
        u"> [[x\n"_qs,
        u"| [[x |\n"_qs,
        u"- [ ] a\n- [x] a\n  - [x] a\n"_qs,
        u"1. a\n2. a\n10. a\n\t1. a\n"_qs,
        u"* a\n *  a\n-\ta\n - a\n"_qs,
        u"a\n\na\n\n\na\n"_qs,
        u"**a** and *a*\n**a** and *a*\n"_qs,
        u"| a | b |\n|---|---|\n| a | b |\n| a | b |\n\n"_qs,
        u"> [!note] a\n> a\n> a\n\n"_qs,
        u"```\n- a\n\n```\n"_qs,
        u"<details>\n<summary>a</summary>\n- a\n</details>\n"_qs,
        u"---\n- a\n---\n"_qs,
    };
    for (int round = 0; round < 3; ++round)
        for (const QString& piece : pieces)
            note += piece.repeated(4);
    note += u"- a"_qs;

    RunAttributes attributes;
    const auto styled = [&](bool wholePass) {
        auto view = std::make_unique<TextView>();
        view->resize(600, 400);
        view->setString(note);
        RestyleInputs inputs;
        inputs.attributes = &attributes;
        inputs.resolvers.wikilinkResolves = [](QStringView title) { return title == u"x"; };
        std::optional<QSet<int>> lines;
        if (!wholePass) {
            lines.emplace();
            for (int i = 0; i < view->textStorage().paragraphCount(); ++i)
                lines->insert(i);
        }
        RestylePipeline::restyle(*view, inputs, lines);
        return view;
    };
    const auto whole = styled(true);
    const auto alone = styled(false);
    const TextStorage& got = whole->textStorage();
    const TextStorage& want = alone->textStorage();
    ASSERT_EQ(got.paragraphCount(), want.paragraphCount());
    for (int i = 0; i < got.paragraphCount(); ++i) {
        const TextRange line = got.paragraphFullRange(i);
        for (int at = line.location; at < line.end(); ++at)
            ASSERT_TRUE(got.attributes(at) == want.attributes(at))
                << "line " << i << " \"" << got.paragraphText(i).toString().toStdString() << "\" at "
                << at - line.location;
    }
}
