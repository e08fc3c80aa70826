// Nested lists in both editors: where the marks of items indented with tabs or with spaces are drawn, which item a
// click on a box ticks, and how Enter continues an indented item.
#include "editor/textview2/MarkdownTextView2.h"

#include "editor/markdown/ChromeGeometry.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/LayoutManager.h"
#include "editor/textview/MarkdownTextView.h"
#include "markdown/ListMarkers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString tabbed = QStringLiteral("- Marketing plan\n\t- Landing page\n\t\t- [ ] Draft the copy\n\t\t- [x] Pick the photo\n\nend");
const QString spaced = QStringLiteral("- Marketing plan\n  - Landing page\n    - [ ] Draft the copy\n    - [x] Pick the photo\n\nend");
const char* const words[] = {"Marketing", "Landing", "Draft", "Pick"};

// One of the two editors with a note open, the caret on its last line.
struct OpenNote {
    std::unique_ptr<MarkdownTextView> classic;
    std::unique_ptr<MarkdownTextView2> second;
    OpenNote(bool useSecond, const QString& text)
    {
        if (useSecond)
            second = std::make_unique<MarkdownTextView2>();
        else
            classic = std::make_unique<MarkdownTextView>();
        QWidget& widget = second ? static_cast<QWidget&>(*second) : *classic;
        widget.resize(900, 600);
        widget.show();
        if (second)
            second->setText(text);
        else
            classic->setText(text);
        settle(int(text.size()));
    }
    TextView& view() { return second ? static_cast<TextView&>(second->textView()) : classic->textView(); }
    void settle(int caret)
    {
        view().setSelectedRange(TextRange(caret, 0));
        QApplication::processEvents();
        view().flushPendingLayout();
    }
    // The x of the glyph at a character, in view coordinates.
    qreal glyphX(int index)
    {
        LayoutManager& layout = view().layoutManager();
        return view().textContainerOrigin().x() + layout.lineFragmentRectForGlyphAtIndex(index).left()
            + layout.locationForGlyphAtIndex(index).x();
    }
    // Each item's bullet, box or number as painted, in view coordinates, in line order.
    std::vector<QRectF> marks()
    {
        std::vector<QRectF> out;
        if (second) {
            for (const auto& mark : MarkdownTextView2Chrome::visibleListMarks(second->textView()))
                out.push_back(mark.box);
            return out;
        }
        auto& layout = dynamic_cast<MarkdownGlyphLayoutManager&>(view().layoutManager());
        for (const ChromeShape& shape :
            ChromeGeometry::shapes(layout, layout.paintRecords(), 0, view().textStorage().paragraphCount()))
            if (shape.kind == ChromeShape::Kind::bullet || shape.kind == ChromeShape::Kind::checkbox
                || shape.kind == ChromeShape::Kind::checkedBox || shape.kind == ChromeShape::Kind::orderedMarker)
                out.push_back(shape.rect.translated(view().textContainerOrigin()));
        return out;
    }
    void click(QPointF viewPoint)
    {
        QWidget* target = view().viewport();
        const QPointF at = view().widgetPoint(viewPoint);
        QMouseEvent press(
            QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(
            QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }
    void pressReturn()
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&view(), &event);
        QApplication::processEvents();
        view().flushPendingLayout();
    }
};

struct Drawn {
    std::vector<QRectF> marks;
    std::vector<qreal> letters; // each item's first letter
};

Drawn drawn(OpenNote& note, const QString& text)
{
    Drawn out {note.marks(), {}};
    for (const char* word : words)
        out.letters.push_back(note.glyphX(int(text.indexOf(QLatin1String(word)))));
    return out;
}

} // namespace

// A list indented with tabs is drawn as the same list indented with two spaces a level, in both editors: every
// bullet and box in its item's marker column, left of the item's first letter, each child's text right of its
// parent's.
TEST(ListIndent, TabIndentedItemsAreDrawnAsTheirSpacedTwins)
{
    const double column = MarkdownEditorStyle::listMarkerColumnWidth(FontSpec::system(16));
    for (const bool useSecond : {false, true}) {
        const char* const editor = useSecond ? "second view" : "main view";
        std::vector<Drawn> both;
        for (const QString& text : {tabbed, spaced}) {
            SCOPED_TRACE(std::string(editor) + (text == tabbed ? ", tabs" : ", spaces"));
            OpenNote note(useSecond, text);
            const Drawn d = drawn(note, text);
            ASSERT_EQ(d.marks.size(), 4u);
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_LE(d.marks[i].right(), d.letters[i] + 0.5) << words[i] << "'s mark overlaps its first letter";
                EXPECT_GE(d.marks[i].left(), d.letters[i] - column - 0.5) << words[i] << "'s mark is out of its column";
            }
            EXPECT_GT(d.letters[1], d.letters[0] + column / 2) << "Landing is not right of Marketing";
            EXPECT_GT(d.letters[2], d.letters[1] + column / 2) << "Draft is not right of Landing";
            EXPECT_NEAR(d.letters[3], d.letters[2], 0.5) << "the two tasks are not aligned";
            both.push_back(d);
        }
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(editor) + ", " + words[i]);
            EXPECT_NEAR(both[0].letters[i], both[1].letters[i], 0.5) << "the tabbed text stands apart from the spaced";
            EXPECT_NEAR(both[0].marks[i].left(), both[1].marks[i].left(), 0.5) << "the tabbed mark stands apart";
        }
    }
}

