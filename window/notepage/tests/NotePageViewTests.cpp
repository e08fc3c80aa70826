#include "design/Pal.h"
#include "editor/text/LayoutManager.h"
#include "graph/WikilinkTarget.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "testing/ColorContrast.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/notes/NoteOpeningPane.h"
#include "vault/tests/VaultFixture.h"
#include "window/composer/views/NoteFooterCaptionView.h"
#include "window/composer/views/NoteTitleHeaderView.h"
#include "window/notechrome/NoteColumnGeometry.h"
#include "window/notechrome/views/NoteEditorWikilinks.h"
#include "window/notepage/tests/VirtualClock.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePageHost.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notereader/views/NoteReaderRows.h"
#include "window/notereader/views/NoteReaderView.h"
#include "window/notetools/views/NoteRightPanelHost.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::contrast;

namespace {

struct FindFixture {
    test::VirtualClock clock;
    bool editorLayout = false;
    QString draft = "# Plan\nCafé at noon\n<details>\n<summary>More</summary>\ncafe again\n</details>\nend";
    QList<QString> readerBlocks {"Plan", "Café at noon", "the cafe", "CAFE"};
    int changes = 0;
    int focus = 0;
    NoteFindController find {clock,
        {[this] { return editorLayout; }, [this] { return draft; }, [this] { return readerBlocks; },
            [this] { ++changes; }, [this] { ++focus; }}};
};

} // namespace

TEST(NoteFindController, TypedQueriesAreSearchedOnceAfterThePause)
{
    FindFixture f;
    f.find.open();
    EXPECT_TRUE(f.find.shown());
    EXPECT_EQ(f.focus, 1);
    const int before = f.find.passes();
    for (const char* q : {"c", "ca", "caf", "cafe"}) {
        f.find.typed(QString::fromUtf8(q));
        f.clock.advance(100);
    }
    EXPECT_EQ(f.find.passes(), before);
    f.clock.advance(20);
    EXPECT_EQ(f.find.passes(), before + 1);
    // Case and accents are folded: three matches, the first current.
    EXPECT_EQ(f.find.counter(), (std::pair {1, 3}));
    f.find.advance();
    f.find.advance();
    EXPECT_EQ(f.find.counter(), (std::pair {3, 3}));
    f.find.advance();
    EXPECT_EQ(f.find.counter(), (std::pair {1, 3}));
    f.find.retreat();
    EXPECT_EQ(f.find.counter(), (std::pair {3, 3}));
    // Clearing applies at once; spaces find nothing.
    f.find.typed("   ");
    EXPECT_EQ(f.find.counter(), (std::pair {0, 0}));
    EXPECT_EQ(f.clock.pending(), 0u);
}

TEST(NoteFindController, EditorLayoutMapsRangesAndOpensFoldsAroundTheMatch)
{
    FindFixture f;
    f.editorLayout = true;
    f.find.open();
    f.find.typed("cafe");
    f.clock.advance(120);
    ASSERT_EQ(f.find.counter(), (std::pair {1, 2}));
    ASSERT_EQ(f.find.editorRanges().size(), 2u);
    EXPECT_EQ(f.find.editorRanges()[0].location, 7); // after "# Plan\n"
    EXPECT_EQ(f.find.editorRanges()[0].length, 4);
    const int reveal = f.find.revealToken();
    f.find.advance(); // into the toggle: it is asked to open
    EXPECT_EQ(f.find.foldExpand().toggleOrdinals, QSet<int> {0});
    EXPECT_GT(f.find.revealToken(), reveal);
    // Typing in the editor re-maps after the pause without revealing again.
    const int revealBefore = f.find.revealToken();
    f.draft.prepend("New first line\n");
    f.find.draftEdited();
    EXPECT_EQ(f.find.editorRanges()[0].location, 7);
    f.clock.advance(120);
    EXPECT_EQ(f.find.editorRanges()[0].location, 22);
    EXPECT_EQ(f.find.revealToken(), revealBefore);
    EXPECT_EQ(f.find.editorHighlight().ranges.size(), 2u);
    // Back to the reader: the matches are over the reader's blocks; the editor shows none.
    f.editorLayout = false;
    f.find.layoutChanged();
    EXPECT_EQ(f.find.counter().second, 3);
    EXPECT_TRUE(f.find.editorHighlight().ranges.empty());
}

TEST(NoteFindController, ASeedOpensFindWithTheSearchOnceTheBodyArrives)
{
    FindFixture f;
    f.find.bodyChanged(); // nothing to do: no seed, no query
    EXPECT_FALSE(f.find.shown());
    f.find.setPendingSeed(QString("noon"));
    EXPECT_FALSE(f.find.shown());
    f.find.bodyChanged();
    EXPECT_TRUE(f.find.shown());
    EXPECT_EQ(f.find.query(), "noon");
    EXPECT_EQ(f.find.counter(), (std::pair {1, 1}));
    EXPECT_FALSE(f.find.pendingSeed());
    // A selection change without a search query closes find and clears it.
    f.find.setPendingSeed(std::nullopt);
    EXPECT_FALSE(f.find.shown());
    EXPECT_TRUE(f.find.query().isEmpty());
}

namespace {

// The find marks in an editor's layout, span by span.
struct Mark {
    TextRange range;
    QString background;
    QString foreground;
    bool operator==(const Mark&) const = default;
    friend void PrintTo(const Mark& m, std::ostream* os)
    {
        *os << m.range.location << "+" << m.range.length << " " << m.background.toStdString() << "/"
            << m.foreground.toStdString();
    }
};
std::vector<Mark> marksOf(MarkdownTextView& editor)
{
    LayoutManager& layout = editor.textView().layoutManager();
    const int length = editor.textView().textStorage().length();
    const auto name = [](const std::optional<QColor>& c) { return c ? c->name(QColor::HexArgb) : QString(); };
    std::vector<Mark> out;
    for (int i = 0; i < length;) {
        TextRange range;
        const TextAttributes a = layout.temporaryAttributes(i, &range);
        if (!a.isEmpty())
            out.push_back({range, name(a.backgroundColor()), name(a.foregroundColor())});
        i = std::max(i + 1, range.end());
    }
    return out;
}

// The note page's find wired to an editor, as the page does it.
struct EditorFind {
    test::VirtualClock clock;
    MarkdownTextView editor;
    bool everyMark = false; // every match's mark set afresh on each change, as the editor's shortcuts must match
    NoteFindController find {clock,
        {[] { return true; }, [this] { return editor.text(); }, [] { return QList<QString>(); },
            [this] {
                if (everyMark)
                    find.editorHighlight().applyMarks(editor.textView(), ColorScheme::light);
                else
                    editor.setFindHighlight(find.editorHighlight());
            },
            {}}};
};

} // namespace

