#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/textview/tests/DelimiterPlaces.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::delimiterPlacesOnly;

namespace {

QString repeatedPiece(const char16_t* piece, int times)
{
    return QString::fromUtf16(piece).repeated(times);
}

// Notes of many short lines, one block shape a line, and a note that mixes the blocks.
const QString listFences = repeatedPiece(u"- ```\n", 24);
const QString listsAndBlanks = repeatedPiece(u"- a\n\n", 24);
const QString tabNested = repeatedPiece(u"- a\n\t- b\n\t\t- c\n\t\tlazy\n", 8);
const QString itemFences = repeatedPiece(u"+ a\n  ```\n", 16);
const QString quotedLinks = repeatedPiece(u"> [[x\n", 24);
const QString pipedLinks = repeatedPiece(u"| [[x |\n", 24);
// Items indented with spaces then a tab: their depth reads the items above them.
const QString spaceTabList = repeatedPiece(u"- a\n  - b\n  \t- c\n  \t- d\n  \t- e\n  \t- f\n- g\n", 4);
const QString fenced = repeatedPiece(u"words\n```\ncode\nmore\nstill\n\n\n\n\nend\n```\nafter\n\n", 6);
const QString highlighted
    = u"intro\n```js\nlet a = 1;\nconst b = \"s\";\n// a note\nreturn a;\nfunction f() { return 2; }\n```\nafter"_qs;
const QString headed = u"prose\n- item\n\n## Heading\nwords\n\n### Sub\nmore"_qs;
const QString tabled = u"intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter"_qs;
const QString tightTable = u"intro\n| a | b |\n|---|---|\n| 1 | 2 |\nafter words\nmore"_qs;
const QString mixed = u"# Title\nprose line\n- item\n- item two\n\n```\ncode\n\n```\nafter the fence\n\n> quote\n> more\n\n"
                      u"## Heading\ntext\n\t- tab item\n\t\t- deeper\n- last item\ntail words"_qs;

struct StructuralEdit {
    const char* name;
    const QString* note;
    const char16_t* after; // the edit goes after this text's `occurrence`th appearance; null: at the end
    int occurrence;
    int remove; // characters removed before that place
    const char16_t* insert;
};

int structuralEditPlace(const StructuralEdit& edit)
{
    if (!edit.after)
        return int(edit.note->size());
    const QStringView after(edit.after);
    qsizetype at = -1;
    for (int k = 0; k < edit.occurrence; ++k)
        at = edit.note->indexOf(after, at + 1);
    return at < 0 ? -1 : int(at + after.size());
}

struct ShapeEditor {
    MarkdownTextView view;
    explicit ShapeEditor(const QString& text)
    {
        view.resize(700, 400);
        view.show();
        QApplication::processEvents();
        view.setText(text);
        // A long note's lines below its first screens are styled in slices after the open.
        EXPECT_TRUE(test::waitFor([&] { return !restyler().hasDeferredStyling(); }, 10'000));
    }
    DropAwareTextView& text() { return view.textView(); }
    EditorCoordinator& restyler() { return view.coordinator().restyler(); }
};

// Everything a pass leaves for drawing, against an editor that styled the same text and caret from scratch:
// the runs, each line's attributes (its paragraph style among them), the paint records and the block chrome.
void expectAsFromScratch(ShapeEditor& edited, const std::string& label)
{
    ShapeEditor fresh(edited.text().string());
    fresh.text().setSelectedRange(edited.text().selectedRange());
    QApplication::processEvents();
    fresh.restyler().restyleAll();
    QApplication::processEvents();
    ASSERT_EQ(fresh.restyler().layoutManager().columnWidth(), edited.restyler().layoutManager().columnWidth());
    const TextStorage& got = edited.text().textStorage();
    const TextStorage& want = fresh.text().textStorage();
    ASSERT_EQ(got.paragraphCount(), want.paragraphCount()) << label;
    const auto& runs = edited.restyler().caches().concealment.finalOutputs;
    const auto& freshRuns = fresh.restyler().caches().concealment.finalOutputs;
    ASSERT_EQ(runs.lineCount(), freshRuns.lineCount()) << label;
    auto& records = edited.restyler().layoutManager().paintRecords();
    auto& freshRecords = fresh.restyler().layoutManager().paintRecords();
    ASSERT_EQ(records.lineCount(), freshRecords.lineCount()) << label;
    for (int i = 0; i < got.paragraphCount(); ++i) {
        const auto a = runs.line(i);
        const auto b = freshRuns.line(i);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << label << ": runs of line " << i;
        EXPECT_EQ(delimiterPlacesOnly(got.attributedSubstring(got.paragraphFullRange(i))),
            delimiterPlacesOnly(want.attributedSubstring(want.paragraphFullRange(i))))
            << label << ": attributes of line " << i << " \"" << got.paragraphText(i).toString().toStdString()
            << "\"";
        EXPECT_EQ(records.line(i), freshRecords.line(i)) << label << ": paint of line " << i;
    }
    EXPECT_EQ(edited.restyler().activeLines(), fresh.restyler().activeLines()) << label;
    const auto& chrome = edited.restyler().blockChromeGeometries();
    const auto& freshChrome = fresh.restyler().blockChromeGeometries();
    ASSERT_EQ(chrome.size(), freshChrome.size()) << label;
    // Blocks away from the view are measured only once a build's window reaches them, and the windows differ.
    for (size_t b = 0; b < chrome.size(); ++b)
        if (!chrome[b].frame.isNull() && !freshChrome[b].frame.isNull()) {
            EXPECT_TRUE(chrome[b] == freshChrome[b]) << label << ": chrome of block " << b;
        }
    EXPECT_EQ(edited.restyler().layoutManager().trailingBlankLead(), fresh.restyler().layoutManager().trailingBlankLead())
        << label;
}

} // namespace

// An edit that changes how lines parse (a list item turned prose, a fence opened or closed, a quote or table
// marker, a heading's marks, a blank line between items) styles the lines it reaches and no others: the result
// is what styling the whole text from scratch gives, after the edit and after it is taken back.
TEST(StructuralRestyle, AnEditThatChangesTheBlocksStylesAsFromScratch)
{
    const StructuralEdit edits[] = {
        {"a list item turned prose", &listsAndBlanks, u"\n\n", 10, 0, u"x"},
        {"a list marker's space taken", &listsAndBlanks, u"\n\n- ", 10, 1, u""},
        {"a blank line between items typed in", &listsAndBlanks, u"- a\n", 10, 0, u"x"},
        {"a list item emptied to a blank line", &listsAndBlanks, u"\n\n- a", 10, 3, u""},
        {"a fence's item turned prose", &listFences, u"\n-", 10, 0, u"x"},
        {"a fence marker broken", &listFences, u"\n- ``", 10, 0, u"x"},
        {"a nested item turned a lazy line", &tabNested, u"\n\t-", 4, 0, u"x"},
        {"a nested item's tab taken", &tabNested, u"lazy\n- a\n\t", 3, 1, u""},
        {"a deeper item's tab taken", &tabNested, u"b\n\t", 4, 1, u""},
        {"a lazy line's text", &tabNested, u"- c\n\t\t", 4, 0, u"x"},
        {"an item's fence broken", &itemFences, u"+ a\n ", 8, 0, u"x"},
        {"an item's fence unindented", &itemFences, u"+ a\n  ", 8, 2, u""},
        {"a quote marker turned text", &quotedLinks, u"\n>", 10, 0, u"x"},
        {"a quote marker taken", &quotedLinks, u"\n>", 10, 1, u""},
        {"a quoted link's text", &quotedLinks, u"\n> [[", 10, 0, u"x"},
        {"a piped row's link", &pipedLinks, u"\n| [", 10, 0, u"x"},
        {"a row's first pipe taken", &pipedLinks, u"\n|", 10, 1, u""},
        {"a parent item turned prose above items that read it", &spaceTabList, u"- a\n  -", 2, 0, u"x"},
        {"a parent item's indent taken", &spaceTabList, u"- a\n  ", 2, 2, u""},
        {"a list's root turned prose", &spaceTabList, u"- g\n", 1, 0, u"x"},
        {"a fence opened on prose", &fenced, u"after\n\n", 2, 0, u"```"},
        {"an opening fence broken", &fenced, u"words\n``", 3, 0, u"x"},
        {"a closing fence broken", &fenced, u"end\n``", 2, 1, u""},
        {"a fence closed early", &fenced, u"code\n", 2, 0, u"```"},
        {"a fence's language taken", &highlighted, u"```js", 1, 2, u""},
        {"a fence's language changed", &highlighted, u"```", 1, 0, u"x"},
        {"a fence opened in the mixed note", &mixed, u"# Title\n", 1, 0, u"```"},
        {"a fence's blank line closing it", &mixed, u"code\n", 1, 0, u"```"},
        {"a quote marker typed", &mixed, u"```\n", 2, 0, u"> "},
        {"a quote marker taken", &mixed, u"\n>", 1, 1, u""},
        {"a second quote line's marker taken", &mixed, u"quote\n>", 1, 1, u""},
        {"a list item two lines above a heading turned one", &headed, u"prose\n- ", 1, 2, u"# "},
        {"a heading above a blank line turned prose", &headed, u"\n##", 1, 2, u""},
        {"a table's first pipe taken", &tabled, u"\n|", 1, 1, u""},
        {"a table's separator broken", &tabled, u"|---", 1, 0, u"x"},
        {"a pipe typed above a table", &tabled, u"intro", 1, 0, u" |"},
        {"a pipe typed on the line right above a table", &tightTable, u"intro", 1, 0, u" |"},
        {"a line right under a table turned a row", &tightTable, u"| 1 | 2 |\n", 1, 0, u"| "},
        {"a table's last row turned prose", &tightTable, u"\n", 3, 0, u"x"},
        {"a heading marker typed", &mixed, u"## Heading\n", 1, 0, u"# "},
        {"a heading's marks taken", &mixed, u"\n##", 1, 2, u""},
        {"a tab item's tab taken", &mixed, u"text\n\t", 1, 1, u""},
        {"a deeper tab item's tab taken", &mixed, u"tab item\n\t", 1, 1, u""},
        {"a list marker typed on prose", &mixed, u"# Title\n", 1, 0, u"- "},
        {"a blank line between a list and a fence typed in", &mixed, u"- item two\n", 1, 0, u"x"},
        {"a blank line put between items", &listsAndBlanks, u"\n\n- a", 10, 0, u"\n"},
        {"a line feed taken between items", &listsAndBlanks, u"- a\n", 10, 1, u""},
        {"an item split in two", &tabNested, u"\n\t- b", 3, 0, u"\n\t- new"},
        {"a whole nested item deleted", &tabNested, u"\n\t- b\n", 4, 5, u""},
        {"a parent item split above items that read it", &spaceTabList, u"- a\n  - b", 2, 0, u"\n  - new"},
        {"lines pasted that open a fence", &mixed, u"prose line", 1, 0, u"\n```\nnew code"},
        {"a fence's first lines deleted", &fenced, u"words\n```\ncode\n", 2, 9, u""},
        {"a quote line split", &quotedLinks, u"\n> [[", 10, 0, u"\n> "},
        {"the first line", &listsAndBlanks, u"", 1, 0, u"x"},
        {"a line feed typed at the start", &listsAndBlanks, u"", 1, 0, u"\n"},
        {"a line feed typed at the end", &mixed, nullptr, 1, 0, u"\n"},
        {"the first line's marker", &tabNested, u"-", 1, 1, u""},
        {"the empty last line", &tabNested, nullptr, 1, 0, u"- x"},
        {"the last line turned a heading", &mixed, u"- last item\n", 1, 0, u"# "},
    };
    for (const StructuralEdit& edit : edits) {
        ShapeEditor editor(*edit.note);
        DropAwareTextView& view = editor.text();
        const int at = structuralEditPlace(edit);
        ASSERT_GE(at - edit.remove, 0) << edit.name;
        view.setSelectedRange(TextRange(at, 0));
        QApplication::processEvents();
        const QString removed = view.string().mid(at - edit.remove, edit.remove);
        view.insertText(QString::fromUtf16(edit.insert), TextRange(at - edit.remove, edit.remove));
        QApplication::processEvents();
        expectAsFromScratch(editor, std::string(edit.name) + ", done");
        const int inserted = int(std::char_traits<char16_t>::length(edit.insert));
        view.insertText(removed, TextRange(at - edit.remove, inserted));
        QApplication::processEvents();
        ASSERT_EQ(view.string(), *edit.note) << edit.name;
        expectAsFromScratch(editor, std::string(edit.name) + ", taken back");
    }
}

// A key that turns one item of a long list into prose, or a line feed that splits one, rewrites the few lines
// around it, not the note.
TEST(StructuralRestyle, AKeyInALongListRewritesOnlyTheLinesAroundIt)
{
    const struct {
        const char* name;
        int remove;
        const char16_t* insert;
    } keys[] = {
        {"an item turned prose", 0, u"x"},
        {"an item's marker deleted", 1, u""},
        {"a line feed", 0, u"\n"},
        {"a new item", 0, u"\n- b"},
    };
    for (const auto& key : keys) {
        ShapeEditor editor(repeatedPiece(u"- a\n\n", 400));
        DropAwareTextView& view = editor.text();
        const int at = 4 * 200 + key.remove;
        view.setSelectedRange(TextRange(at, 0));
        QApplication::processEvents();
        const int before = RestylePipeline::debugRestyledLineCount;
        view.insertText(QString::fromUtf16(key.insert), TextRange(at - key.remove, key.remove));
        EXPECT_LT(RestylePipeline::debugRestyledLineCount - before, 12) << key.name;
    }
}
