#include "editor/inline/EmbedImageCache.h"
#include "editor/inline/InlineLink.h"
#include "editor/inline/InlineToolbar.h"
#include "editor/inline/MenuPlacement.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using T = BlockConvert::BlockType::Case;

namespace {

// A tiny block layer for the toolbar: one block per line, kinds by the line's first characters; a block of
// current type heading 2 ("## ") offers every target but that one.
InlineToolbarBlocks lineBlocks()
{
    InlineToolbarBlocks b;
    b.outline = [](const QString& text) {
        QList<BlockSpan> out;
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            BlockKind kind = BlockKind::text;
            if (lines[i].trimmed().isEmpty())
                kind = BlockKind::blank;
            else if (lines[i].startsWith(u"```"))
                kind = BlockKind::code;
            else if (lines[i].startsWith(u"#"))
                kind = BlockKind::heading;
            out << BlockSpan {int(i), {int(i), int(i) + 1}, kind};
        }
        return out;
    };
    b.targets = [](const QString& text, LineRange r) -> std::optional<QList<BlockConvert::BlockType>> {
        const QString line = text.split(u'\n')[r.lowerBound];
        if (line.startsWith(u"```"))
            return QList<BlockConvert::BlockType> {};
        BlockConvert::BlockType current {line.startsWith(u"## ") ? T::heading2 : line.startsWith(u"- [ ]") ? T::todo
                : line.startsWith(u"# ")                         ? T::heading1
                                                                 : T::text};
        QList<BlockConvert::BlockType> out;
        for (const auto& t : InlineToolbarContent::targetOrder())
            if (!(t == current))
                out << t;
        return out;
    };
    return b;
}

QList<T> types(const QList<BlockConvert::BlockType>& targets)
{
    QList<T> out;
    for (const auto& t : targets)
        out << t.kind;
    return out;
}

} // namespace

TEST(InlineToolbarContent, Decide)
{
    const QString text = u"para\n## Two\n```\n\n- [ ] task\n# One"_qs;
    const auto para = InlineToolbarContent::decide(text, {0, 1}, lineBlocks());
    ASSERT_TRUE(para);
    EXPECT_TRUE(para->formatsAvailable);
    EXPECT_EQ(para->turnIntoTargets.size(), 13);
    EXPECT_FALSE(types(para->turnIntoTargets).contains(T::text));
    EXPECT_FALSE(types(InlineToolbarContent::decide(text, {1, 2}, lineBlocks())->turnIntoTargets).contains(T::heading2));
    EXPECT_FALSE(InlineToolbarContent::decide(text, {2, 3}, lineBlocks())); // code: no formats, no targets
    EXPECT_FALSE(InlineToolbarContent::decide(text, {3, 4}, lineBlocks())); // blank only
    EXPECT_FALSE(InlineToolbarContent::decide(text, {0, 0}, lineBlocks()));
    const auto two = InlineToolbarContent::decide(text, {4, 6}, lineBlocks());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->turnIntoTargets.size(), 12);
    EXPECT_EQ(two->turnIntoTargets.first().kind, T::text);
    EXPECT_EQ(InlineToolbarButtons::order().size(), 7);
    EXPECT_EQ(InlineToolbarButtons::order()[5].kind, InlineToolbarButtons::Item::Kind::link);
}

TEST(InlineToolbarPlacement, AboveBelowAndClamped)
{
    const QRectF visible(0, 0, 1000, 800); // y grows upwards
    const QSizeF panel(200, 40);
    EXPECT_EQ(InlineToolbarPlacement::decide(QRectF(400, 500, 100, 20), panel, visible), QPointF(350, 528));
    // Near the top of the screen the panel goes below.
    EXPECT_EQ(InlineToolbarPlacement::decide(QRectF(400, 770, 100, 20), panel, visible), QPointF(350, 722));
    // Exactly enough room above still goes above.
    EXPECT_EQ(InlineToolbarPlacement::decide(QRectF(400, 732, 100, 20), panel, visible).y(), 760);
    // Near the right edge the panel's right edge meets the screen's.
    EXPECT_EQ(InlineToolbarPlacement::decide(QRectF(950, 500, 40, 20), panel, visible).x(), 800);
}