TEST(NoteFindController, EditsInTheEditorFindAndMarkAsAFindFromScratch)
{
    // Each key finds again only around the edit and sets only the marks that changed; after every edit the
    // matches, their places, the counter and the marks are those of a find made afresh on the new text.
    const QString longLine = u"long: "_qs + u"ab "_qs.repeated(150) + u"tail ab"_qs;
    EditorFind live;
    live.editor.resize(700, 400);
    live.editor.setText(u"# Title\nab ab xab\n"_qs + longLine + u"\nlast ab line"_qs);
    live.find.refine(u"AB"_qs);
    live.find.advance();
    live.find.advance(); // the current match away from the first, where an edit resets it
    struct Edit {
        const char* name;
        QString near; // the edit is at the first place of this text from `from`
        int from;
        int skip; // characters past that place
        int remove;
        QString insert;
    };
    const Edit edits[] = {
        {"insert between matches", u"ab ab ab"_qs, 40, 2, 0, u"x"_qs},
        {"delete inside a match breaks it", u"ab ab ab"_qs, 120, 3, 1, {}},
        {"insert that makes a match", u" b "_qs, 0, 1, 0, u"a"_qs},
        {"insert at a match's end joins a new one to it", u"ab ab"_qs, 200, 2, 0, u"ab"_qs},
        {"insert at a match's start", u"ab ab"_qs, 300, 0, 0, u"z"_qs},
        {"delete what stands between two matches", u"ab ab ab"_qs, 100, 2, 1, {}},
        {"delete a match's first character", u"ab ab"_qs, 350, 0, 1, {}},
        {"edit on another line", u"xab"_qs, 0, 0, 1, u"AB"_qs},
        {"an accent after a match", u"tail ab"_qs, 0, 7, 0, u"\u0301"_qs},
        {"an emoji inside the long line", u"ab ab"_qs, 250, 2, 1, u"\U0001F44D\U0001F3FD"_qs},
        {"replace across matches", u"ab ab ab"_qs, 60, 1, 5, u"b a"_qs},
        {"a line break splits the long line", u"ab ab"_qs, 400, 2, 1, u"\n"_qs},
        {"joining two lines", u"\n"_qs, 10, 0, 1, {}},
        {"the last match removed", u"last ab"_qs, 0, 5, 2, {}},
        {"insert at the very start", u"#"_qs, 0, 0, 0, u"ab"_qs},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        const QString before = live.editor.text();
        const int at = int(before.indexOf(e.near, e.from));
        ASSERT_GE(at, 0);
        live.editor.textView().applyEdit(TextRange(at + e.skip, e.remove), e.insert);
        live.find.draftEdited();
        live.clock.advance(NoteFindController::debounceMs);
        const QString text = live.editor.text();
        ASSERT_NE(text, before);

        EditorFind fresh;
        fresh.editor.resize(700, 400);
        fresh.editor.setText(text);
        fresh.find.refine(u"AB"_qs);
        EXPECT_EQ(live.find.model().matches(), fresh.find.model().matches());
        EXPECT_EQ(live.find.editorRanges(), fresh.find.editorRanges());
        EXPECT_EQ(live.find.counter(), fresh.find.counter());
        EXPECT_EQ(marksOf(live.editor), marksOf(fresh.editor));
    }
    // Stepping after the edits moves the full mark as it would have without them.
    live.find.advance();
    EditorFind fresh;
    fresh.editor.resize(700, 400);
    fresh.editor.setText(live.editor.text());
    fresh.find.refine(u"AB"_qs);
    fresh.find.advance();
    EXPECT_EQ(marksOf(live.editor), marksOf(fresh.editor));
    EXPECT_GT(marksOf(live.editor).size(), 100u);
}

namespace {

// The find marks over the characters an editor shows, each span cut to them; equal marks side by side are one
// (they draw as one, and the layout keeps them apart only when an edit moved them together).
std::vector<Mark> shownMarksOf(MarkdownTextView& editor, TextRange shown)
{
    LayoutManager& layout = editor.textView().layoutManager();
    const auto name = [](const std::optional<QColor>& c) { return c ? c->name(QColor::HexArgb) : QString(); };
    std::vector<Mark> out;
    for (int i = shown.location; i < shown.end();) {
        TextRange range;
        const TextAttributes a = layout.temporaryAttributes(i, &range);
        const TextRange part = range.intersection(shown);
        const Mark m {part, name(a.backgroundColor()), name(a.foregroundColor())};
        if (!a.isEmpty() && !out.empty() && out.back().range.end() == part.location
            && out.back().background == m.background && out.back().foreground == m.foreground)
            out.back().range.length += part.length;
        else if (!a.isEmpty())
            out.push_back(m);
        i = std::max(i + 1, part.end());
    }
    return out;
}

TextRange shownRangeOf(TextView& view)
{
    return view.layoutManager().glyphRangeForBoundingRect(
        view.visibleRect().translated(-view.textContainerOrigin()));
}

} // namespace

