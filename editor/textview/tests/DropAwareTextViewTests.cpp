#include "design/Brand.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/TextStorage.h"

#include "diagnostics/MarrowbeckLog.h"
#include "design/views/Toast.h"
#include "editor/text/UndoManager.h"
#include "editor/textview/CopyHtmlFlavor.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;

namespace {

void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &event);
    QApplication::processEvents(); // each key is its own event, as on a desktop
}

void type(QWidget& widget, const QString& text)
{
    for (const QChar c : text)
        press(widget, 0, {}, QString(c));
}

// Keystroke trace lines the log receives.
struct TraceLines {
    std::mutex mutex;
    QStringList lines;
    TraceLines()
    {
        // Lines an earlier test queued must not reach this one's echo.
        MarrowbeckLog::flush();
        MarrowbeckLog::setSystemLogEcho([this](const QString& line) {
            if (line.contains(QLatin1String("[keystroke-trace]"))) {
                std::lock_guard lock(mutex);
                lines << line;
            }
        });
    }
    ~TraceLines() { MarrowbeckLog::setSystemLogEcho({}); }
    QStringList take()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

struct EditorFixture : ::testing::Test {
    MarkdownTextView editor;
    DropAwareTextView& view = editor.textView();
    qint64 clock = 1'000'000;
    void SetUp() override
    {
        editor.resize(700, 400);
        editor.show();
        editor.coordinator().undoGroupClock = [this] { return clock; };
        QApplication::processEvents();
    }
    void load(const QString& text, int caret)
    {
        editor.setText(text);
        view.setSelectedRange(TextRange(caret, 0));
    }
};

} // namespace

TEST_F(EditorFixture, EachChainReportsTheHandlerThatConsumedTheKey)
{
    struct Case {
        const char* name;
        QString text;
        int caret;
        int key;
        QString consumedBy;
        QString after;
    };
    const std::vector<Case> cases = {
        {"plain first line", QStringLiteral("first"), 0, Qt::Key_Backspace, QStringLiteral("applyPlainDelete"),
            QStringLiteral("first")},
        {"bullet demotes", QStringLiteral("- item"), 2, Qt::Key_Backspace, QStringLiteral("applyBackspaceChain"),
            QStringLiteral("item")},
        {"task marker", QStringLiteral("- [ ] task"), 6, Qt::Key_Backspace, QStringLiteral("onBlockAtomicDelete"),
            QStringLiteral("task")},
        {"image block", QStringLiteral("a\n![[x.png]]\nb"), 5, Qt::Key_Delete, QStringLiteral("onBlockAtomicDelete"),
            QStringLiteral("a\nb")},
        {"bullet join", QStringLiteral("- a\n- b"), 3, Qt::Key_Delete, QStringLiteral("applyDeleteForwardChain"),
            QStringLiteral("- ab")},
        {"heading split", QStringLiteral("# Title"), 4, Qt::Key_Return, QStringLiteral("applyEnterChain"),
            QStringLiteral("# Ti\ntle")},
        {"plain newline", QStringLiteral("text"), 2, Qt::Key_Return, QStringLiteral("superInsertNewline"),
            QStringLiteral("te\nxt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text, c.caret);
        press(view, c.key);
        EXPECT_EQ(view.lastConsumedBy(), c.consumedBy);
        EXPECT_EQ(view.string(), c.after);
    }
}

TEST_F(EditorFixture, ADeadKeyWritesOneTraceLineUntilTheStateChanges)
{
    TraceLines trace;
    load(QStringLiteral("first line"), 0);
    press(view, Qt::Key_Backspace);
    press(view, Qt::Key_Backspace);
    const QStringList lines = trace.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QLatin1String("deleteBackward consumed-by=applyPlainDelete caret=0")));
    // Delete before a table would weld the paragraph to its header: refused, and the trace names the rule.
    load(QStringLiteral("p\n| a | b |\n| --- | --- |"), 1);
    press(view, Qt::Key_Delete);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("onBlockAtomicDelete"));
    EXPECT_EQ(view.string(), QStringLiteral("p\n| a | b |\n| --- | --- |"));
    const QStringList refused = trace.take();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(QLatin1String("deleteForward consumed-by=onBlockAtomicDelete caret=1")));
    // A key that changes the text writes none.
    press(view, Qt::Key_Backspace);
    EXPECT_TRUE(trace.take().isEmpty());
}

