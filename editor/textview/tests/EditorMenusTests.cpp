#include "editor/textview/MarkdownTextView.h"

#include "design/views/Toast.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void press(QWidget& widget, int key, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &event);
    QApplication::processEvents();
}

void type(QWidget& widget, const QString& text)
{
    for (const QChar c : text)
        press(widget, 0, QString(c));
}

class FixedSizeOverlay : public QWidget {
public:
    using QWidget::QWidget;
    QSize hint {200, 80};
    QSize sizeHint() const override { return hint; }
};

// The inline tools' side as a small table of rows; the real models live with the inline tools.
struct RowTools : EditorMenuTools {
    QStringList labels {"Heading", "Link to note", "Image", "Text"};
    int overlayUpdates = 0;
    QStringList rows(const QString& query) const
    {
        QStringList out;
        for (const QString& l : labels)
            if (l.startsWith(query, Qt::CaseInsensitive))
                out << l;
        return out;
    }
    bool shouldTriggerOnSlash(const QString& text, int caret) const override
    {
        return caret == 0 || text[caret - 1] == u' ' || text[caret - 1] == u'\n';
    }
    std::optional<EditorMenuOpenState> updatedSlashState(
        const QString& text, int caret, const EditorMenuOpenState& open) const override
    {
        if (open.triggerLocation >= text.size() || text[open.triggerLocation] != u'/' || caret <= open.triggerLocation)
            return std::nullopt;
        return EditorMenuOpenState {open.triggerLocation, text.mid(open.triggerLocation + 1, caret - open.triggerLocation - 1), 0};
    }
    int slashRowCount(const QString& query) const override { return int(rows(query).size()); }
    std::optional<SlashRowEffect> applySlashRow(
        const QString& text, TextRange trigger, const QString& query, int row) const override
    {
        const QString label = rows(query)[row];
        QString out = text;
        if (label == u"Image")
            return SlashRowEffect {SlashRowEffect::Kind::pickImage, {}, 0};
        if (label == u"Link to note") {
            out.replace(trigger.location, trigger.length, QStringLiteral("[[]]"));
            return SlashRowEffect {SlashRowEffect::Kind::replaceThenLinkToNote, out, trigger.location + 2};
        }
        const QString insert = label == u"Heading" ? QStringLiteral("# ") : QString();
        out.replace(trigger.location, trigger.length, insert);
        return SlashRowEffect {SlashRowEffect::Kind::replace, out, trigger.location + int(insert.size())};
    }
    std::optional<std::pair<QString, int>> applyImageEmbed(
        const QString& text, TextRange trigger, const QString& name) const override
    {
        QString out = text;
        const QString embed = QStringLiteral("![[%1]]").arg(name);
        out.replace(trigger.location, trigger.length, embed);
        return std::pair {out, trigger.location + int(embed.size())};
    }
    bool shouldTriggerOnSecondBracket(const QString& text, int caret) const override
    {
        return caret > 0 && text[caret - 1] == u'[';
    }
    std::optional<EditorMenuOpenState> updatedNoteLinkState(
        const QString& text, int caret, const EditorMenuOpenState& open) const override
    {
        if (text.mid(open.triggerLocation, 2) != u"[[" || caret < open.triggerLocation + 2)
            return std::nullopt;
        return EditorMenuOpenState {open.triggerLocation, text.mid(open.triggerLocation + 2, caret - open.triggerLocation - 2), 0};
    }
    QStringList matchingTitles(const QString& query, const VaultDocs& docs, int limit) const override
    {
        QStringList out;
        for (const VaultDoc& d : docs)
            if (d.title.startsWith(query, Qt::CaseInsensitive) && out.size() < limit)
                out << d.title;
        return out;
    }
    std::pair<QString, int> applyCompletion(
        const QString& text, const EditorMenuOpenState& open, const QString& title) const override
    {
        QString out = text;
        int end = open.triggerLocation + 2 + int(open.query.size());
        if (out.mid(end, 2) == u"]]")
            end += 2;
        const QString link = QStringLiteral("[[%1]]").arg(title);
        out.replace(open.triggerLocation, end - open.triggerLocation, link);
        return {out, open.triggerLocation + int(link.size())};
    }
    QWidget* makeSlashOverlay(QWidget* parent) override { return new FixedSizeOverlay(parent); }
    QWidget* makeNoteLinkOverlay(QWidget* parent) override { return new FixedSizeOverlay(parent); }
    void setOverlayInputs(QWidget*, const OverlayInputs&) override { ++overlayUpdates; }
};