TEST(NoteFindController, AFindOfManyMatchesMarksWhatIsShownAsSettingEveryMarkWould)
{
    // Thousands of matches are marked only around what the editor shows. Wherever it scrolls, steps or is
    // edited, what it shows carries the marks that setting every match's mark (and moving them with the edits
    // until the find runs again) would give.
    const QString text = u"# Title\nab ab xab\n"_qs + u"ab [["_qs.repeated(4000) + u"\nmiddle ab line\n"_qs
        + u"xx ab "_qs.repeated(3000) + u"\nlast ab"_qs;
    EditorFind live;
    EditorFind all;
    all.everyMark = true;
    for (EditorFind* f : {&live, &all}) {
        f->editor.resize(700, 400);
        f->editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f->editor));
        f->editor.setText(text);
        f->find.refine(u"AB"_qs);
    }
    ASSERT_GT(live.find.counter().second, 5000);
    TextView& view = live.editor.textView();
    const auto expectSame = [&](const char* step) {
        SCOPED_TRACE(step);
        view.viewport()->repaint();
        const TextRange shown = shownRangeOf(view);
        ASSERT_GT(shown.length, 100);
        EXPECT_EQ(live.find.counter(), all.find.counter());
        EXPECT_EQ(live.find.editorRanges(), all.find.editorRanges());
        EXPECT_EQ(shownMarksOf(live.editor, shown), shownMarksOf(all.editor, shown));
        EXPECT_GT(shownMarksOf(live.editor, shown).size(), 10u);
    };
    const auto scrollTo = [&](int at) {
        view.scrollRangeToVisible(TextRange(at, 0));
    };
    const auto edit = [&](TextRange range, const QString& insert) {
        for (EditorFind* f : {&live, &all})
            f->editor.textView().applyEdit(range, insert);
    };
    const auto findAgain = [&] {
        for (EditorFind* f : {&live, &all}) {
            f->find.draftEdited();
            f->clock.advance(NoteFindController::debounceMs);
        }
    };
    expectSame("opened");
    scrollTo(int(text.size()) / 2);
    expectSame("scrolled to the middle");
    scrollTo(int(text.size()));
    expectSame("scrolled to the end");
    for (EditorFind* f : {&live, &all})
        f->find.retreat(); // the last match, at the end
    expectSame("stepped back to the last match");
    for (EditorFind* f : {&live, &all})
        f->find.advance(); // the first again, at the top
    expectSame("stepped on to the first match");
    for (int i = 0; i < 40; ++i)
        for (EditorFind* f : {&live, &all})
            f->find.advance();
    expectSame("stepped on");

    // Keys where the view is, then a scroll away before the find runs again.
    const int at = int(live.editor.text().indexOf(u"ab [[ab"_qs, 600));
    edit(TextRange(at + 1, 0), u"x"_qs);
    edit(TextRange(at + 5, 2), {});
    expectSame("typed, not yet found again");
    scrollTo(int(live.editor.text().size()) - 10);
    expectSame("scrolled away before the find ran again");
    scrollTo(at);
    expectSame("back where it was typed");
    findAgain();
    expectSame("found again");
    // A deletion from what is shown to far below it.
    const int from = int(live.editor.text().indexOf(u"ab"_qs, at + 40));
    edit(TextRange(from + 1, 20000), u"b a"_qs);
    expectSame("deleted far across, not yet found again");
    scrollTo(int(live.editor.text().size()) - 10);
    expectSame("scrolled to the end after it");
    findAgain();
    expectSame("found again after it");
    scrollTo(0);
    expectSame("back at the top");
}

TEST(NotePageView, ReaderThenEditorThenFindBar)
{
    NotePageView page(ColorScheme::light);
    int doubleTaps = 0;
    QString edited;
    page.setHooks({[&] { ++doubleTaps; }, [&](const QString& t) { edited = t; }, {}, {}});
    page.resize(700, 500);
    page.show();
    page.showReader(QStringLiteral("/v/Plan.md"), "# Plan\nSome text\n- [ ] a task\n", NoteFindModel(), std::nullopt);
    EXPECT_FALSE(page.showsEditor());
    // The blocks are parsed off the main thread: the heading, the text and the task.
    ASSERT_TRUE(test::waitFor([&] { return page.reader()->blocks().size() >= 3; }));
    page.reader()->onDoubleTap();
    EXPECT_EQ(doubleTaps, 1);

    page.showEditor("/v/Plan.md", "# Plan\nSome text\n", true, "/v", {});
    EXPECT_TRUE(page.showsEditor());
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
    EXPECT_EQ(page.editor()->text(), "# Plan\nSome text\n");
    EXPECT_EQ(page.editor()->textView().frameWidth(), 0); // the page draws no box around the editor
    page.replaceDraft("replaced");
    EXPECT_EQ(page.editor()->text(), "replaced");
    MarkdownTextView* first = page.editor();
    page.showEditor("/v/Plan.md", "replaced", false, "/v", {});
    EXPECT_EQ(page.editor(), first); // the same note keeps its editor
    EXPECT_FALSE(page.editor()->textView().isEditable());
    page.showEditor("/v/Other.md", "<details>\n<summary>More</summary>\nhidden\n</details>\n", true, "/v", {});
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.editor()->text().startsWith("<details>"); }));
    // A find match inside a closed toggle opens it, once per request.
    page.editor()->setCollapsedToggles({0});
    page.setFoldExpand({{0}, {}, 1});
    EXPECT_TRUE(page.editor()->collapsedToggles().isEmpty());
    page.editor()->setCollapsedToggles({0});
    page.setFoldExpand({{0}, {}, 1});
    EXPECT_EQ(page.editor()->collapsedToggles(), QSet<int> {0});

    NoteFindBarView& bar = *page.findBar();
    int steps = 0, back = 0, closed = 0;
    QString typed;
    bar.onTyped = [&](const QString& q) { typed = q; };
    bar.onAdvance = [&] { ++steps; };
    bar.onRetreat = [&] { ++back; };
    bar.onClose = [&] { ++closed; };
    bar.show();
    bar.setState("", 0, 0);
    EXPECT_EQ(bar.counter()->text(), "0 of 0");
    EXPECT_FALSE(bar.nextButton()->isEnabled());
    QTest::keyClicks(bar.field(), "plan");
    EXPECT_EQ(typed, "plan");
    bar.setState("plan", 2, 3);
    EXPECT_EQ(bar.counter()->text(), "2 of 3");
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QTest::keyClick(bar.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(bar.field(), Qt::Key_Escape);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(closed, 1);
}