// Items indented with spaces and tabs mixed are drawn at the depth the shared page nests them, as their twins
// written with two spaces a level are, in both editors.
TEST(ListIndent, MixedIndentsAreDrawnAtTheSharedPagesNesting)
{
    struct Row {
        const char* text;
        std::vector<int> depths; // as the shared page nests the items (its list tests read the same texts)
    };
    const Row rows[] = {
        {"- Alpha\n  \t- Bravo\n  \t- Charlie\n- Delta", {0, 1, 1, 0}}, // spaces then a tab
        {"- Alpha\n\t- Bravo\n\t  - Charlie\n  \t  - Delta", {0, 1, 2, 2}}, // a tab then spaces
        {"- Alpha\n \t- Bravo\n   \t- [ ] Charlie\n\t \t- [x] Delta", {0, 1, 1, 2}},
        // In a list indented with two spaces a level the same tab reaches one level further.
        {"- Alpha\n  - Bravo\n  \t- Charlie\n \t- Delta", {0, 1, 2, 2}},
        {"1. Alpha\n  \t- Bravo\n   1. Charlie\n   \t- Delta", {0, 1, 1, 1}},
    };
    const QStringList names {u"Alpha"_qs, u"Bravo"_qs, u"Charlie"_qs, u"Delta"_qs};
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        const QStringList lines = text.split(u'\n');
        const QStringList firstWords = names.first(lines.size());
        QStringList twinLines;
        // Lines without a tab stand as they are.
        for (qsizetype i = 0; i < lines.size(); ++i)
            twinLines << (lines[i].contains(u'\t') ? QString(2 * row.depths[size_t(i)], u' ') + lines[i].trimmed()
                                                     : lines[i]);
        const QString twin = twinLines.join(u'\n');
        for (const bool useSecond : {false, true}) {
            SCOPED_TRACE(std::string(useSecond ? "second view, " : "main view, ") + row.text);
            OpenNote mixed(useSecond, text);
            OpenNote spaced(useSecond, twin);
            const std::vector<QRectF> marks = mixed.marks();
            const std::vector<QRectF> twinMarks = spaced.marks();
            ASSERT_EQ(marks.size(), size_t(lines.size()));
            ASSERT_EQ(twinMarks.size(), marks.size());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString& word = firstWords[i];
                const qreal letter = mixed.glyphX(int(text.indexOf(word)));
                EXPECT_NEAR(letter, spaced.glyphX(int(twin.indexOf(word))), 0.5) << word.toStdString() << "'s text";
                EXPECT_NEAR(marks[size_t(i)].left(), twinMarks[size_t(i)].left(), 0.5) << word.toStdString() << "'s mark";
                EXPECT_LE(marks[size_t(i)].right(), letter + 0.5) << word.toStdString() << "'s mark overlaps it";
            }
        }
    }
}

// A click on a tab-indented item's drawn box ticks that item and no other; Enter at its end continues it with the
// same leading whitespace, and the new open box stands where its sibling's stood open. Tabs alone, and spaces and
// tabs mixed.
TEST(ListIndent, ATabIndentedBoxTicksItsOwnItemAndEnterKeepsItsTabs)
{
    const QString mixed
        = QStringLiteral("- Marketing plan\n  \t- Landing page\n  \t\t- [ ] Draft the copy\n\t  \t- [x] Pick the photo\n\nend");
    for (const auto& [text, lead] : {std::pair {tabbed, u"\t\t"_qs}, std::pair {mixed, u"  \t\t"_qs}}) {
        for (const bool useSecond : {false, true}) {
            SCOPED_TRACE(std::string(useSecond ? "second view, " : "main view, ") + (text == tabbed ? "tabs" : "mixed"));
            OpenNote note(useSecond, text);
            const std::vector<QRectF> marks = note.marks();
            ASSERT_EQ(marks.size(), 4u);
            note.click(marks[2].center());
            QString expected = text;
            expected.replace(QStringLiteral("[ ] Draft"), QStringLiteral("[x] Draft"));
            EXPECT_EQ(note.view().string().toStdString(), expected.toStdString());

            const int end = int(expected.indexOf(QStringLiteral("the copy")) + 8);
            note.settle(end);
            note.pressReturn();
            expected.insert(end, u"\n"_qs + lead + u"- [ ] "_qs);
            EXPECT_EQ(note.view().string().toStdString(), expected.toStdString());
            note.settle(int(expected.size()));
            const std::vector<QRectF> after = note.marks();
            ASSERT_EQ(after.size(), 5u);
            EXPECT_NEAR(after[3].left(), marks[2].left(), 0.5) << "the continued item's box is out of line";
        }
    }
}