TEST_F(EditorFixture, AutoformatHatchRemovesOnlyTheTypedSpace)
{
    load(QString(), 0);
    type(view, QStringLiteral("- "));
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyAutoformatHatchBackspace"));
    EXPECT_EQ(view.string(), QStringLiteral("-"));
    // Moving away and back disarms it: Backspace then demotes the bullet.
    load(QString(), 0);
    type(view, QStringLiteral("- "));
    press(view, Qt::Key_Left);
    press(view, Qt::Key_Right);
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyBackspaceChain"));
    EXPECT_EQ(view.string(), QString());
}

TEST_F(EditorFixture, TypingMergesByPositionAndTimeAndStructuralEditsAreStepsOfTheirOwn)
{
    load(QString(), 0);
    type(view, QStringLiteral("abc"));
    clock += 600;
    type(view, QStringLiteral("de"));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("abc"));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QString());

    // A demote in the middle of typing is its own step.
    load(QString(), 0);
    type(view, QStringLiteral("- x"));
    view.setSelectedRange(TextRange(2, 0));
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("x"));
    type(view, QStringLiteral("y"));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("x"));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("- x"));
}

TEST_F(EditorFixture, OutsideReseedsDropTheUndoHistory)
{
    load(QStringLiteral("one"), 3);
    type(view, QStringLiteral("!"));
    editor.setText(QStringLiteral("another note"));
    EXPECT_FALSE(view.undoManager().canUndo());
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("another note"));
    // An equal text changes nothing, not even the caret.
    view.setSelectedRange(TextRange(3, 0));
    editor.setText(QStringLiteral("another note"));
    EXPECT_EQ(view.selectedRange(), TextRange(3, 0));
}

TEST_F(EditorFixture, ConcealedEmphasisIsDeletedWholeAndStepsOver)
{
    // Off the caret line the delimiters are concealed; the restyle marks them.
    load(QStringLiteral("a **xy** b\nother"), 15);
    view.setSelectedRange(TextRange(8, 0)); // right after the closing delimiter
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyEmphasisBoundaryDelete"));
    EXPECT_EQ(view.string(), QStringLiteral("a **x** b\nother"));
    EXPECT_EQ(view.selectedRange().location, 5);
    press(view, Qt::Key_Backspace); // the content's last character: the delimiters go with it
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("applyPlainDelete"));
    EXPECT_EQ(view.string(), QStringLiteral("a  b\nother"));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("a **x** b\nother"));
}

TEST_F(EditorFixture, ACaretBeyondTheTextIsClamped)
{
    load(QStringLiteral("abc"), 0);
    view.setSelectedRange(TextRange(4, 0));
    EXPECT_EQ(view.selectedRange(), TextRange(3, 0));
}

