#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/text/UndoManager.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/textview/tests/DelimiterPlaces.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::delimiterPlacesOnly;

// Named apart: the folder's tests build as one unit, beside helpers of the same names.
namespace deferredstyling {
namespace {

// Notes long enough that an open leaves most of their lines for later: the shapes of many short lines, and
// notes mixing the blocks whose styling reads other lines (tables, callouts, folds, fences, nested lists).
QString repeated(const char16_t* piece, int chars)
{
    const QString p = QString::fromUtf16(piece);
    return u"# Title\n"_qs + p.repeated(std::max(1, chars / int(p.size())));
}

const QString mixedPiece = u"Some prose words here.\n\n| a | b |\n|---|---|\n| [[x]] | 2 |\n| longer cell text | 3 |\n\n"
                           u"> [!note] A callout\n> inside it\n\n<details><summary>Fold</summary>\n\nhidden line\n\n"
                           u"</details>\n\n```js\nlet a = 1;\n\n```\n- item\n\t- nested\n\t\t- [ ] task\n\t\t- [x] done\n"
                           u"1. one\n2. two\n\n## Heading\nwords *em* **strong**\n\n"_qs;

struct Note {
    const char* name;
    QString text;
};

std::vector<Note> notes()
{
    constexpr int chars = 30'000;
    return {
        {"lines - ```", repeated(u"- ```\n", chars)},
        {"lines - a, blank", repeated(u"- a\n\n", chars)},
        {"lines nested by tabs", repeated(u"- a\n\t- b\n\t\t- c\n\t\tlazy\n", chars)},
        {"lines + a, ```", repeated(u"+ a\n  ```\n", chars)},
        {"lines > [[x", repeated(u"> [[x\n", chars)},
        {"lines | [[x |", repeated(u"| [[x |\n", chars)},
        {"mixed blocks", u"# Title\n"_qs + mixedPiece.repeated(chars / int(mixedPiece.size()))},
        // A fence opened near the top and closed at the very end: every line between is code.
        {"one long fence", u"# Title\n```\n"_qs + QString(u"code line\n"_qs).repeated(3000) + u"```\nafter\n"_qs},
    };
}

struct Editor {
    MarkdownTextView view;
    Editor()
    {
        // The column stays one width: a scroll bar turning up would restyle the whole note for its new width.
        text().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(700, 400);
        view.show();
        QApplication::processEvents();
    }
    // Opened as the note page opens a note; the lines left for later wait until events are handled.
    void open(const QString& text) { view.setText(text); }
    DropAwareTextView& text() { return view.textView(); }
    EditorCoordinator& restyler() { return view.coordinator().restyler(); }
    bool waitUntilStyled()
    {
        return test::waitFor([&] { return !restyler().hasDeferredStyling(); }, 10'000);
    }
    // Paints, and the layout passes a paint leaves behind run: the scroll range and the heights settle.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            text().viewport()->repaint();
            QApplication::processEvents();
        }
    }
};

// The reference: the same text styled whole in one pass.
struct Whole : Editor {
    explicit Whole(const QString& text)
    {
        open(text);
        restyler().restyleAll();
        QApplication::processEvents();
    }
};

// A paragraph's layout measured from its own top: its height and each line's rects, characters and baseline.
void expectSameLayout(LayoutManager& got, LayoutManager& want, int paragraph, const std::string& label)
{
    const LayoutFragment a = got.layoutFragmentForParagraph(paragraph);
    const LayoutFragment b = want.layoutFragmentForParagraph(paragraph);
    EXPECT_DOUBLE_EQ(a.frame.height(), b.frame.height()) << label << ": height of line " << paragraph;
    ASSERT_EQ(a.lines.size(), b.lines.size()) << label << ": line fragments of line " << paragraph;
    for (size_t k = 0; k < a.lines.size(); ++k) {
        EXPECT_EQ(a.lines[k].rect.translated(0, -a.frame.top()), b.lines[k].rect.translated(0, -b.frame.top()))
            << label << ": fragment " << k << " of line " << paragraph;
        EXPECT_EQ(a.lines[k].usedRect.translated(0, -a.frame.top()), b.lines[k].usedRect.translated(0, -b.frame.top()))
            << label << ": used rect " << k << " of line " << paragraph;
        EXPECT_EQ(a.lines[k].range, b.lines[k].range) << label;
        EXPECT_DOUBLE_EQ(a.lines[k].baseline, b.lines[k].baseline) << label;
    }
}

// Lines 0 through `last`: attributes (the paragraph style among them), paint records and layout.
void expectSameLines(Editor& got, Editor& want, int last, const std::string& label, int layoutStride = 1)
{
    const TextStorage& a = got.text().textStorage();
    const TextStorage& b = want.text().textStorage();
    ASSERT_EQ(a.string(), b.string()) << label;
    ASSERT_EQ(a.paragraphCount(), b.paragraphCount()) << label;
    auto& recordsA = got.restyler().layoutManager().paintRecords();
    auto& recordsB = want.restyler().layoutManager().paintRecords();
    ASSERT_EQ(recordsA.lineCount(), recordsB.lineCount()) << label;
    int failures = 0;
    for (int i = 0; i <= std::min(last, a.paragraphCount() - 1) && failures < 5; ++i) {
        const bool same = delimiterPlacesOnly(a.attributedSubstring(a.paragraphFullRange(i)))
            == delimiterPlacesOnly(b.attributedSubstring(b.paragraphFullRange(i)));
        EXPECT_TRUE(same) << label << ": attributes of line " << i << " \""
                          << a.paragraphText(i).toString().toStdString() << "\"";
        EXPECT_EQ(recordsA.line(i), recordsB.line(i)) << label << ": paint of line " << i;
        failures += same ? 0 : 1;
        if (i % layoutStride == 0 || i == last)
            expectSameLayout(got.restyler().layoutManager(), want.restyler().layoutManager(), i, label);
    }
}

// Everything once no line waits: every line, the block chrome, the empty last line's rhythm.
// The heights of lines never laid out are estimates, kept through a restyle: only two views that measured the
// same lines (neither scrolled nor edited) have the same scroll range and chrome window.
void expectStyledWhole(
    Editor& got, Editor& want, const std::string& label, bool sameLinesMeasured = true, bool emptyLastLine = true)
{
    ASSERT_FALSE(got.restyler().hasDeferredStyling()) << label;
    got.settle();
    want.settle();
    if (sameLinesMeasured) {
        EXPECT_EQ(got.text().verticalScrollBar()->maximum(), want.text().verticalScrollBar()->maximum()) << label;
    }
    const TextStorage& storage = got.text().textStorage();
    const int last = storage.paragraphCount() - 1;
    expectSameLines(got, want, emptyLastLine || storage.paragraphContentRange(last).length > 0 ? last : last - 1,
        label, 7);
    const auto& chrome = got.restyler().blockChromeGeometries();
    const auto& wantChrome = want.restyler().blockChromeGeometries();
    ASSERT_EQ(chrome.size(), wantChrome.size()) << label;
    // Blocks outside a build's window (the lines in view and two screens each way) are not measured.
    for (size_t k = 0; k < chrome.size(); ++k)
        if (!chrome[k].frame.isNull() && !wantChrome[k].frame.isNull()) {
            EXPECT_TRUE(chrome[k] == wantChrome[k]) << label << ": chrome of block " << k;
        }
    // The table handles are kept for the grids in the build's window only.
    const auto& tables = got.restyler().tableChromeGeometries();
    const auto& wantTables = want.restyler().tableChromeGeometries();
    if (sameLinesMeasured) {
        ASSERT_EQ(tables.size(), wantTables.size()) << label;
        for (size_t k = 0; k < tables.size(); ++k)
            EXPECT_TRUE(tables[k] == wantTables[k]) << label << ": table chrome " << k;
    }
    EXPECT_EQ(got.restyler().layoutManager().trailingBlankLead(), want.restyler().layoutManager().trailingBlankLead())
        << label;
    EXPECT_EQ(got.restyler().activeLines(), want.restyler().activeLines()) << label;
}

int lineStart(const Editor& e, int line)
{
    return const_cast<Editor&>(e).text().textStorage().paragraphContentRange(line).location;
}

} // namespace

