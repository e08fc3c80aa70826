#include "editor/markdown/RestylePipeline.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/MarkdownTextView.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* after; // the edit goes after the first occurrence of this text
    int remove; // characters removed there
    const char16_t* insert;
    int restyled; // lines the pass rewrote; -1 for every line
    bool chromeRebuilt = false;
    // Whether the same-line test let the edit through (the restyler may still restyle everything).
    std::optional<bool> sameLine;
};

} // namespace

// An edit restyles only its line (and the lines whose active state changed) when it stays inside one line
// that no neighbour or structure depends on; an edit that changes a line's block restyles the lines whose
// styling reads it, and the rest restyles every line.
TEST(SameLineDirtyLines, WhichEditsStayOnTheirLine)
{
    const Case cases[] = {
        {"letter in a paragraph", u"first\nplain words here\nlast", u"plain ", 0, u"x", 1},
        // The line, the next one, and the blank line above, whose rhythm reads the line below it.
        {"first character of an empty line between empty lines", u"a\n\n\n\nb", u"a\n\n", 0, u"x", 3, true},
        // The line, the blank lines beside it and the line below them, whose rhythm reads it.
        {"a list marker as that first character", u"a\n\n\n\nb", u"a\n\n", 0, u"-", 4, false, false},
        {"the only character of a line between lines deleted", u"a\nx\nb", u"a\nx", 1, u"", -1},
        {"a paste with a line feed", u"first\nplain words\nlast", u"plain", 0, u" one\ntwo", -1},
        // The fence's lines and the line after it; the line above reads none of them.
        {"inside a fenced code block", u"a\n```\ncode here\n```\nb", u"code", 0, u"x", 4, false, false},
        {"in a quote line", u"a\n> quoted words\nb", u"quoted", 0, u"x", -1},
        {"in a heading", u"a\n# Title words\nb", u"Title", 0, u"x", -1},
        {"in a line with a wikilink", u"a\nsee [[Plan]] here\nb", u"see", 0, u"x", -1},
        {"next to a quote", u"> quoted\nplain words\nb", u"plain", 0, u"x", -1},
        {"between a heading and a table", u"## Section\nplain words\n| a | b |\n|---|---|", u"plain", 0, u"x", 1},
        {"a pipe typed beside a table", u"plain words\n| a | b |\n|---|---|", u"plain", 0, u"|", -1, false, true},
        {"the line's kind changes", u"a\nplain words\nb", u"a\n", 0, u"- ", -1},
        {"in a task's label", u"a\n- [ ] buy milk\nb", u"buy", 0, u"x", 1},
    };
    for (const Case& c : cases) {
        MarkdownTextView editor;
        editor.resize(700, 400);
        editor.show();
        QApplication::processEvents();
        editor.setText(QString::fromUtf16(c.text));
        DropAwareTextView& view = editor.textView();
        const QString text = view.string();
        const int at = int(text.indexOf(QStringView(c.after))) + int(std::char_traits<char16_t>::length(c.after));
        ASSERT_GE(at, 0) << c.name;
        view.setSelectedRange(TextRange(at, 0));
        QApplication::processEvents();
        const int before = RestylePipeline::debugRestyledLineCount;
        view.insertText(QString::fromUtf16(c.insert), TextRange(at - c.remove, c.remove));
        const int restyled = RestylePipeline::debugRestyledLineCount - before;
        const int lines = view.textStorage().paragraphCount();
        EXPECT_EQ(restyled, c.restyled < 0 ? lines : c.restyled) << c.name;
        EXPECT_EQ(editor.coordinator().boundedChromeFullRebuild(), c.chromeRebuilt) << c.name;
        EXPECT_EQ(editor.coordinator().boundedPaintReuse().has_value(), c.sameLine.value_or(c.restyled >= 0))
            << c.name;
    }
}

// What a neighbour line must look like for a one-line restyle to leave stale concealment beside it.
TEST(SameLineDirtyLines, ConcealedMarkerNeighbours)
{
    const struct {
        const char16_t* text;
        int line; // the edited line
        bool expected;
    } cases[] = {
        {u"plain\nedited\nplain", 1, false},
        {u"> quote\nedited\nplain", 1, true},
        {u"plain\nedited\n| a | b |", 1, false}, // a table row styles from its table
        {u"plain\nedited\n```", 1, true},
        {u"# Heading\nedited\n## Heading", 1, false}, // headings never count
        {u"edited\n```", 0, true},
        {u"edited", 0, false},
        {u"<details>\nedited", 1, true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        int start = 0;
        for (int i = 0; i < c.line; ++i)
            start = int(text.indexOf(u'\n', start)) + 1;
        const qsizetype nl = text.indexOf(u'\n', start);
        const TextRange range = TextRange::fromBounds(start, nl < 0 ? int(text.size()) : int(nl) + 1);
        EXPECT_EQ(MarkdownTextView::Coordinator::hasConcealedMarkerNeighbour(text, range), c.expected)
            << text.toStdString();
    }
}