TEST_F(EditorFixture, KeyEquivalentsUseCtrl)
{
    // Ahead of the real inline toolbar: what a Ctrl chord asks of it.
    struct FormatProbe : EditorInputHandler {
        std::optional<InlineFormat::MarkerType> format;
        bool shortcut(const EditorShortcut& chord) override
        {
            const bool bold = !chord.shift && chord.lower == u'b', strike = chord.shift && chord.lower == u's';
            if (!chord.command || chord.option || chord.control || !(bold || strike))
                return false;
            format = bold ? InlineFormat::MarkerType::bold : InlineFormat::MarkerType::strikethrough;
            return true;
        }
    };
    auto& probe = static_cast<FormatProbe&>(
        view.installInputHandler(std::make_unique<FormatProbe>(), DropAwareTextView::InstallAt::front));
    std::optional<InlineFormat::MarkerType>& format = probe.format;
    int finds = 0;
    QObject::connect(&editor, &MarkdownTextView::findRequested, [&] { ++finds; });
    const auto clear = qScopeGuard([&] { view.removeInputHandler(&probe); });
    load(QStringLiteral("text"), 0);
    press(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(format, InlineFormat::MarkerType::bold);
    format.reset();
    press(view, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier); // Shift+B is not bold
    EXPECT_FALSE(format);
    press(view, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(format, InlineFormat::MarkerType::strikethrough);
    press(view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(finds, 1);
    // Ctrl+Return ticks the caret line's task through the coordinator.
    load(QStringLiteral("- [ ] a task"), 8);
    press(view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("- [x] a task"));
}

TEST_F(EditorFixture, EscapeCancelsADragBeforeAnyMenuCloses)
{
    // A drag in flight, as the table chrome's handler would report it, over a real open slash menu.
    struct DragProbe : EditorInputHandler {
        int drags = 0;
        bool key(EditorKey key) override { return key == EditorKey::escape && ++drags; }
    };
    auto& probe = static_cast<DragProbe&>(
        view.installInputHandler(std::make_unique<DragProbe>(), DropAwareTextView::InstallAt::front));
    const auto clear = qScopeGuard([&] { view.removeInputHandler(&probe); });
    load(QString(), 0);
    press(view, 0, {}, QStringLiteral("/"));
    ASSERT_TRUE(editor.coordinator().slashMenuState());
    const int& drags = probe.drags;
    const auto menuOpen = [&] { return editor.coordinator().slashMenuState().has_value(); };
    press(view, Qt::Key_Escape);
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(menuOpen());
}

TEST_F(EditorFixture, ABrokenTableIsNeverDeletedOutsideTheSelection)
{
    const QString text = QStringLiteral("intro text\n| a | b |\n| --- | --- |\n| c | d |\nafter");
    load(text, 0);
    view.setSelectedRange(TextRange::fromBounds(5, int(text.indexOf(QStringLiteral("| c"))) + 2));
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("onBlockAtomicDelete"));
    EXPECT_EQ(view.string(), QStringLiteral("intro\n| a | b |\n| --- | --- |\n| c | d |\nafter"));
}

TEST_F(EditorFixture, AFailedImagePasteShowsAToast)
{
    std::optional<ToastMessage> toast;
    editor.coordinator().showToast = [&](const ToastMessage& m) { toast = m; };
    const auto clear = qScopeGuard([&] { editor.coordinator().showToast = {}; });
    load(QStringLiteral("x"), 1);
    EXPECT_TRUE(editor.coordinator().handleImageDataPaste(QByteArray("png"), 1)); // no vault root
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->style, ToastStyle::warning);
    EXPECT_EQ(view.string(), QStringLiteral("x"));
}

TEST_F(EditorFixture, FindMatchesAreMarkedOnTheLineTheCurrentOneFully)
{
    const QString text = QStringLiteral("apple pie\nno fruit\napple tart and apple jam\n");
    load(text, 0);
    const auto at = [&](int from) { return int(text.indexOf(QStringLiteral("apple"), from)); };
    const int a = at(0), b = at(a + 1), c = at(b + 1);
    EditorFindHighlight highlight;
    highlight.ranges = {{a, 5}, {b, 5}, {c, 5}, {int(text.size()) - 2, 9}}; // the last one runs past the text
    highlight.currentIndex = 1;
    highlight.revealToken = 1;
    editor.setFindHighlight(highlight);

    LayoutManager& layout = view.layoutManager();
    const auto background = [&](int i) { return layout.temporaryAttributes(i).backgroundColor(); };
    ASSERT_TRUE(background(b + 2));
    EXPECT_EQ(*background(b + 2), Brand::yellow());
    ASSERT_TRUE(background(a));
    EXPECT_EQ(background(a)->rgb(), Brand::yellow().rgb());
    EXPECT_NEAR(background(a)->alphaF(), 0.35, 0.01);
    EXPECT_EQ(layout.temporaryAttributes(c + 4).foregroundColor(), Brand::ink());
    EXPECT_FALSE(background(a + 5)) << "the space after a match";
    EXPECT_FALSE(background(int(text.size()) - 1)) << "a range past the text marks nothing";
    EXPECT_EQ(view.string(), text);

    // The next match moves the full mark; closing find clears every mark.
    highlight.currentIndex = 2;
    highlight.revealToken = 2;
    editor.setFindHighlight(highlight);
    EXPECT_NEAR(background(b)->alphaF(), 0.35, 0.01);
    EXPECT_EQ(*background(c), Brand::yellow());
    editor.setFindHighlight(EditorFindHighlight::none());
    for (const int i : {a, b, c})
        EXPECT_FALSE(background(i));

    // In the dark appearance the faint marks keep the text's own light ink, which reads on them.
    editor.setColorScheme(ColorScheme::dark);
    editor.setFindHighlight(highlight);
    EXPECT_EQ(layout.temporaryAttributes(c).foregroundColor(), Brand::ink());
    EXPECT_FALSE(layout.temporaryAttributes(a).foregroundColor());

    // Another drawing attribute under the marks stays through marking and clearing; adjacent marks join.
    layout.addTemporaryAttribute(TextAttributes::underlineKey, 1, {a, 3});
    highlight.ranges = {{b, 2}, {b + 2, 3}, {c, 5}};
    highlight.currentIndex = 2;
    editor.setFindHighlight(highlight);
    EXPECT_EQ(layout.temporaryAttributes(a).underline(), 1);
    TextRange joined;
    layout.temporaryAttributes(b + 1, &joined);
    EXPECT_EQ(joined, TextRange(b, 5));
    editor.setFindHighlight(EditorFindHighlight::none());
    EXPECT_EQ(layout.temporaryAttributes(a).underline(), 1);
    EXPECT_FALSE(background(b));
    layout.removeTemporaryAttribute(TextAttributes::underlineKey, {0, int(text.size())});
    editor.setFindHighlight(highlight);
    layout.temporaryAttributes(b + 1, &joined);
    EXPECT_EQ(joined, TextRange(b, 5));
    EXPECT_EQ(*background(c), Brand::yellow());
}

TEST_F(EditorFixture, AMarkdownImageFromTheNotesFolderIsDrawnInTheText)
{
    QTemporaryDir vault;
    QDir(vault.path()).mkpath(QStringLiteral("attachments"));
    QDir(vault.path()).mkpath(QStringLiteral("Recipes"));
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(vault.filePath(QStringLiteral("attachments/x.png"))));
    editor.setVaultRoot(vault.path());
    editor.setNotePath(vault.filePath(QStringLiteral("Recipes/Soup.md")));
    const QString text = QStringLiteral("Soup\n![soup](../attachments/x.png)\nafter\n");
    load(text, 0);
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&view.layoutManager());
    ASSERT_NE(glyphs, nullptr);
    EXPECT_TRUE(glyphs->imageEmbeds().empty()) << "no images before the host gives its decoded images";

    editor.setEmbedImages([](const QString& path) -> std::optional<QImage> { return QImage(path); });
    ASSERT_EQ(glyphs->imageEmbeds().size(), 1u);
    const auto& embed = glyphs->imageEmbeds().front();
    EXPECT_EQ(embed.image.size(), QSize(300, 150));
    EXPECT_EQ(embed.displayHeight, 150);
    EXPECT_EQ(embed.lineRange.location, int(text.indexOf(u'!')));
    // The embed line's Markdown is hidden where the image stands.
    EXPECT_TRUE(view.textStorage().attributes(int(text.indexOf(QStringLiteral("soup")))).isConcealed());
    EXPECT_EQ(view.string(), text);
}