TEST(NotePageView, TheVaultsNotesAreHeldOnlyWhileAnEditorShowsThem)
{
    // The page is not drawn again at every publish: an editor it keeps hidden for the note's return, or the list it
    // kept after its editor went, would hold a replaced generation of the whole vault beside the current one.
    struct Case {
        const char* what;
        std::function<void(NotePageView&)> leave;
    };
    const std::vector<Case> cases {
        {"the reader",
            [](NotePageView& p) { p.showReader(QStringLiteral("/v/B.md"), "b", NoteFindModel(), std::nullopt); }},
        {"an empty page", [](NotePageView& p) { p.showEmpty(QStringLiteral("Select a note"), true); }},
        {"a page of its own",
            [](NotePageView& p) { p.showPage(QStringLiteral("locked:/v/B.md"), [] { return new QLabel; }); }},
        {"nothing", [](NotePageView& p) { p.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VaultDocs docs;
        for (const char* path : {"/v/A.md", "/v/B.md", "/v/C.md"}) {
            VaultDoc d;
            d.path = QString::fromUtf8(path);
            d.title = QFileInfo(d.path).baseName();
            docs << d;
        }
        const auto shared = [&] { return !docs.isDetached(); };
        NotePageView page(ColorScheme::light);
        page.resize(600, 300);
        page.show();
        page.showEditor("/v/A.md", "See [[B]]", true, "/v", docs);
        ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
        ASSERT_TRUE(shared());
        c.leave(page);
        EXPECT_TRUE(test::waitFor([&] { return !shared(); }));
        // Back in the editor the notes are its again, and its links resolve through them.
        page.showEditor("/v/A.md", "See [[B]]", true, "/v", docs);
        ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
        EXPECT_TRUE(shared());
        EXPECT_TRUE(test::waitFor(
            [&] { return page.editor()->coordinator().wikilinkNotePath(QStringLiteral("B")).has_value(); }));
        page.clear();
        EXPECT_TRUE(test::waitFor([&] { return !shared(); }));
    }
}

TEST(NotePageView, AnEditorCanSwitchTheNoteFromInsideItsOwnEdit)
{
    NotePageView page(ColorScheme::light);
    page.resize(600, 300);
    page.show();
    int edits = 0;
    page.setHooks({{},
        [&](const QString&) {
            ++edits;
            page.showEditor("/v/B.md", "note B", true, "/v", {}); // as a wiki-link click does
        },
        {}, {}});
    page.showEditor("/v/A.md", "note A", true, "/v", {});
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
    DropAwareTextView& view = page.editor()->textView();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_X);
    EXPECT_EQ(edits, 1);
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.editor()->text() == "note B"; }));
    QTest::qWait(50); // the old editor goes on the next turn, without a crash
}

// A note opened from outside gives its editor the keyboard once it is built, however late that comes, with the caret
// at its end; until then the page holds the keyboard, so the field of the window that had it takes nothing typed or
// dictated for the note.
TEST(NotePageView, AnEditorAskedForTheKeyboardTakesItOnceBuiltAndNoFieldHoldsItMeanwhile)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    column->addWidget(field);
    auto* page = new NotePageView(ColorScheme::light, &window);
    column->addWidget(page, 1);
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    const QString text = QStringLiteral("note A\nits second line");
    page->showEditor("/v/A.md", text, true, "/v", {});
    page->focusEditorWhenShown(NotePageView::Caret::atEnd);
    ASSERT_FALSE(page->openingPane()->showsEditor()); // built only once its skeleton is on screen
    EXPECT_FALSE(field->hasFocus()) << "the field kept the keyboard while the editor was built";
    ASSERT_TRUE(test::waitFor([&] { return page->editor() && page->editor()->textView().hasFocus(); }));
    EXPECT_EQ(page->editor()->textView().selectedRange(), TextRange(int(text.size()), 0));
}