struct MenuFixture : ::testing::Test {
    MarkdownTextView editor;
    DropAwareTextView& view = editor.textView();
    MarkdownTextView::Coordinator& c = editor.coordinator();
    RowTools tools;
    std::vector<ToastMessage> toasts;
    void SetUp() override
    {
        editor.resize(700, 400);
        editor.show();
        c.menuTools = &tools;
        VaultDoc project;
        project.title = QStringLiteral("Project");
        project.path = QStringLiteral("Project.md");
        editor.setVaultDocs({project});
        c.showToast = [this](const ToastMessage& m) { toasts.push_back(m); };
        view.setFocus();
        QApplication::processEvents();
    }
    void load(const QString& text)
    {
        editor.setText(text);
        view.setSelectedRange(TextRange(int(text.size()), 0));
    }
};

} // namespace

TEST(EditorMenuPlacement, PicksASideAndKeepsIt)
{
    const QRectF visible(0, 0, 600, 400);
    struct Case {
        const char* name;
        QRectF anchor;
        QSizeF size;
        std::optional<EditorMenuSide> side;
        EditorMenuSide wantSide;
        QRectF wantFrame;
        std::optional<double> wantMax;
    };
    const Case cases[] = {
        {"room below", {50, 40, 8, 20}, {200, 100}, std::nullopt, EditorMenuSide::below, {50, 64, 200, 100}, {}},
        {"near the bottom", {50, 350, 8, 20}, {200, 100}, std::nullopt, EditorMenuSide::above,
            {50, 246, 200, 100}, {}},
        {"above stays above", {50, 200, 8, 20}, {200, 100}, EditorMenuSide::above, EditorMenuSide::above,
            {50, 96, 200, 100}, {}},
        {"above no longer fits", {50, 60, 8, 20}, {200, 100}, EditorMenuSide::above, EditorMenuSide::below,
            {50, 84, 200, 100}, {}},
        {"pushed left at the right edge", {550, 40, 8, 20}, {200, 100}, std::nullopt, EditorMenuSide::below,
            {400, 64, 200, 100}, {}},
        {"taller than the room below: scrolls there, off the caret's line", {50, 40, 8, 20}, {200, 500},
            std::nullopt, EditorMenuSide::below, {50, 64, 200, 336}, 336.0},
    };
    for (const Case& k : cases) {
        const auto p = EditorMenuPlacement::place(k.anchor, k.size, visible, k.side);
        EXPECT_EQ(p.side, k.wantSide) << k.name;
        EXPECT_EQ(p.frame, k.wantFrame) << k.name;
        EXPECT_EQ(p.maxHeight, k.wantMax) << k.name;
    }
}

TEST_F(MenuFixture, TheSlashMenuOpensAtABlockStartFiltersAndApplies)
{
    load(QStringLiteral("word"));
    type(view, QStringLiteral("/"));
    EXPECT_FALSE(c.slashMenuState()) << "a slash inside a word is text";
    load(QStringLiteral("first\n"));
    type(view, QStringLiteral("/he"));
    ASSERT_TRUE(c.slashMenuState());
    EXPECT_EQ(c.slashMenuState()->triggerLocation, 6);
    EXPECT_EQ(c.slashMenuState()->query, QStringLiteral("he"));
    ASSERT_TRUE(c.slashMenuOverlay());
    EXPECT_TRUE(c.slashMenuOverlay()->isVisible());
    EXPECT_EQ(c.slashMenuSide(), EditorMenuSide::below);
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("first\n# "));
    EXPECT_FALSE(c.slashMenuState());
    view.undo();
    EXPECT_EQ(view.string(), QStringLiteral("first\n/he")) << "the row is one undo step";
}