TEST_F(EditorFixture, DownLeavesATableThatEndsTheNoteForALineAfterABlankOne)
{
    load(QStringLiteral("| a |\n| - |\n| 1 |"), 15);
    view.moveDown();
    EXPECT_EQ(view.string(), QStringLiteral("| a |\n| - |\n| 1 |\n\n"));
    EXPECT_EQ(view.selectedRange(), TextRange(19, 0));
    view.insertText(QStringLiteral("Next"));
    EXPECT_EQ(view.string(), QStringLiteral("| a |\n| - |\n| 1 |\n\nNext"));
}

// The host's opening pane waits for this to reach its ready phase.
TEST_F(EditorFixture, TheFirstStyledTextIsReportedOnce)
{
    int reported = 0;
    QObject::connect(&editor, &MarkdownTextView::firstRestyled, [&] {
        ++reported;
        EXPECT_TRUE(view.textStorage().attributes(0).isConcealed()) << "reported after the pass styled the text";
    });
    load(QStringLiteral("# Title\nbody"), 0);
    load(QStringLiteral("# Other\nbody"), 0);
    EXPECT_EQ(reported, 1);
}

TEST_F(EditorFixture, TheHostsProvenanceBarsTheModelsUnchangedLinesOnlyInThePageLayout)
{
    const QString text = QStringLiteral("Summary from the call\n\nTyped by hand\n");
    load(text, int(text.size()));
    ProvenanceIndex index;
    index.rows.insert(0, {0, NoteProvenance::contentHash(QStringLiteral("Summary from the call")), BlockOrigin::ai(2, 3)});
    editor.setPageLayout(EditorMeasure::Mode::page);
    editor.setProvenance(index);
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&view.layoutManager());
    ASSERT_NE(glyphs, nullptr);
    ASSERT_EQ(glyphs->provenanceBars().size(), 1u);
    EXPECT_EQ(glyphs->provenanceBars().front().lineRange, TextRange(0, 21));

    // Editing the line takes its bar away; the compact layout shows none.
    view.setSelectedRange(TextRange(7, 0));
    view.insertText(QStringLiteral("!"));
    EXPECT_TRUE(glyphs->provenanceBars().empty());
    view.undo();
    EXPECT_EQ(glyphs->provenanceBars().size(), 1u);
    editor.setPageLayout(EditorMeasure::Mode::compact);
    EXPECT_TRUE(glyphs->provenanceBars().empty());
}