TEST(NotePageView, TheReaderScrollsToABlock)
{
    NotePageView page(ColorScheme::light);
    page.resize(600, 300);
    page.show();
    QString body;
    for (int i = 0; i < 80; ++i)
        body += QStringLiteral("Paragraph %1\n\n- [ ] task %1\n").arg(i);
    page.showReader(QStringLiteral("/v/Long.md"), body, NoteFindModel(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(test::waitFor([&] { return page.reader()->blocks().size() >= 160; }));
    QApplication::processEvents();
    auto* area = page.findChild<QScrollArea*>("readerScroll");
    ASSERT_TRUE(area);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    page.scrollReaderTo(120, ReaderScroll::Alignment::top);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    const int top = area->verticalScrollBar()->value();
    page.scrollReaderTo(120, ReaderScroll::Alignment::centre); // centred: above the top-aligned place
    EXPECT_LT(area->verticalScrollBar()->value(), top);
}

// A table-of-contents entry puts its heading at the top of the reader, again after the reader was scrolled away.
TEST(NotePageView, ATableOfContentsEntryScrollsItsHeadingToTheTopEachTime)
{
    NotePageView page(ColorScheme::light);
    page.resize(600, 300);
    page.show();
    QString body = QStringLiteral("<!-- toc -->\n");
    for (int i = 0; i < 60; ++i)
        body += QStringLiteral("Line %1\n\n").arg(i);
    body += QStringLiteral("## Far down\n");
    for (int i = 0; i < 30; ++i)
        body += QStringLiteral("- [ ] after %1\n").arg(i);
    page.showReader(QStringLiteral("/v/Toc.md"), body, NoteFindModel(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(test::waitFor([&] { return page.reader()->findChild<ReaderTableOfContentsView*>(); }));
    QApplication::processEvents();
    auto* toc = page.reader()->findChild<ReaderTableOfContentsView*>();
    ASSERT_EQ(toc->entryButtons().size(), 1);
    auto* bar = page.findChild<QScrollArea*>("readerScroll")->verticalScrollBar();
    qint64 heading = -1;
    for (size_t i = 0; i < page.reader()->blocks().size(); ++i)
        if (page.reader()->blocks()[i].kind() == NoteBlock::Kind::h2)
            heading = qint64(i);
    ASSERT_GE(heading, 0);
    for (int pass = 0; pass < 2; ++pass) {
        bar->setValue(0);
        QTest::mouseClick(toc->entryButtons()[0], Qt::LeftButton);
        ASSERT_TRUE(page.reader()->anchorRect(heading)) << pass;
        EXPECT_EQ(bar->value(), page.reader()->anchorRect(heading)->top()) << pass;
    }
}

TEST(AutoSaveNoticeStackView, CardsShowTheMessageAndDismiss)
{
    AutoSaveNoticeStackView stack;
    QString dismissed;
    stack.onDismiss = [&](const QString& id) { dismissed = id; };
    stack.setNotices({{"Plan \"Q3\"", NoteSaveResultPolicy::Refusal::externalConflict}});
    EXPECT_FALSE(stack.isHidden());
    ASSERT_EQ(stack.texts().size(), 1);
    EXPECT_TRUE(stack.texts().first().contains("“Plan \"Q3\"”"));
    EXPECT_TRUE(stack.texts().first().contains("changed on disk"));
    auto* dismiss = stack.findChild<QAbstractButton*>("dismissNotice");
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_TRUE(dismissed.startsWith("externalConflict"));
    stack.setNotices({});
    EXPECT_TRUE(stack.isHidden());
}

// Edits kept in a separate note after a conflict used to be announced like any refusal: the user was not told
// where they went. The card names that note and opens it.
TEST(AutoSaveNoticeStackView, EditsKeptBesideNameTheirNoteAndOpenIt)
{
    AutoSaveNoticeStackView stack;
    QString opened, dismissed;
    stack.onOpenKept = [&](const QString& path) { opened = path; };
    stack.onDismiss = [&](const QString& id) { dismissed = id; };
    stack.setNotices({{"Ideas", NoteSaveResultPolicy::Refusal::externalConflict, "/v/Ideas (unsaved edits).md"}});
    ASSERT_EQ(stack.texts().size(), 1);
    EXPECT_TRUE(stack.texts().first().contains("“Ideas (unsaved edits)”")) << stack.texts().first().toStdString();
    auto* open = stack.findChild<QAbstractButton*>("openKeptNote");
    ASSERT_TRUE(open);
    open->click();
    EXPECT_EQ(opened, "/v/Ideas (unsaved edits).md");
    EXPECT_FALSE(dismissed.isEmpty());
    stack.setNotices({{"Ideas", NoteSaveResultPolicy::Refusal::writeFailed}});
    EXPECT_FALSE(stack.findChild<QAbstractButton*>("openKeptNote"));
}

namespace {

// Drops the files on the editor's text view the way a drag from the file manager ends.
bool dropOnEditor(MarkdownTextView& editor, const QList<QUrl>& urls, QPoint at)
{
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* target = editor.textView().viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(NotePageView, FilesDroppedOnTheEditorBecomeAttachmentsOfTheOpenVault)
{
    test::FixtureVault vault;
    const QString plan = vault.write("Plan.md", "# Plan\nfirst line\n");
    const QString other = vault.write("Other.md", "# Other\n");
    const QString outside = test::makeTempDir("outside");
    test::FixtureVault source {outside};
    const QString image = source.write("photo.png", "\x89PNG bytes");
    const QString markdown = source.write("Notes.MD", "# Imported\n");
    const QString folder = source.mkdir("a folder");

    NotePageView page(ColorScheme::light);
    QStringList edits;
    QList<QList<QUrl>> imports;
    int fileChanges = 0;
    NotePageView::Hooks hooks;
    hooks.onEdited = [&](const QString& t) { edits.append(t); };
    page.setHooks(hooks);
    page.onMarkdownImportDrop = [&](const QList<QUrl>& urls) {
        imports.append(urls);
        return true;
    };
    page.onNoteFileChanged = [&] { ++fileChanges; };
    page.resize(700, 500);
    page.show();
    page.showEditor(plan, "# Plan\nfirst line\n", true, vault.root, {});
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
    MarkdownTextView& editor = *page.editor();
    const QList<QUrl> mixed {QUrl::fromLocalFile(image), QUrl::fromLocalFile(markdown), QUrl::fromLocalFile(folder)};

    // An image and a Markdown file together are both attachments; the folder is skipped. The embeds land in the
    // editor's text (and so in the draft), the note's file is left to the autosave.
    ASSERT_TRUE(dropOnEditor(editor, mixed, QPoint(4, 4)));
    ASSERT_TRUE(test::waitFor([&] { return editor.text().contains("![["); }));
    EXPECT_TRUE(QFile::exists(vault.path("attachments/photo.png")));
    EXPECT_TRUE(QFile::exists(vault.path("attachments/Notes.MD")));
    EXPECT_EQ(readAll(vault.path("attachments/photo.png")), "\x89PNG bytes");
    EXPECT_EQ(QDir(vault.path("attachments")).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(editor.text().contains("![[photo.png]]\n![[Notes.MD]]")) << qPrintable(editor.text());
    EXPECT_TRUE(editor.text().contains("first line"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last(), editor.text());
    EXPECT_EQ(readAll(plan), "# Plan\nfirst line\n");
    EXPECT_TRUE(imports.isEmpty());

    // The same file dropped again is a new request: a second copy under a free name, embedded again.
    ASSERT_TRUE(dropOnEditor(editor, {QUrl::fromLocalFile(image)}, QPoint(4, 4)));
    ASSERT_TRUE(test::waitFor([&] { return editor.text().count("![[") == 3; }));
    EXPECT_EQ(QDir(vault.path("attachments")).entryList(QDir::Files).size(), 3);

    // Markdown files only, in any letter case, go to the import and copy nothing.
    const QList<QUrl> onlyMarkdown {QUrl::fromLocalFile(markdown)};
    EXPECT_TRUE(dropOnEditor(editor, onlyMarkdown, QPoint(4, 4)));
    EXPECT_EQ(imports, (QList<QList<QUrl>> {onlyMarkdown}));
    EXPECT_EQ(QDir(vault.path("attachments")).entryList(QDir::Files).size(), 3);

    // The editor moved on to another note before the copy finished: the embeds go to the dropped-on note's file.
    ASSERT_TRUE(dropOnEditor(editor, {QUrl::fromLocalFile(image)}, QPoint(4, 4)));
    page.showEditor(other, "# Other\n", true, vault.root, {});
    page.drops().waitForIdle();
    ASSERT_TRUE(test::waitFor([&] { return fileChanges == 1; }));
    EXPECT_TRUE(readAll(plan).startsWith("# Plan\nfirst line\n"));
    EXPECT_TRUE(readAll(plan).contains("![[photo"));
    EXPECT_EQ(readAll(other), "# Other\n");
}

TEST(NotePageView, EditorDropsAreRefusedWithoutAVaultOrOutsideIt)
{
    test::FixtureVault vault;
    const QString outside = test::makeTempDir("outside");
    const QString image = test::FixtureVault {outside}.write("photo.png", "\x89PNG");
    NotePageView page(ColorScheme::light);
    page.resize(600, 300);
    page.show();
    struct Case {
        const char* name;
        QString note;
        QString root;
    };
    for (const Case& c : {Case {"no vault", vault.path("Plan.md"), QString()},
             Case {"note outside the vault", outside + "/Loose.md", vault.root}}) {
        page.showEditor(c.note, "text", true, c.root, {});
        ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); })) << c.name;
        EXPECT_FALSE(dropOnEditor(*page.editor(), {QUrl::fromLocalFile(image)}, QPoint(4, 4))) << c.name;
        page.drops().waitForIdle();
        EXPECT_FALSE(QFile::exists(vault.path("attachments"))) << c.name;
        EXPECT_EQ(page.editor()->text(), "text") << c.name;
    }
}


// The reader in the note page as the window hosts it: in either appearance its page takes the appearance's paper,
// and its text (headings, lines, list items, table cells) reads on it; dark text on a dark page was the fault.
TEST(NotePageView, TheReaderReadsInBothAppearances)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::dark ? "dark" : "light";
        NotePageHost host(scheme);
        host.resize(900, 700);
        host.show();
        host.page()->showReader(QStringLiteral("/v/Plan.md"),
            "# Trip plan\nSome **bold** text with `code` and a [link](https://example.org) and [[Rail Pass]].\n"
            "## Packing\n- [ ] buy tickets @ada\n- [x] pack the bags\n1. first\n2. second\n> a quote\n"
            "> [!tip] Tip\n> callout body\n| Day | Place |\n| --- | --- |\n| 1 | Oslo |\n"
            "```cpp\nint main() {}\n```\n---\n### Last\ndone\n",
            NoteFindModel(), std::nullopt);
        ASSERT_TRUE(test::waitFor([&] { return host.page()->reader()->blocks().size() >= 10; }));
        QCoreApplication::processEvents();
        auto* scroll = host.findChild<QScrollArea*>(QStringLiteral("readerScroll"));
        ASSERT_TRUE(scroll);
        const QImage shot = scroll->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray dir = qgetenv("TOLLVANE_SHOTS_DIR"); !dir.isEmpty())
            shot.save(QStringLiteral("%1/reader-%2.png").arg(QString::fromLocal8Bit(dir), QLatin1String(name)));

        QHash<QRgb, int> counts;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ++counts[shot.pixel(x, y)];
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background))
                background = it.key();
        const QColor paper = Pal(scheme).paper;
        EXPECT_LT(contrast(QColor(background), paper), 1.1) << name << ": the page is not the appearance's paper";
        // Glyph cores: pixels that stand out from the page as body text must (4.5 : 1).
        int ink = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (contrast(QColor(it.key()), QColor(background)) >= 4.5)
                ink += it.value();
        EXPECT_GT(ink, 2000) << name << ": too little text reads on the page";
    }
}