TEST(InlineLink, ClicksAndCommands)
{
    const QString text = u"see [docs](https://a.example/x) and [m](mailto:a@b) [r](notes/x.md) [u](HTTPS://B.EXAMPLE)"_qs;
    EXPECT_EQ(InlineLink::clickTarget(text, 6), QUrl(u"https://a.example/x"_qs));
    EXPECT_TRUE(InlineLink::clickTarget(text, int(text.indexOf(u") and")) + 1)); // just after ")"
    EXPECT_FALSE(InlineLink::clickTarget(text, int(text.indexOf(u"[m]")) + 1));
    EXPECT_FALSE(InlineLink::clickTarget(text, int(text.indexOf(u"[r]")) + 1));
    EXPECT_TRUE(InlineLink::clickTarget(text, int(text.indexOf(u"[u]")) + 1));
    EXPECT_FALSE(InlineLink::clickTarget(text, 1));

    const auto edit = InlineLink::command(text, TextRange(6, 0), std::nullopt);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->kind, InlineLink::Command::Kind::editAddress);
    EXPECT_EQ(edit->initialURL, u"https://a.example/x");
    const auto r = InlineLink::commit(text, *edit, u" https://b.example "_qs);
    ASSERT_TRUE(r);
    QString t = text;
    t.replace(r->range.location, r->range.length, r->replacementText);
    EXPECT_TRUE(t.startsWith(u"see [docs](https://b.example) and"));
    EXPECT_EQ(r->selectedRangeAfter, TextRange(11 + 17, 0));
    EXPECT_FALSE(InlineLink::commit(text, *edit, u"   "_qs));
    // The note changed under the open panel: the old range no longer holds the address.
    EXPECT_FALSE(InlineLink::commit(u"see [docs](https://c.example/x) and"_qs, *edit, u"https://b.example"_qs));

    const QString plain = u"see docs now"_qs;
    EXPECT_FALSE(InlineLink::command(plain, TextRange(2, 0), std::nullopt));
    const auto wrap = InlineLink::command(plain, TextRange(4, 4), u" https://a.example\n"_qs);
    ASSERT_TRUE(wrap);
    EXPECT_EQ(wrap->initialURL, u"https://a.example");
    EXPECT_EQ(InlineLink::command(plain, TextRange(4, 4), u"not a link"_qs)->initialURL, u"");
    EXPECT_EQ(InlineLink::commit(plain, *wrap, u"notes"_qs)->replacementText, u"[docs](notes)");
}

TEST(MenuPlacement, SidesAndScrolling)
{
    using Side = SlashMenuModel::MenuSide;
    const QRectF visible(0, 0, 800, 600);
    const QRectF slash(100, 100, 8, 20);
    // Plenty of room below.
    auto r = MenuPlacement::place(slash, QRectF(0, 100, 800, 20), {300, 200}, visible, std::nullopt);
    EXPECT_EQ(r.frame, QRectF(100, 124, 300, 200));
    EXPECT_EQ(r.side, Side::below);
    EXPECT_FALSE(r.maxHeight);
    // Near the bottom: above, 4 points clear of the line.
    r = MenuPlacement::place(QRectF(700, 500, 8, 20), QRectF(0, 500, 800, 20), {300, 200}, visible, std::nullopt);
    EXPECT_EQ(r.side, Side::above);
    EXPECT_EQ(r.frame, QRectF(500, 296, 300, 200));
    // Too tall for a short view whose sides hold no three rows: capped, scrolling, pinned to the visible bottom.
    r = MenuPlacement::place(slash, QRectF(0, 90, 800, 20), {300, 900}, QRectF(0, 0, 800, 200), std::nullopt);
    EXPECT_EQ(r.maxHeight, 184);
    EXPECT_EQ(r.frame.height(), 184);
    EXPECT_EQ(r.frame.top(), 16);
    // Too tall for the room below, which holds a few rows: the menu scrolls there, off the caret's line.
    r = MenuPlacement::place(slash, QRectF(0, 100, 800, 20), {300, 900}, visible, std::nullopt);
    EXPECT_EQ(r.side, Side::below);
    EXPECT_EQ(r.frame, QRectF(100, 124, 300, 476));
    EXPECT_EQ(r.maxHeight, 476);
    // Once above it stays above while it fits there.
    r = MenuPlacement::place(QRectF(100, 400, 8, 20), QRectF(0, 400, 800, 20), {300, 150}, visible, Side::above);
    EXPECT_EQ(r.side, Side::above);
    // A menu wider than the room right of the anchor moves left, but never past the visible left edge.
    const QRectF inset(100, 0, 600, 600);
    r = MenuPlacement::place(QRectF(650, 100, 8, 20), QRectF(0, 100, 800, 20), {300, 200}, inset, std::nullopt);
    EXPECT_EQ(r.frame.left(), 400);
    r = MenuPlacement::place(QRectF(650, 100, 8, 20), QRectF(0, 100, 800, 20), {700, 200}, inset, std::nullopt);
    EXPECT_EQ(r.frame.left(), 100);
}