TEST_F(EditorFixture, FilesDropToTheHostAndTextLandsOutsideAHiddenBody)
{
    load(QStringLiteral("one\ntwo"), 0);
    std::vector<std::optional<QList<QUrl>>> states;
    QObject::connect(&view, &DropAwareTextView::fileDragStateChanged,
        [&](const std::optional<QList<QUrl>>& urls) { states.push_back(urls); });
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.md"))});
    const QPointF point = view.widgetPoint(view.caretRect(4, Affinity::downstream).center());

    // Without an installed file drop the view claims no copy and the files are not pasted as text.
    QDragEnterEvent unclaimed(point.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &unclaimed);
    EXPECT_FALSE(unclaimed.isAccepted() && unclaimed.dropAction() == Qt::CopyAction && !files.hasText());

    std::optional<int> droppedAt;
    QObject::connect(&view, &DropAwareTextView::filesDropped, [&](EditorFileDrop* drop) {
        EXPECT_EQ(drop->urls().size(), 1);
        droppedAt = drop->index();
        drop->answer(true);
    });
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(point, Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(droppedAt, 4);
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.front().has_value());
    EXPECT_FALSE(states.back().has_value()) << "the drag state ends with the drop";
    EXPECT_EQ(view.string(), QStringLiteral("one\ntwo"));

    // Text dropped where the toggle rule moves it.
    // "two" plays the hidden body: anything proposed inside it moves past it.
    view.blockHooks().hiddenRangeAdjust = [](const QString& text, TextRange r) -> std::optional<TextRange> {
        if (r.location >= 4 && r.location < text.size())
            return TextRange(int(text.size()), 0);
        return std::nullopt;
    };
    QMimeData words;
    words.setText(QStringLiteral("!"));
    QDragEnterEvent textEnter(point.toPoint(), Qt::CopyAction, &words, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &textEnter);
    QDropEvent textDrop(point, Qt::CopyAction, &words, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &textDrop);
    EXPECT_EQ(view.string(), QStringLiteral("one\ntwo!"));
}