// In the window the cards stand right-aligned in the main column, laid out from their hints: a short refusal was
// drawn at one width with the height of another and lost its last lines (and its first line's top).
TEST(AutoSaveNoticeStackView, ACardShowsItsWholeTextInTheWindowsColumn)
{
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* stack = new AutoSaveNoticeStackView(&column);
    layout->addWidget(stack, 0, Qt::AlignRight);
    layout->addWidget(new QWidget, 1);
    column.resize(900, 700);
    column.show();
    using R = NoteSaveResultPolicy::Refusal;
    const QString longTitle
        = QStringLiteral("Ideas for the quarterly planning of the garden project and its neighbours");
    const QList<QList<AutoSaveRefusalNotice::Notice>> cases = {
        {{"Ideas", R::externalConflict}},
        {{"Ideas", R::externalConflict, "/v/Ideas (unsaved edits).md"}},
        {{longTitle, R::externalConflict, "/v/" + longTitle + " (unsaved edits).md"}},
        {{"A", R::externalConflict, "/v/A (unsaved edits).md"}, {"B", R::writeFailed}},
    };
    for (const auto& notices : cases) {
        stack->setNotices(notices);
        QCoreApplication::processEvents();
        const QList<QLabel*> labels = stack->findChildren<QLabel*>(QStringLiteral("noticeText"));
        ASSERT_EQ(labels.size(), notices.size());
        for (QLabel* label : labels) {
            const std::string text = label->text().toStdString();
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text;
            EXPECT_LE(label->width(), 330) << text;
            // The card holds the whole label, and the stack the whole card.
            QWidget* card = label->parentWidget();
            EXPECT_TRUE(card->rect().contains(label->geometry())) << text;
            EXPECT_TRUE(stack->rect().contains(card->geometry())) << text;
        }
    }
}

