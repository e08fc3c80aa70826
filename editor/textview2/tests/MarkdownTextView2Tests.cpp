#include "editor/textview2/MarkdownTextView2.h"
#include "editor/textview2/TextView2NoteLinks.h"
#include "editor/textview2/TextView2Slash.h"
#include "editor/textview2/TextView2StyleController.h"

#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/textview/EditorWikilinks.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/UndoManager.h"
#include "markdown/ListMarkers.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace tollvane;
using Slash = MarkdownTextView2SlashMenu;

namespace {

class OneNoteLinks : public EditorWikilinks {
public:
    std::optional<QString> notePath(QStringView linkText) const override
    {
        return linkText == u"Other" ? std::optional(QStringLiteral("Other.md")) : std::nullopt;
    }
};

class TextView2View : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(900, 600);
        view.setWikilinks(std::make_shared<OneNoteLinks>());
        QObject::connect(&view, &MarkdownTextView2::textEdited, [this](const QString& t) { written = t; });
        view.show();
    }
    MarkdownTextView2HostTextView& tv() { return view.textView(); }
    void press(QPointF viewPoint)
    {
        const QPointF at = tv().widgetPoint(viewPoint);
        QMouseEvent press(QEvent::MouseButtonPress, at, tv().viewport()->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tv().viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tv().viewport()->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tv().viewport(), &release);
    }
    void typeText(const QString& text)
    {
        for (QChar c : text)
            tv().insertText(QString(c));
    }
    MarkdownTextView2 view;
    QString written;
};

TEST_F(TextView2View, ATaskClickTicksItThroughAnUndoableEditThatReachesTheBinding)
{
    view.setText(QStringLiteral("Intro\n\n- [ ] Buy milk\n- [ ] Call back"));
    tv().flushPendingLayout();
    const auto marks = MarkdownTextView2Chrome::visibleListMarks(tv());
    ASSERT_EQ(marks.size(), 2u);
    press(marks[1].box.center());
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\n- [ ] Buy milk\n- [x] Call back"));
    EXPECT_EQ(written, tv().string()) << "the toggle did not reach the binding";
    tv().undo();
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\n- [ ] Buy milk\n- [ ] Call back"));
    // A press 2 points beside the box still ticks it; the checked box then carries a strike over its label.
    tv().redo();
    tv().flushPendingLayout();
    const auto after = MarkdownTextView2Chrome::visibleListMarks(tv());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(after[1].checked);
    EXPECT_EQ(after[1].strikes.size(), 1u);
    press(after[0].box.topLeft() - QPointF(1.5, 1.5));
    EXPECT_TRUE(tv().string().startsWith(QStringLiteral("Intro\n\n- [x] Buy milk")));
}

TEST_F(TextView2View, ListChromeFollowsTheLineKinds)
{
    view.setText(QStringLiteral("# Title\n\n- bullet\n1. first\n2. second\n- [x] done\n\n```\n- not a list\n```"));
    tv().setSelectedRange(TextRange(0, 0));
    tv().flushPendingLayout();
    std::vector<MarkdownTextView2Chrome::ListMark::Kind> kinds;
    QStringList numbers;
    for (const auto& mark : MarkdownTextView2Chrome::visibleListMarks(tv())) {
        kinds.push_back(mark.kind);
        if (!mark.rendered.isEmpty())
            numbers << mark.rendered;
    }
    using K = MarkdownTextView2Chrome::ListMark::Kind;
    EXPECT_EQ(kinds, (std::vector<K> {K::bullet, K::ordered, K::ordered, K::checkbox}));
    EXPECT_EQ(numbers, (QStringList {QStringLiteral("1."), QStringLiteral("2.")}));
}