// Escape selects the caret's block; copy writes it with the blocks flavour; Backspace deletes it as one undo step.
TEST_F(EditorFixture, ABlockSelectedWithEscapeCopiesWithItsFlavourAndDeletesAsOneStep)
{
    const QString text = QStringLiteral("one\n\ntwo\n\nthree");
    load(text, int(text.indexOf(QStringLiteral("two"))) + 1);
    press(view, Qt::Key_Escape);
    ASSERT_TRUE(editor.blockController().state().isBlocks());
    press(view, Qt::Key_C, Qt::ControlModifier);
    const auto copied = editor.blockHost().clipboardBlocks();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->trimmed(), QStringLiteral("two"));
    EXPECT_EQ(editor.blockHost().clipboardPlainText().value_or(QString()).trimmed(), QStringLiteral("two"));
    press(view, Qt::Key_Backspace);
    EXPECT_EQ(view.lastConsumedBy(), QStringLiteral("onBlockSelectionDelete"));
    EXPECT_FALSE(view.string().contains(QStringLiteral("two")));
    EXPECT_TRUE(view.string().startsWith(QStringLiteral("one")) && view.string().endsWith(QStringLiteral("three")));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), text);
    // An outside text drops the selection.
    press(view, Qt::Key_Escape);
    editor.setText(QStringLiteral("other"));
    EXPECT_FALSE(editor.blockController().state().isBlocks());
}

// The format shortcuts go through the inline tools; the toolbar's turn-into converts the selected block.
TEST_F(EditorFixture, FormatShortcutsAndTurnIntoEditTheSelection)
{
    load(QStringLiteral("make word bold"), 0);
    view.setSelectedRange(TextRange(5, 4));
    press(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("make **word** bold"));
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("make word bold"));
    view.setSelectedRange(TextRange(5, 4));
    editor.toolbarHost().turnInto(BlockConvert::BlockType::of(BlockConvert::BlockType::Case::heading2));
    EXPECT_EQ(view.string(), QStringLiteral("## make word bold"));
}

// The table chrome's geometry comes from the layout: one entry per table, its columns inside its frame.
TEST_F(EditorFixture, TableChromeGeometryComesFromTheLayout)
{
    load(QStringLiteral("intro\n\n| a | b |\n| --- | --- |\n| c | d |\n\nafter"), 0);
    QApplication::processEvents();
    const auto geometries = editor.tableGeometries();
    ASSERT_EQ(geometries.size(), 1);
    const auto& g = geometries.first();
    EXPECT_GT(g.frame.height(), 0);
    EXPECT_EQ(g.rowYBands.size(), 2); // header and one body row
    ASSERT_EQ(g.columnXBands.size(), 2);
    EXPECT_GE(g.columnXBands.first().lower, g.frame.left());
    EXPECT_LE(g.columnXBands.last().upper, g.frame.right() + 0.5);
}

namespace {
QString bracketed(const QString& markdown)
{
    return u"<p>"_qs + markdown + u"</p>"_qs;
}
} // namespace

// A copy's HTML is what the installed renderer gives for the selected Markdown, unwrapped; the renderer lives
// above the editor, so this stands in for it. Without one the copy carries the Markdown alone.
TEST(DropAwareTextView, CopyCarriesTheInstalledRenderersHtmlOfTheSelectedMarkdown)
{
    DropAwareTextView view;
    view.setString(u"one **two** three"_qs);
    view.setSelectedRange(TextRange(4, 7));
    CopyHtmlFlavor::install(&bracketed);
    view.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), u"**two**"_qs);
    EXPECT_EQ(copied->html(), u"<p>**two**</p>"_qs);
    CopyHtmlFlavor::install(nullptr);
    view.copy();
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasHtml());
}

// Return on the empty item that ends a list leaves a blank line under it, and the paragraph typed next keeps it.
TEST_F(EditorFixture, AListEndedWithReturnKeepsABlankLineBeforeTheNextParagraph)
{
    load(QStringLiteral("Intro\n"), 6);
    type(view, QStringLiteral("- milk"));
    press(view, Qt::Key_Return);
    type(view, QStringLiteral("eggs"));
    press(view, Qt::Key_Return);
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("Intro\n- milk\n- eggs\n\n"));
    type(view, QStringLiteral("Then the shop"));
    EXPECT_EQ(view.string(), QStringLiteral("Intro\n- milk\n- eggs\n\nThen the shop"));
}