// A locked or damaged note shows its own page without the note's chrome; its footer said "0 words" and
// "0 properties" of a note that is only unreadable.
TEST(NotePageHost, AnUnreadableNoteShowsNoCountsInTheFooter)
{
    NotePageHost host(ColorScheme::light);
    host.resize(900, 700);
    host.show();
    const struct {
        bool chrome, showsNote, footer;
    } cases[] = {{true, true, true}, {false, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        host.showChrome(c.chrome, c.showsNote);
        EXPECT_EQ(host.footerHost()->isVisible(), c.footer) << c.chrome << c.showsNote;
    }
}

// The page draws its sample once its window is on screen, also when it was made in a column not yet placed in that
// window (as the window's main column is): the sample, never shown, keeps the fonts the title of the reading layout
// drew with after its own header moved on to the editor layout.
TEST(NotePageHost, ItsSampleIsDrawnOnceItsWindowIsOnScreenAndHoldsBothLayoutsFonts)
{
    auto* column = new QWidget;
    auto* host = new NotePageHost(ColorScheme::light, column);
    new QVBoxLayout(column);
    column->layout()->addWidget(host);
    QWidget window;
    auto* rows = new QVBoxLayout(&window);
    rows->addWidget(column);
    window.resize(900, 700);
    EXPECT_EQ(host->sample().page, nullptr);
    window.show();
    ASSERT_TRUE(test::waitFor([&] { return host->sample().editor != nullptr; })); // its last part
    const NotePageHost::Sample& sample = host->sample();
    EXPECT_FALSE(sample.page->isVisible());
    EXPECT_FALSE(sample.editor->isVisible());
    ASSERT_NE(sample.page->titleHeader()->titleEditor(), nullptr); // left in the editor layout
    EXPECT_EQ(sample.page->titleHeader()->titleLabel(), nullptr);
    // A note's own header in the reading layout draws with fonts the sample holds.
    NoteTitleHeaderView reading(ColorScheme::light);
    VaultDoc doc;
    doc.path = QStringLiteral("/v/Plan.md");
    doc.title = QStringLiteral("Plan");
    doc.created = QStringLiteral("2026-03-01T09:00:00Z");
    reading.setNote(doc, NoteTitleHeaderModel::Layout::reading, doc.title);
    QStringList held;
    for (const QFont& font : sample.fonts)
        held << font.key();
    for (const QLabel* label : {reading.titleLabel(), reading.dateLabel()}) {
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(held.contains(label->font().key())) << qPrintable(label->objectName());
    }
}

// The find bar's magnifier was a text glyph about 5 pixels tall: it is drawn at the height of the field's words.
TEST(NoteFindBarView, ItsSymbolsStandAtTheSizeOfTheFieldsWords)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette paper = page.palette();
        paper.setColor(QPalette::Window, Pal(scheme).paper);
        page.setPalette(paper);
        auto* bar = new NoteFindBarView(scheme, &page);
        page.resize(640, 80);
        bar->setGeometry(20, 10, 600, bar->sizeHint().height());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QLineEdit* field = bar->findChild<QLineEdit*>(QStringLiteral("findField"));
        ASSERT_TRUE(field);
        // Between the bar's border and the field, as the bar stands on the page.
        const QRect glyphArea(bar->x() + 4, bar->y() + 4, field->x() - 4, bar->height() - 8);
        const QImage shot = page.grab().toImage().copy(glyphArea);
        const QColor panel = shot.pixelColor(shot.width() - 1, shot.height() / 2);
        int top = shot.height(), bottom = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.lightness() - panel.lightness()) > 40) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        const int words = QFontMetrics(field->font()).ascent();
        ASSERT_GE(bottom, top) << "no magnifier in " << (scheme == ColorScheme::dark ? "dark" : "light");
        EXPECT_GE(bottom - top + 1, words * 3 / 4) << "in " << (scheme == ColorScheme::dark ? "dark" : "light");

        // The step and close buttons' symbols were text glyphs a few pixels wide, each at another height: they
        // are drawn about as wide as the words are tall, centred on the bar's middle.
        bar->setState(QStringLiteral("plan"), 1, 2);
        const QImage all = page.grab().toImage();
        for (QToolButton* button : {bar->previousButton(), bar->nextButton(), bar->closeButton()}) {
            const QRect at(button->mapTo(&page, QPoint()), button->size());
            const QImage glyph = all.copy(at);
            const QColor ground = glyph.pixelColor(0, 0);
            QRect ink;
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x)
                    if (std::abs(glyph.pixelColor(x, y).lightness() - ground.lightness()) > 60)
                        ink |= QRect(x, y, 1, 1);
            const std::string name = button->toolTip().toStdString();
            ASSERT_FALSE(ink.isEmpty()) << name;
            EXPECT_GE(ink.width(), words * 2 / 3) << name;
            EXPECT_LE(std::abs(at.top() + ink.center().y() - (bar->y() + bar->height() / 2)), 2) << name;
        }
    }
}

// With the transcript or properties panel open beside a note at the window's default width, the note column
// squeezed until a heading's word broke over two lines and the footer was cut: the column keeps its narrowest
// width, the transcript gives way down to its own narrowest, and the footer spans the reader.
TEST(NotePageHost, ASidePanelLeavesTheNoteColumnItsNarrowestWidthAndTheFooterReadsWhole)
{
    NotePageHost host(ColorScheme::light);
    host.resize(768, 640); // the note page of a 1,000-wide window beside the sidebar
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.showChrome(true, true);
    auto* panel = host.findChild<NoteRightPanelHost*>();
    auto* column = host.findChild<QWidget*>("noteColumn");
    auto* caption = host.findChild<NoteFooterCaptionView*>();
    ASSERT_TRUE(panel && column && caption);
    caption->setCaption({1234, 12345, 3, 5}); // counts of a long meeting note
    VaultDoc doc;
    doc.path = "/v/Meetings/Standup.md";
    doc.title = "Standup";
    doc.folder = "Meetings";
    const struct {
        NoteRightPanel panel;
        int narrowest, widest;
    } cases[] = {{NoteRightPanel::transcript, 300, 380}, {NoteRightPanel::properties, 260, 260}};
    for (const auto& c : cases) {
        NoteRightPanelHost::Inputs in;
        in.panel = c.panel;
        in.doc = doc;
        in.rawText = "---\ntitle: Standup\n---\n## Summary\nShips Friday.\n";
        in.transcriptTail = "\n\n## Transcript\n\nMe: Morning.\n";
        panel->setInputs(in);
        QApplication::processEvents();
        const int side = int(c.panel);
        EXPECT_GE(column->width(), NoteColumnGeometry::minimumPaneWidth()) << side;
        EXPECT_GE(panel->width(), c.narrowest) << side;
        EXPECT_LE(panel->width(), c.widest) << side;
        EXPECT_LE(column->width() + panel->width(), host.width()) << side;
        for (QLabel* label : host.footerHost()->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << side << " cut: " << label->text().toStdString();
            }
        }
    }
    // Wide enough, the transcript takes its full 380.
    host.resize(1200, 640);
    QApplication::processEvents();
    NoteRightPanelHost::Inputs in;
    in.panel = NoteRightPanel::transcript;
    in.doc = doc;
    in.transcriptTail = "\n\n## Transcript\n\nMe: Morning.\n";
    panel->setInputs(in);
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 380);
}

