#include "editor/textview/MarkdownTextView.h"

#include "editor/blocks/BlockMove.h"
#include "editor/text/UndoManager.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &event);
    QApplication::processEvents();
}

// The caret is written into a case's text as "|" and the selection as "[...]".
struct Marked {
    QString text;
    TextRange selection;
};

Marked unmark(QString marked)
{
    const qsizetype bar = marked.indexOf(u'|');
    if (bar >= 0) {
        marked.remove(bar, 1);
        return {marked, TextRange(int(bar), 0)};
    }
    const qsizetype open = marked.indexOf(u'[');
    const qsizetype close = marked.indexOf(u']');
    marked.remove(close, 1);
    marked.remove(open, 1);
    return {marked, TextRange(int(open), int(close - open - 1))};
}

QString marked(const DropAwareTextView& view)
{
    QString text = view.string();
    const TextRange sel = view.selectedRange();
    if (sel.isEmpty())
        return text.insert(sel.location, u'|');
    return text.insert(sel.end(), u']').insert(sel.location, u'[');
}

struct EditorWiring : ::testing::Test {
    MarkdownTextView editor;
    DropAwareTextView& view = editor.textView();
    void SetUp() override
    {
        editor.resize(700, 500);
        editor.show();
        QApplication::processEvents();
    }
    void load(const QString& markedText)
    {
        const Marked m = unmark(markedText);
        editor.setText(m.text);
        view.setSelectedRange(m.selection);
    }
};

const QString detailsOpen = u"<details>\n<summary>"_qs;
const QString summaryClose = u"</summary>\n"_qs;

} // namespace

// Return anywhere on a toggle's title row leaves the "<summary>" markup whole and goes into the body.
TEST_F(EditorWiring, ReturnOnAToggleTitleGoesIntoTheBody)
{
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    const Case cases[] {
        {"fresh toggle: to its landing line, text unchanged", detailsOpen + u"Pl|an"_qs + summaryClose + u"\n\n</details>"_qs,
            detailsOpen + u"Plan"_qs + summaryClose + u"\n|\n</details>"_qs},
        {"body with text: a new first body line", detailsOpen + u"|Plan"_qs + summaryClose + u"body\n</details>"_qs,
            detailsOpen + u"Plan"_qs + summaryClose + u"|\nbody\n</details>"_qs},
        {"empty body: a separator and a landing line", detailsOpen + u"Plan|"_qs + summaryClose + u"</details>"_qs,
            detailsOpen + u"Plan"_qs + summaryClose + u"\n|\n</details>"_qs},
    };
    for (const Case& c : cases) {
        load(c.before);
        press(view, Qt::Key_Return);
        EXPECT_EQ(marked(view), c.after) << c.name;
        EXPECT_EQ(view.lastConsumedBy(), u"applyToggleTitleEnter"_qs) << c.name;
    }
}

// Several pasted lines at a list item or in a callout stay in that block; elsewhere they go in as whole blocks above
// the caret's block, and a single line is an ordinary paste.
TEST_F(EditorWiring, PastedLinesFollowTheCaretsBlock)
{
    struct Case {
        const char* name;
        QString before;
        QString clipboard;
        QString after;
    };
    const Case cases[] {
        {"bullet", u"- one|\nnext"_qs, u"x\ny"_qs, u"- onex\n- y|\nnext"_qs},
        {"ordered with ')' counts on", u"  3) a|"_qs, u"b\nc\nd"_qs, u"  3) ab\n  4) c\n  5) d|"_qs},
        {"ticked task gives open tasks", u"- [x] done|"_qs, u"\nmore"_qs, u"- [x] done\n- [ ] more|"_qs},
        {"callout body", u"> [!note] Head\n> body|"_qs, u"x\ny"_qs, u"> [!note] Head\n> bodyx\n> y|"_qs},
        {"paragraph: whole lines above it", u"hello |world"_qs, u"x\ny"_qs, u"x\ny\n|hello world"_qs},
        {"single line at a list item", u"- one|"_qs, u"x"_qs, u"- onex|"_qs},
    };
    for (const Case& c : cases) {
        load(c.before);
        QGuiApplication::clipboard()->setText(c.clipboard);
        view.paste();
        EXPECT_EQ(marked(view), c.after) << c.name;
        view.undo();
        EXPECT_EQ(view.string(), unmark(c.before).text) << c.name << ": one undo step";
    }
}

TEST_F(EditorWiring, PasteOverAToggleTitleSelectionOrAURLOverWords)
{
    // Copied blocks go in above the caret's block even with nothing but one line on the clipboard.
    load(u"first\nsec|ond"_qs);
    auto* data = new QMimeData;
    data->setText(u"- block"_qs);
    data->setData(BlockClipboard::blocksType(), "- block");
    QGuiApplication::clipboard()->setMimeData(data);
    view.paste();
    EXPECT_EQ(marked(view), u"first\n- block\n|second"_qs);

    // A web address over selected words makes them a link.
    load(u"see [the docs] here"_qs);
    QGuiApplication::clipboard()->setText(u"https://example.com/a"_qs);
    view.paste();
    EXPECT_EQ(view.string(), u"see [the docs](https://example.com/a) here"_qs);

    // A selection reaching into the title's hidden markup is clamped into the title before the paste.
    const QString toggle = detailsOpen + u"Plan"_qs + summaryClose + u"body\n</details>"_qs;
    editor.setText(toggle);
    const int title = int(toggle.indexOf(u"Plan"));
    view.setSelectedRange(TextRange(title + 2, 10)); // "an</summar"
    QGuiApplication::clipboard()->setText(u"X"_qs);
    view.paste();
    EXPECT_EQ(view.string(), detailsOpen + u"PlX"_qs + summaryClose + u"body\n</details>"_qs);
}

// Ctrl+Alt with a digit converts the caret's or the selection's lines; on a toggle's title a heading unwraps it.
TEST_F(EditorWiring, CtrlAltDigitConvertsTheBlock)
{
    struct Case {
        const char* name;
        int key;
        QString before;
        QString after;
    };
    const Case cases[] {
        {"1: heading", Qt::Key_1, u"hel|lo"_qs, u"# hello|"_qs},
        {"0: back to text", Qt::Key_0, u"## hel|lo"_qs, u"hello|"_qs},
        {"4: to-dos over a selection", Qt::Key_4, u"[a\nb]"_qs, u"- [ ] a|\n- [ ] b"_qs},
        {"8: code puts the caret inside the fence", Qt::Key_8, u"x|"_qs, u"```\nx|\n```"_qs},
        {"2 on a toggle title unwraps it", Qt::Key_2, detailsOpen + u"Pl|an"_qs + summaryClose + u"body\n</details>"_qs,
            u"## Plan|\nbody"_qs},
    };
    for (const Case& c : cases) {
        load(c.before);
        press(view, c.key, Qt::ControlModifier | Qt::AltModifier, QString(QChar(u'0' + (c.key - Qt::Key_0))));
        EXPECT_EQ(marked(view), c.after) << c.name;
    }
}
