// The block drag and selection on a real text widget: the handle overlay lives in the editor's viewport, the
// geometries come from the widget's layout, and the pointer events go through the widgets.
#include "editor/blocks/BlockController.h"
#include "editor/blocks/views/BlockChromeViews.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// The layout's block rectangles are protected in the widget.
class BlockTextEdit : public QPlainTextEdit {
public:
    QRectF blockRect(const QTextBlock& b) const { return blockBoundingGeometry(b).translated(contentOffset()); }
};

class TextWidgetHost : public BlockEditorHost {
public:
    explicit TextWidgetHost(QPlainTextEdit& edit)
        : m_edit(edit)
    {
        QObject::connect(edit.document(), &QTextDocument::contentsChanged, [this] { ++m_generation; });
    }
    QString text() const override { return m_edit.toPlainText(); }
    quint64 textGeneration() const override { return m_generation; }
    int selectionLocation() const override { return m_edit.textCursor().selectionStart(); }
    int selectionLength() const override { return m_edit.textCursor().selectionEnd() - m_edit.textCursor().selectionStart(); }
    void setSelection(int location, int length) override
    {
        QTextCursor c(m_edit.document());
        c.setPosition(location);
        c.setPosition(location + length, QTextCursor::KeepAnchor);
        m_edit.setTextCursor(c);
    }
    void applyWholeDocumentReplacement(const QString& text, int caret) override
    {
        QTextCursor c(m_edit.document());
        c.select(QTextCursor::Document);
        c.beginEditBlock(); // one undo step
        c.insertText(text);
        c.endEditBlock();
        setSelection(caret, 0);
    }
    QSet<int> collapsedToggles() const override { return m_collapsed; }
    void setCollapsedToggles(const QSet<int>& o) override { m_collapsed = o; }
    void writeBlocksToClipboard(const QString& markdown) override { m_clipboard = markdown; }
    std::optional<QString> clipboardBlocks() const override { return m_clipboard; }
    std::optional<QString> clipboardPlainText() const override { return m_clipboard; }
    void blockSelectionDidChange(const BlockSelection::State&) override { ++selectionChanges; }
    int selectionChanges = 0;

private:
    QPlainTextEdit& m_edit;
    quint64 m_generation = 1;
    QSet<int> m_collapsed;
    std::optional<QString> m_clipboard;
};

std::vector<BlockHover::BlockGeometry> geometriesOf(BlockTextEdit& edit)
{
    std::vector<BlockHover::BlockGeometry> out;
    int i = 0;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next(), ++i) {
        const QRectF r = edit.blockRect(b);
        out.push_back({i, r, r, r.left()});
    }
    return out;
}

void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(BlockDragWidget, HandleDragMovesTheBlockAndSelectionKeysActOnTheWidget)
{
    BlockTextEdit edit;
    edit.resize(400, 300);
    edit.setPlainText(u"alpha\nbeta\ngamma\ndelta"_qs);
    edit.show();
    QApplication::processEvents();
    TextWidgetHost host(edit);
    BlockController controller(host);

    // The handle sits in the gutter of the first block; its drag runs the controller's drag.
    BlockChromeOverlayView handle(edit.viewport());
    const auto first = geometriesOf(edit)[0].frame;
    handle.setGeometry(0, int(first.top()), 40, int(first.height()));
    handle.show();
    std::optional<int> gap;
    handle.onDragStart = [&] { controller.beginDrag(0, geometriesOf(edit)); };
    handle.onDragChanged = [&](QPointF p) { gap = controller.updateDrag(p, geometriesOf(edit)); };
    handle.onDragEnded = [&](QPointF) { controller.endDrag(); };

    const auto geometries = geometriesOf(edit);
    const QPointF start(30, first.height() / 2);
    send(&handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(&handle, QEvent::MouseMove, start + QPointF(0, 2), Qt::LeftButton); // within 3 points: still a click
    EXPECT_FALSE(controller.isDragging());
    // Down to the lower half of the third block: the gap after it.
    const QPointF target(30, geometries[2].frame.center().y() + geometries[2].frame.height() / 4);
    send(&handle, QEvent::MouseMove, target - QPointF(0, first.top()), Qt::LeftButton);
    EXPECT_TRUE(controller.isDragging());
    EXPECT_EQ(gap, 3);
    send(&handle, QEvent::MouseButtonRelease, target - QPointF(0, first.top()), Qt::NoButton);
    EXPECT_FALSE(controller.isDragging());
    EXPECT_EQ(edit.toPlainText(), u"beta\ngamma\nalpha\ndelta"_qs);
    edit.undo(); // the move was one undo step
    EXPECT_EQ(edit.toPlainText(), u"alpha\nbeta\ngamma\ndelta"_qs);

    // Block selection on the same widget: Escape selects the caret's block, Shift-Down extends, the move and the
    // delete act on the widget's text.
    host.setSelection(7, 0); // in "beta"
    ASSERT_TRUE(controller.handleEscape());
    ASSERT_TRUE(controller.handleArrow(BlockSelection::Direction::down, true));
    EXPECT_GE(host.selectionChanges, 2);
    ASSERT_TRUE(controller.handleMove(BlockSelection::Direction::up));
    EXPECT_EQ(edit.toPlainText(), u"beta\ngamma\nalpha\ndelta"_qs);
    ASSERT_TRUE(controller.handleDelete());
    EXPECT_EQ(edit.toPlainText(), u"alpha\ndelta"_qs);
}