TEST(EmbedImageCache, LooksUpOnlySafeAttachmentsUnderTheVault)
{
    QTemporaryDir vault;
    QDir(vault.path()).mkpath(u"attachments"_qs);
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    ASSERT_TRUE(pixel.save(vault.filePath(u"attachments/p.png"_qs)));
    QStringList asked;
    EmbedImageCache cache;
    cache.images = [&](const QString& path) -> std::optional<QImage> {
        asked << path;
        QImage image(path);
        return image.isNull() ? std::nullopt : std::optional(image);
    };
    EXPECT_FALSE(cache.image(u"p.png"_qs)); // no vault root yet
    cache.vaultRoot = vault.path();
    EXPECT_TRUE(cache.image(u"p.png"_qs));
    EXPECT_FALSE(cache.image(u"../p.png"_qs));
    EXPECT_FALSE(cache.image(u".hidden.png"_qs));
    EXPECT_FALSE(cache.image(u"a/p.png"_qs));
    EXPECT_EQ(asked, (QStringList {vault.filePath(u"attachments/p.png"_qs)}));
}

TEST(EmbedImageCache, AMarkdownImagePathIsReadFromTheNoteFolderThenTheAttachmentsAndNeverOutsideTheVault)
{
    QTemporaryDir base;
    const QString vault = base.filePath(u"vault"_qs);
    QDir(base.path()).mkpath(u"vault/attachments"_qs);
    QDir(base.path()).mkpath(u"vault/Recipes/Soup"_qs);
    QImage pixel(2, 2, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    for (const QString& file : {u"vault/attachments/x.png"_qs, u"vault/Recipes/Soup/beside.png"_qs, u"outside.png"_qs})
        ASSERT_TRUE(pixel.save(base.filePath(file)));
    ASSERT_TRUE(QFile::link(base.filePath(u"outside.png"_qs), vault + u"/attachments/link.png"_qs));
    EmbedImageCache cache;
    cache.vaultRoot = vault;
    cache.noteFolder = vault + u"/Recipes/Soup"_qs;
    const QString real = QFileInfo(vault).canonicalFilePath();
    const struct {
        QString target;
        std::optional<QString> file;
    } cases[] = {
        {u"../../attachments/x.png"_qs, real + u"/attachments/x.png"_qs},
        {u"beside.png"_qs, real + u"/Recipes/Soup/beside.png"_qs},
        {u"../attachments/x.png"_qs, real + u"/attachments/x.png"_qs}, // no such folder beside: the attachments
        {u"../../../outside.png"_qs, std::nullopt},
        {u"link.png"_qs, std::nullopt}, // a link in the attachments that leads out
        {base.filePath(u"vault/attachments/x.png"_qs), std::nullopt}, // absolute
        {u"https://example.org/x.png"_qs, std::nullopt},
        {u"missing.png"_qs, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache.noteRelativePath(c.target), c.file) << c.target.toStdString();

    // An embed's image: without decoded images none; then the attachment name or the path from the note.
    EXPECT_FALSE(cache.embedImage(u"x.png"_qs));
    QStringList asked;
    cache.images = [&](const QString& path) -> std::optional<QImage> {
        asked << path;
        return QImage(path);
    };
    EXPECT_TRUE(cache.embedImage(u"x.png"_qs));
    EXPECT_TRUE(cache.embedImage(u"../../attachments/x.png"_qs));
    EXPECT_FALSE(cache.embedImage(u"../../../outside.png"_qs));
    EXPECT_EQ(asked, (QStringList {vault + u"/attachments/x.png"_qs, real + u"/attachments/x.png"_qs}));
}