// Nested bullets paint a disc, a ring, then a square, as the default editor does.
TEST_F(TextView2View, BulletsTakeTheirShapeFromTheirDepth)
{
    view.setText(QStringLiteral("- one\n  - two\n    - three\n      - four\n\nend"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    tv().flushPendingLayout();
    std::vector<int> shapes;
    std::vector<QRectF> boxes;
    for (const auto& mark : MarkdownTextView2Chrome::visibleListMarks(tv()))
        if (mark.kind == MarkdownTextView2Chrome::ListMark::Kind::bullet) {
            shapes.push_back(mark.bulletShape);
            boxes.push_back(mark.box);
        }
    using Shape = MarkdownEditorStyle::BulletGlyphShape;
    EXPECT_EQ(shapes, (std::vector<int> {int(Shape::disc), int(Shape::circle), int(Shape::square), int(Shape::square)}));
    // Each mark keeps clear of its item's first letter, the square as the round ones.
    const QString text = tv().string();
    int at = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        at = int(text.indexOf(QRegularExpression(QStringLiteral("[a-z]")), text.indexOf(QLatin1Char('-'), at)));
        LayoutManager& layout = tv().layoutManager();
        const qreal letter = tv().textContainerOrigin().x() + layout.lineFragmentRectForGlyphAtIndex(at).left()
            + layout.locationForGlyphAtIndex(at).x();
        EXPECT_GE(letter - boxes[i].right(), 6.5) << "bullet " << i;
    }
}

TEST_F(TextView2View, SlashMenuQueryFollowsTypingAndAppliesTheRow)
{
    view.setText(QStringLiteral("Intro\n\n"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    typeText(QStringLiteral("/"));
    ASSERT_TRUE(view.slashMenu().openState());
    ASSERT_TRUE(view.slashMenu().overlay());
    // "/usr" matches no row: Return closes the menu and leaves the text as typed.
    typeText(QStringLiteral("usr"));
    ASSERT_TRUE(view.slashMenu().openState());
    EXPECT_EQ(view.slashMenu().openState()->query, QStringLiteral("usr"));
    tv().insertNewline();
    EXPECT_FALSE(view.slashMenu().openState());
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\n/usr"));
    // A fresh "/" and the Heading 1 row convert the block; the trigger goes.
    view.setText(QStringLiteral("Intro\n\n"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    typeText(QStringLiteral("/"));
    const auto items = SlashMenuSections::items(QString());
    const auto heading = std::find_if(items.begin(), items.end(),
        [](const SlashMenuRow::Item& item) { return item.label == QStringLiteral("Heading 1"); });
    ASSERT_NE(heading, items.end());
    for (qint64 i = 0; i < heading - items.begin(); ++i)
        tv().moveDown();
    tv().insertNewline();
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\n# "));
    EXPECT_EQ(written, tv().string());
    // Escape closes an open menu and nothing else.
    typeText(QStringLiteral(" /"));
    ASSERT_TRUE(view.slashMenu().openState());
    tv().cancelOperation();
    EXPECT_FALSE(view.slashMenu().openState());
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\n#  /"));
}

// "[[" opens the vault's titles as in the default editor: Return completes the link instead of breaking the line,
// Escape leaves what was typed, and the slash menu's link row hands over to the same completion.
TEST_F(TextView2View, NoteLinkCompletionCompletesTheTitleOnReturn)
{
    VaultDoc launch;
    launch.title = QStringLiteral("Atlas Launch");
    launch.path = QStringLiteral("Atlas Launch.md");
    VaultDoc budget;
    budget.title = QStringLiteral("Budget");
    budget.path = QStringLiteral("Budget.md");
    view.setVaultDocs({launch, budget});
    view.setText(QStringLiteral("Intro\n\n"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    typeText(QStringLiteral("See [[Atlas"));
    ASSERT_TRUE(view.noteLinkMenu().openState());
    EXPECT_EQ(view.noteLinkMenu().titles(), QStringList {QStringLiteral("Atlas Launch")});
    ASSERT_TRUE(view.noteLinkMenu().overlay() && view.noteLinkMenu().overlay()->isVisible());
    tv().insertNewline();
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\nSee [[Atlas Launch]]"));
    EXPECT_EQ(tv().selectedRange().location, int(tv().string().size()));
    EXPECT_FALSE(view.noteLinkMenu().openState());
    EXPECT_EQ(written, tv().string());

    // Escape closes it and keeps the text; a query nothing matches lets Return close it unchanged.
    typeText(QStringLiteral(" [[Bu"));
    ASSERT_TRUE(view.noteLinkMenu().openState());
    tv().cancelOperation();
    EXPECT_FALSE(view.noteLinkMenu().openState());
    EXPECT_TRUE(tv().string().endsWith(QStringLiteral("]] [[Bu")));

    // The slash menu's "Link to note" row writes "[[]]" and opens the completion inside it.
    view.setText(QStringLiteral("Intro\n\n"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    typeText(QStringLiteral("/link"));
    ASSERT_TRUE(view.slashMenu().openState());
    tv().insertNewline();
    ASSERT_TRUE(view.noteLinkMenu().openState());
    typeText(QStringLiteral("bud"));
    tv().insertNewline();
    EXPECT_EQ(tv().string(), QStringLiteral("Intro\n\n[[Budget]]"));
}

TEST(TextView2SlashMenu, FollowOpensOnlyAtLineStartsOrAfterSpaceAndTracksTheQuery)
{
    using Open = std::optional<SlashMenuModel::OpenState>;
    const Open none;
    struct Case {
        const char* name;
        QString text;
        int caret;
        Open open;
        Open expected;
    } cases[] = {
        {"a slash at the text's start opens", QStringLiteral("/"), 1, none, SlashMenuModel::OpenState {0, {}, 0}},
        {"after a space opens", QStringLiteral("a /"), 3, none, SlashMenuModel::OpenState {2, {}, 0}},
        {"mid-word stays closed", QStringLiteral("a/"), 2, none, none},
        {"typing after it narrows", QStringLiteral("/hea"), 4, SlashMenuModel::OpenState {0, {}, 0},
            SlashMenuModel::OpenState {0, QStringLiteral("hea"), 0}},
        {"the slash deleted closes", QStringLiteral("hea"), 3, SlashMenuModel::OpenState {0, {}, 0}, none},
        {"a space right after the slash closes", QStringLiteral("/ "), 2, SlashMenuModel::OpenState {0, {}, 0},
            none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Slash::follow(c.text, c.caret, c.open), c.expected) << c.name;
}

TEST_F(TextView2View, ListKeysFollowTheDefaultEditorsRules)
{
    view.setText(QStringLiteral("- one"));
    tv().setSelectedRange(TextRange(5, 0));
    tv().insertNewline();
    EXPECT_EQ(tv().string(), QStringLiteral("- one\n- "));
    tv().insertTab();
    EXPECT_EQ(tv().string(), QStringLiteral("- one\n  - "));
    tv().insertBacktab();
    EXPECT_EQ(tv().string(), QStringLiteral("- one\n- "));
    // Enter with a selection is a plain newline.
    view.setText(QStringLiteral("- one"));
    tv().setSelectedRange(TextRange(2, 3));
    tv().insertNewline();
    EXPECT_EQ(tv().string(), QStringLiteral("- \n"));
    // Tab off a list inserts a tab character.
    view.setText(QStringLiteral("plain"));
    tv().setSelectedRange(TextRange(5, 0));
    tv().insertTab();
    EXPECT_EQ(tv().string(), QStringLiteral("plain\t"));
}

TEST_F(TextView2View, AWikilinkClickOpensItsNoteOffTheCaretLine)
{
    view.setText(QStringLiteral("See [[Other]] now\n\nand [[Missing]] too\n\ncaret here"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    tv().flushPendingLayout();
    QStringList opened;
    QObject::connect(&view, &MarkdownTextView2::wikilinkOpenRequested,
        [&](const QString& path, bool) { opened << path; });
    const auto pointOn = [&](int index) {
        QRectF r;
        tv().layoutManager().enumerateTextSegments(TextRange(index, 1), [&](const QRectF& s) {
            r = s;
            return false;
        });
        return r.translated(tv().textContainerOrigin()).center();
    };
    press(pointOn(int(tv().string().indexOf(u"Other")) + 1));
    EXPECT_EQ(opened, QStringList {QStringLiteral("Other.md")});
    // An unresolved link falls through: the caret moves there.
    press(pointOn(int(tv().string().indexOf(u"Missing")) + 1));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(tv().textStorage().paragraphIndex(tv().selectedRange().location), 2);
}

TEST_F(TextView2View, AHeadingChevronFoldsItsSection)
{
    view.setText(QStringLiteral("# One\nbody one\n# Two\nbody two"));
    tv().setSelectedRange(TextRange(int(tv().string().size()), 0));
    tv().flushPendingLayout();
    auto chevrons = tv().chrome().visibleChevrons(tv(), tv().styleController().collapsedHeadings());
    ASSERT_EQ(chevrons.size(), 2u);
    const TextRange before = tv().selectedRange();
    press(chevrons[0].rect.center());
    EXPECT_EQ(tv().selectedRange(), before) << "a chevron click moved the caret";
    EXPECT_EQ(tv().styleController().collapsedHeadings().size(), 1);
    // The folded body line collapses to no height worth a line.
    tv().flushPendingLayout();
    const qreal bodyHeight = tv().layoutManager().paragraphHeight(1);
    EXPECT_LT(bodyHeight, 8);
    chevrons = tv().chrome().visibleChevrons(tv(), tv().styleController().collapsedHeadings());
    ASSERT_FALSE(chevrons.empty());
    EXPECT_TRUE(chevrons[0].folded);
}

} // namespace

namespace {

// A clipboard of HTML alone or rich text alone goes in as Markdown, as in the default editor; plain text as it is.
TEST_F(TextView2View, APasteOfHTMLOrRichTextAloneGoesInAsMarkdown)
{
    struct Case {
        const char* name;
        const char* format;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] {
        {"HTML alone", "text/html", "<p><b>Bold words</b> and <i>italic text</i> here</p>",
            QStringLiteral("**Bold words** and *italic text* here")},
        {"rich text alone", "text/rtf", "{\\rtf1\\ansi a {\\b bold} word}", QStringLiteral("a **bold** word")},
        {"plain text", "text/plain", "just words", QStringLiteral("just words")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.setText(QString());
        tv().setSelectedRange(TextRange(0, 0));
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(c.format), c.bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        tv().paste();
        EXPECT_EQ(tv().string(), c.expected);
        EXPECT_EQ(tv().selectedRange(), TextRange(int(c.expected.size()), 0));
    }
}

TEST_F(TextView2View, CopyGivesTheRawMarkdownAsPlainTextOnly)
{
    const QString raw = QStringLiteral("# Title\n\nSome **bold** and a [[Other]] link");
    view.setText(raw);
    tv().setSelectedRange(TextRange(0, int(raw.size())));
    QMimeData data;
    ASSERT_TRUE(tv().writeSelection(data));
    EXPECT_EQ(data.text(), raw) << "concealed syntax must stay in the copy";
    EXPECT_EQ(data.formats(), QStringList {QStringLiteral("text/plain")});
}

} // namespace

namespace {

TEST_F(TextView2View, ArrowsStepOverConcealedSyntaxAndClicksLeaveDelimiters)
{
    view.setText(QStringLiteral("start\n\na **b** c"));
    tv().flushPendingLayout();
    tv().setSelectedRange(TextRange(7, 0));
    QList<int> at;
    for (int i = 0; i < 6; ++i) {
        tv().moveRight();
        at << tv().selectedRange().location;
    }
    // "a **b** c" from 7: the caret never rests between two hidden delimiter characters.
    for (int position : at) {
        EXPECT_NE(position, 10) << "inside the opening delimiter";
        EXPECT_NE(position, 13) << "inside the closing delimiter";
    }
    EXPECT_EQ(at.last(), 16);
    // A selection with a length is never redirected.
    tv().setSelectedRange(TextRange(10, 3));
    EXPECT_EQ(tv().selectedRange(), TextRange(10, 3));
}


// Both views lay a note out in one vertical rhythm: two callouts one blank line apart leave the default editor's gap
// between their plates, a heading or a paragraph after a blank line keeps its spacing before, and every line stands
// as far below the first as in the default editor; moving the caret about (a pass over a few lines) keeps it so.
TEST(TextView2Spacing, LinesStandWhereTheDefaultEditorPutsThem)
{
    const QString text = QStringLiteral("Intro line\n\n> [!tip] First callout\n> its body\n\n> [!note] Second callout\n"
                                        "> its body\n\nA paragraph after a blank line\n\n## A heading\nProse under it\n"
                                        "- a list item\n- another\n\n```\ncode line\n```\n\nLast words");
    MarkdownTextView classic;
    classic.resize(900, 700);
    classic.show();
    classic.setText(text);
    MarkdownTextView2 second;
    second.resize(900, 700);
    second.show();
    second.setText(text);
    for (TextView* view : {static_cast<TextView*>(&classic.textView()), static_cast<TextView*>(&second.textView())}) {
        view->setSelectedRange(TextRange(int(text.size()), 0));
        QApplication::processEvents();
        view->flushPendingLayout();
    }
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&classic.textView().layoutManager());
    ASSERT_NE(glyphs, nullptr);
    ASSERT_EQ(glyphs->calloutBlocks().size(), 2u);
    const QRectF a = glyphs->calloutPlateRect(glyphs->calloutBlocks()[0], 800);
    const QRectF b = glyphs->calloutPlateRect(glyphs->calloutBlocks()[1], 800);
    const auto plates = second.textView().chrome().visibleCalloutPlates(second.textView());
    ASSERT_EQ(plates.size(), 2u);
    EXPECT_NEAR(plates[1].top() - plates[0].bottom(), b.top() - a.bottom(), 0.5) << "the gap between the plates";

    const auto tops = [](TextView& view) {
        LayoutManager& layout = view.layoutManager();
        std::vector<qreal> out;
        const qreal first = layout.paragraphTop(0);
        for (int p = 0; p < view.textStorage().paragraphCount(); ++p)
            out.push_back(layout.paragraphTop(p) - first);
        return out;
    };
    const auto compare = [&](const char* when) {
        const auto expected = tops(classic.textView());
        const auto actual = tops(second.textView());
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t p = 0; p < expected.size(); ++p)
            EXPECT_NEAR(actual[p], expected[p], 0.5)
                << when << ": line " << p << " \"" << second.textView().textStorage().paragraphText(int(p)).toString().toStdString()
                << "\"";
    };
    compare("opened");
    // The caret visits each line in turn and leaves; each visit restyles the lines it enters and leaves.
    for (const QString& at : {QStringLiteral("## A"), QStringLiteral("> [!note]"), QStringLiteral("A paragraph"),
             QStringLiteral("Last")})
        for (TextView* view : {static_cast<TextView*>(&classic.textView()), static_cast<TextView*>(&second.textView())}) {
            view->setSelectedRange(TextRange(int(text.indexOf(at)), 0));
            QApplication::processEvents();
            view->flushPendingLayout();
        }
    compare("after caret moves");
}

} // namespace