// An opened note styles the lines its first paint shows and leaves the rest to slices on the event loop; once
// they ran, every line, the chrome and the layout are as a pass over the whole note made them.
TEST(DeferredStyling, AnOpenedNoteStylesAsWholeOnceTheSlicesRan)
{
    for (const Note& note : notes()) {
        Editor lazy;
        lazy.open(note.text);
        ASSERT_TRUE(lazy.restyler().hasDeferredStyling()) << note.name << ": the open styled every line";
        Whole whole(note.text);
        ASSERT_TRUE(lazy.waitUntilStyled()) << note.name;
        expectStyledWhole(lazy, whole, note.name);
    }
}

// What reads a line far below the styled ones (scrolling to it, its caret) styles the lines up to it first: they
// and the caret's place on its line are as on the note styled whole. (Where a line lies on the page depends on
// which lines above it were measured and which estimated, so the two views' scroll positions are not compared.)
TEST(DeferredStyling, AReaderOfALineFarDownStylesUpToItFirst)
{
    struct Reader {
        const char* name;
        std::function<void(Editor&, int line)> read;
    };
    const Reader readers[] = {
        {"scrolled to", [](Editor& e, int line) { e.text().scrollRangeToVisible({lineStart(e, line) + 1, 0}); }},
        {"its caret placed", [](Editor& e, int line) { e.text().setSelectedRange({lineStart(e, line) + 1, 0}); }},
    };
    auto caretOnItsLine = [](Editor& e, int line) {
        LayoutManager& layout = e.text().layoutManager();
        const double top = layout.paragraphTop(line) + e.text().textContainerOrigin().y();
        return e.text().caretRect(lineStart(e, line) + 1, Affinity::downstream).translated(0, -top);
    };
    for (const Note& note : notes())
        for (const Reader& reader : readers) {
            const std::string label = std::string(note.name) + ", " + reader.name;
            Whole whole(note.text);
            const int far = whole.text().textStorage().paragraphCount() * 2 / 3;
            Editor lazy;
            lazy.open(note.text);
            ASSERT_TRUE(lazy.restyler().hasDeferredStyling()) << label;
            reader.read(lazy, far);
            ASSERT_TRUE(lazy.restyler().hasDeferredStyling()) << label << ": the read styled every line";
            reader.read(whole, far);
            lazy.settle();
            whole.settle();
            EXPECT_EQ(caretOnItsLine(lazy, far), caretOnItsLine(whole, far)) << label;
            expectSameLines(lazy, whole, far + 1, label, 97);
            ASSERT_TRUE(lazy.waitUntilStyled()) << label;
            expectStyledWhole(lazy, whole, label, false);
        }
}

