#include "editor/blocks/BlockController.h"

#include <gtest/gtest.h>

using namespace tollvane;
using S = BlockSelection::State;
using D = BlockSelection::Direction;

namespace {

// The editor as the controller sees it: a text, a selection, the collapsed toggles and a clipboard.
class TextHost : public BlockEditorHost {
public:
    explicit TextHost(QString t) : m_text(std::move(t)) {}
    QString text() const override { return m_text; }
    quint64 textGeneration() const override { return m_generation; }
    int selectionLocation() const override { return m_loc; }
    int selectionLength() const override { return m_len; }
    void setSelection(int l, int n) override { m_loc = l, m_len = n; }
    void applyWholeDocumentReplacement(const QString& t, int caret) override
    {
        m_text = t;
        ++m_generation;
        m_loc = caret;
        m_len = 0;
        ++edits;
    }
    QSet<int> collapsedToggles() const override { return collapsed; }
    void setCollapsedToggles(const QSet<int>& o) override { collapsed = o; }
    void writeBlocksToClipboard(const QString& md) override { clipboard = md; }
    std::optional<QString> clipboardBlocks() const override { return clipboard; }
    std::optional<QString> clipboardPlainText() const override { return clipboard; }
    QSet<int> collapsed;
    std::optional<QString> clipboard;
    int edits = 0;

private:
    QString m_text;
    quint64 m_generation = 1;
    int m_loc = 0, m_len = 0;
};

const QString toggle = u"<details>\n<summary>T</summary>\nbody\n</details>"_qs;

} // namespace

TEST(BlockController, TypingOverNonContiguousSelectionKeepsTheBlocksBetween)
{
    TextHost host(u"a\nb\nc\nd\ne\nf"_qs);
    BlockController c(host);
    c.setState(S::blocks({2, 5}, 2));
    ASSERT_TRUE(c.handleTypedReplacement(u"x"_qs));
    EXPECT_EQ(host.text(), u"a\nb\nx\nd\ne"_qs);
    EXPECT_EQ(host.selectionLocation(), 5); // right after the typed text
    EXPECT_EQ(c.state(), S::textCaret());
}

TEST(BlockController, StaleSelectionIsDroppedBeforeActing)
{
    TextHost host(u"a\nb"_qs);
    BlockController c(host);
    c.setState(S::blocks({1, 6}, 6));
    EXPECT_TRUE(c.handleArrow(D::up, false));
    EXPECT_EQ(c.state(), S::blocks({0}, 0));
    c.setState(S::blocks({1, 6}, 6));
    ASSERT_TRUE(c.handleDelete());
    EXPECT_EQ(host.text(), u"a"_qs);
}

TEST(BlockController, MultiBlockMoveKeepsEveryMovedToggleCollapsed)
{
    // Toggles T and U, both collapsed, are selected and moved down past W, which is open.
    const auto make = [](const char* title) {
        return u"<details>\n<summary>"_qs + QString::fromUtf8(title) + u"</summary>\nbody\n</details>"_qs;
    };
    TextHost host(make("T") + u"\n"_qs + make("U") + u"\n"_qs + make("W"));
    host.collapsed = {0, 1};
    BlockController c(host);
    c.setState(S::blocks({1, 5}, 1));
    ASSERT_TRUE(c.handleMove(D::down));
    EXPECT_EQ(host.text(), make("W") + u"\n"_qs + make("T") + u"\n"_qs + make("U"));
    EXPECT_EQ(host.collapsed, (QSet<int> {1, 2}));
    EXPECT_TRUE(c.state().isBlocks());
}

TEST(BlockController, EscapeSelectsTheWholeQuoteRunAndDeleteClearsIt)
{
    TextHost host(u"p\n> a\n> b\n> c\nq"_qs);
    host.setSelection(6, 0);
    BlockController c(host);
    ASSERT_TRUE(c.handleEscape());
    EXPECT_EQ(c.state(), S::blocks({1, 2, 3}, 2));
    ASSERT_TRUE(c.handleDelete());
    EXPECT_EQ(host.text(), u"p\nq"_qs);
    EXPECT_EQ(host.selectionLocation(), 2);
    EXPECT_EQ(c.state(), S::none());
}

TEST(BlockController, CommandATwiceCopyAndPasteReplace)
{
    TextHost host(u"one\ntwo\nthree\nfour"_qs);
    host.setSelection(5, 0);
    BlockController c(host);
    c.handleCommandA();
    EXPECT_EQ(c.state(), S::textRange());
    EXPECT_EQ(host.selectionLength(), 3);
    c.handleCommandA();
    EXPECT_EQ(c.state(), S::blocks({0, 1, 2, 3}, 1));
    c.setState(S::blocks({0, 1}, 0));
    ASSERT_TRUE(c.copySelection());
    EXPECT_EQ(host.clipboard, u"one\ntwo\n"_qs);
    c.setState(S::blocks({2, 3}, 2));
    ASSERT_TRUE(c.pasteReplace());
    EXPECT_EQ(host.text(), u"one\ntwo\none\ntwo"_qs);
}

TEST(BlockController, DuplicateCollapsedToggleCopiesItCollapsed)
{
    TextHost host(toggle + u"\nz"_qs);
    host.collapsed = {0};
    host.setSelection(12, 0); // the summary line
    BlockController c(host);
    ASSERT_TRUE(c.duplicate());
    EXPECT_EQ(host.text(), toggle + u"\n"_qs + toggle + u"\nz"_qs);
    EXPECT_EQ(host.collapsed, (QSet<int> {0, 1}));
}

TEST(BlockController, MenuActionsAndItems)
{
    const auto items = BlockChromeMenuModel::items(0, 1);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0].destructive);
    EXPECT_FALSE(items[2].enabled);
    EXPECT_FALSE(items[3].enabled);
    TextHost host(u"a\nb\nc"_qs);
    BlockController c(host);
    ASSERT_TRUE(c.performBlockAction(BlockChromeMenuModel::Action::moveDown, 0));
    EXPECT_EQ(host.text(), u"b\na\nc"_qs);
    EXPECT_EQ(host.selectionLocation(), 2);
    ASSERT_TRUE(c.performBlockAction(BlockChromeMenuModel::Action::delete_, 2));
    EXPECT_EQ(host.text(), u"b\na"_qs);
    EXPECT_FALSE(c.performBlockAction(BlockChromeMenuModel::Action::moveUp, 0));
}

TEST(BlockController, DragGapsRefuseNoOpsAndSnapOutOfFences)
{
    TextHost host(u"a\nb\nc\n```\nx\n```\nd"_qs);
    BlockController c(host);
    std::vector<BlockHover::BlockGeometry> geo;
    for (int i = 0; i < 7; ++i)
        geo.push_back({i, QRectF(0, i * 20, 300, 20), QRectF(0, i * 20 + 2, 100, 16), 0});
    EXPECT_FALSE(BlockDrop::target({5, 45}, geo, 1)); // gap 2: right after the source
    EXPECT_EQ(BlockDrop::target({5, 500}, geo, 0), 7);
    c.beginDrag(0, geo);
    EXPECT_EQ(c.updateDrag({5, 85}, geo), 3); // gap 4 inside the fence snaps before it
    ASSERT_TRUE(c.endDrag());
    EXPECT_EQ(host.text(), u"b\nc\na\n```\nx\n```\nd"_qs);
    EXPECT_FALSE(c.isDragging());
    c.beginDrag(0, geo);
    c.updateDrag({5, 500}, geo);
    c.cancelDrag();
    EXPECT_FALSE(c.endDrag());
    EXPECT_EQ(host.edits, 1);
}