TEST(NotePageView, EditorsResolveLinksThroughTheVaultsOneIndexBuiltOffTheMainThread)
{
    vaultcrypto::VaultCryptoSession::reset();
    test::FixtureVault vault;
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    const QString plan = vault.write("Garden/Plan.md", "---\ntitle: Plan\n---\nSee [[Chores]] and [[Later]]\n");
    vault.write("Kitchen/Chores.md", "---\ntitle: Chores\n---\nSweep\n");
    {
        VaultBrowserModel lib;
        lib.reload();
        ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 2; }));
        VaultWikilinkTargets& targets = VaultWikilinkTargets::of(lib);
        EXPECT_EQ(&VaultWikilinkTargets::of(lib), &targets) << "one index for the model";
        const int builtOnMain = WikilinkTargetIndex::mainThreadBuilds();

        NotePageView page(ColorScheme::light);
        page.setWikilinkTargets(&targets);
        page.resize(900, 600);
        page.show();
        const QString text = "See [[Chores]] and [[Later]]\n";
        page.showEditor(plan, text, true, vault.root, lib.docs());
        ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
        const auto resolves
            = [&](const QString& link) { return page.editor()->coordinator().wikilinkNotePath(link).has_value(); };
        ASSERT_TRUE(test::waitFor([&] { return resolves("Chores"); }));
        EXPECT_FALSE(resolves("Later"));

        // A note written from outside: the page is drawn again with the new notes, and its link resolves once the
        // shared index has taken the note in, from the index before it rather than from scratch.
        ASSERT_TRUE(test::waitFor([&] { return targets.current() != nullptr; }));
        const int wholeBuilds = targets.wholeBuildCount();
        vault.write("Ideas/Later.md", "---\ntitle: Later\n---\nSome day\n");
        lib.reload();
        ASSERT_TRUE(test::waitFor([&] { return lib.docs().size() == 3; }));
        page.showEditor(plan, text, true, vault.root, lib.docs());
        page.showEditor(plan, text, true, vault.root, lib.docs());
        EXPECT_TRUE(test::waitFor([&] { return resolves("Later"); }));
        EXPECT_EQ(targets.wholeBuildCount(), wholeBuilds);
        EXPECT_EQ(WikilinkTargetIndex::mainThreadBuilds(), builtOnMain)
            << "opening a note or taking an outside change built a link index of the whole vault on the main thread";
        VaultBrowserModel::waitForFileWork();
    }
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}

// A click below the last line puts the caret there and writes nothing: the empty line the caret lands on is no
// edit of the note. It saved the note, adding its title, id and date to the frontmatter.
TEST(NotePageView, AClickBelowTheLastLineIsNoEdit)
{
    NotePageView page(ColorScheme::light);
    QStringList edits;
    NotePageView::Hooks hooks;
    hooks.onEdited = [&](const QString& text) { edits << text; };
    page.setHooks(hooks);
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.showEditor("/v/Plan.md", "# Plan\nSome text", true, "/v", {});
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.openingPane()->showsEditor(); }));
    QWidget* viewport = page.editor()->textView().viewport();
    ASSERT_TRUE(test::waitFor([&] { return viewport->height() > 120; }));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(120, viewport->height() - 20));
    QApplication::processEvents();
    EXPECT_EQ(page.editor()->textView().selectedRange().location, int(page.editor()->text().size()))
        << "the caret lands at the end";
    EXPECT_TRUE(edits.isEmpty()) << edits.join(u'|').toStdString();
    // What is typed there is an edit, and it keeps the line the caret landed on.
    QTest::keyClicks(&page.editor()->textView(), QStringLiteral("More"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last(), QStringLiteral("# Plan\nSome text\nMore"));
}

// The second text view: a line added at the end is no edit yet, and a refresh of the same note keeps it and the caret
// on it (setting the text again put what was typed next at the top of the note).
TEST(NotePageView, ALineAddedAtTheEndOfTheSecondViewKeepsItsCaretThroughARefresh)
{
    UserDefaults::standard().set(QStringLiteral("editorTextView2"), true);
    NotePageView page(ColorScheme::light);
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.showEditor("/v/Plan.md", "# Plan\nSome text", true, "/v", {});
    ASSERT_TRUE(test::waitFor([&] { return page.editor2() && page.openingPane()->showsEditor(); }));
    auto& view = page.editor2()->textView();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(page.editor2()->text(), QStringLiteral("# Plan\nSome text\n"));
    page.showEditor("/v/Plan.md", "# Plan\nSome text", true, "/v", {});
    QApplication::processEvents();
    EXPECT_EQ(page.editor2()->text(), QStringLiteral("# Plan\nSome text\n"));
    EXPECT_EQ(view.selectedRange().location, int(page.editor2()->text().size())) << "the caret stays on the new line";
    UserDefaults::standard().remove(QStringLiteral("editorTextView2"));
}