TEST_F(MenuFixture, AQueryWithoutRowsStaysOpenUntilASpace)
{
    load(QString());
    type(view, QStringLiteral("/zz"));
    ASSERT_TRUE(c.slashMenuState());
    EXPECT_EQ(tools.slashRowCount(c.slashMenuState()->query), 0);
    type(view, QStringLiteral(" "));
    EXPECT_FALSE(c.slashMenuState());
}

TEST_F(MenuFixture, ArrowsClampAtTheLastRowAndTheOtherMenuWaits)
{
    load(QString());
    type(view, QStringLiteral("/"));
    for (int i = 0; i < 6; ++i)
        press(view, Qt::Key_Down);
    EXPECT_EQ(c.slashMenuState()->highlightedIndex, 3);
    press(view, Qt::Key_Up);
    EXPECT_EQ(c.slashMenuState()->highlightedIndex, 2);
    type(view, QStringLiteral("[["));
    EXPECT_FALSE(c.noteLinkState()) << "never both open";
}

TEST_F(MenuFixture, LinkToNoteOpensTheCompletionInPlace)
{
    load(QStringLiteral("See "));
    type(view, QStringLiteral("/link"));
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("See [[]]"));
    EXPECT_FALSE(c.slashMenuState());
    ASSERT_TRUE(c.noteLinkState());
    EXPECT_EQ(c.noteLinkState()->triggerLocation, 4);
    type(view, QStringLiteral("Pro"));
    EXPECT_EQ(c.noteLinkState()->query, QStringLiteral("Pro"));
    press(view, Qt::Key_Tab);
    EXPECT_EQ(view.string(), QStringLiteral("See [[Project]]"));
    EXPECT_FALSE(c.noteLinkState());
}

TEST_F(MenuFixture, EscapeClosesTheMenusInOrder)
{
    int tableMenuDismissals = 0;
    c.chromeMenus.dismissTableChromeMenu = [&] { return ++tableMenuDismissals == 1; };
    load(QString());
    type(view, QStringLiteral("[["));
    ASSERT_TRUE(c.noteLinkState());
    press(view, Qt::Key_Escape);
    EXPECT_FALSE(c.noteLinkState());
    EXPECT_EQ(tableMenuDismissals, 0);
    press(view, Qt::Key_Escape);
    EXPECT_EQ(tableMenuDismissals, 1);
    EXPECT_EQ(view.string(), QStringLiteral("[["));
}

TEST_F(MenuFixture, TheImageRowEmbedsThePickedFileOrSaysWhyNot)
{
    QTemporaryDir vault;
    editor.setVaultRoot(vault.path());
    const QString picture = vault.filePath(QStringLiteral("picked.png"));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG fake bytes");
    }
    std::optional<QString> pick;
    c.imageOpenPanelPresenter = [&] { return pick; };

    load(QString());
    type(view, QStringLiteral("/im"));
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("/im")) << "cancelling keeps the typed trigger";
    EXPECT_TRUE(toasts.empty());

    load(QString());
    pick = vault.filePath(QStringLiteral("missing.png"));
    type(view, QStringLiteral("/im"));
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("/im"));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, QStringLiteral("Couldn't add the image."));

    load(QString());
    pick = picture;
    type(view, QStringLiteral("/im"));
    press(view, Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("![[picked.png]]"));
    EXPECT_TRUE(QFile::exists(vault.filePath(QStringLiteral("attachments/picked.png"))));
}