// An edit made while lines still wait (near the top, far below, and a line break) and its undo style as the same
// text styled from scratch.
TEST(DeferredStyling, AnEditWhileLinesWaitAndItsUndoStyleAsFromScratch)
{
    struct Edit {
        const char* name;
        int line; // from the note's end when negative
        const char16_t* text;
    };
    const Edit edits[] = {
        {"a word typed on a shown line", 2, u"x"},
        {"a word typed far below", -40, u"x"},
        {"a line broken far below", -40, u"\n"},
        {"a fence opened far below", -40, u"\n```\n"},
    };
    for (const Note& note : notes())
        for (const Edit& edit : edits) {
            const std::string label = std::string(note.name) + ", " + edit.name;
            Editor lazy;
            lazy.open(note.text);
            ASSERT_TRUE(lazy.restyler().hasDeferredStyling()) << label;
            const int count = lazy.text().textStorage().paragraphCount();
            const int line = edit.line >= 0 ? edit.line : count + edit.line;
            const TextRange at(lineStart(lazy, line) + 1, 0);
            lazy.text().setSelectedRange(at);
            lazy.text().insertText(QString::fromUtf16(edit.text), at);
            QApplication::processEvents();
            ASSERT_NE(lazy.text().string(), note.text) << label;
            {
                Whole whole(lazy.text().string());
                whole.text().setSelectedRange(lazy.text().selectedRange());
                QApplication::processEvents();
                ASSERT_TRUE(lazy.waitUntilStyled()) << label;
                expectStyledWhole(lazy, whole, label, false);
            }
            lazy.text().undoManager().undo();
            QApplication::processEvents();
            ASSERT_EQ(lazy.text().string(), note.text) << label << ", undone";
            Whole whole(note.text);
            whole.text().setSelectedRange(lazy.text().selectedRange());
            QApplication::processEvents();
            ASSERT_TRUE(lazy.waitUntilStyled()) << label;
            // The empty last line after an undone fence keeps the code block's rhythm, as it does without deferral.
            expectStyledWhole(lazy, whole, label + ", undone", false, false);
        }
}

// A note opened while the last one's lines still wait, even one of the same length and line count, styles as its
// own text: nothing of the last note's styling lands on it.
TEST(DeferredStyling, ANoteOpenedWhileTheLastOneWaitsStylesAsItsOwn)
{
    const QString first = repeated(u"- a\n\n", 30'000);
    const QString sameShape = repeated(u"> b\n\n", 30'000);
    const QString longer = repeated(u"1. a\n", 40'000);
    for (const QString* next : {&sameShape, &longer}) {
        Editor lazy;
        lazy.open(first);
        ASSERT_TRUE(lazy.restyler().hasDeferredStyling());
        lazy.open(*next);
        Whole whole(*next);
        ASSERT_TRUE(lazy.waitUntilStyled());
        // Lines never laid out are estimated from the attributes the first note left for typing: the scroll
        // range is not the same one's.
        expectStyledWhole(lazy, whole, next == &sameShape ? "same shape" : "longer", false);
    }
}

} // namespace deferredstyling
