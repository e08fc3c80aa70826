#include "editor/markdown/EditorCoordinator.h"
#include "editor/markdown/ParagraphStyles.h"
#include "editor/markdown/TablePaint.h"
#include "markdown/ListMarkers.h"
#include "markdown/TableLayout.h"
#include "markdown/StyleRuns.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// The styles of every line of a text, styled as the editor does with nothing active.
struct Styled {
    QString text;
    MarkdownEditorStyle::StyleRunLines runs;
    ParagraphStyles::Inputs inputs;
    std::vector<std::optional<ParagraphStyle>> styles;

    explicit Styled(const QString& t, std::optional<int> caret = std::nullopt)
        : text(t)
    {
        MarkdownEditorStyle::StyleRunsRequest request;
        if (caret)
            request.activeLines = {*caret};
        runs = MarkdownEditorStyle::styleRuns(text, request);
        int start = 0;
        for (QStringView line : QStringView(text).split(u'\n')) {
            inputs.lines.push_back(line);
            inputs.lineRanges.push_back(TextRange(start, int(line.size())));
            start += int(line.size()) + 1;
        }
        inputs.runsByLine = &runs;
        inputs.documentString = text;
        inputs.caretLineIndex = caret;
        ParagraphStyles::Styler styler(inputs);
        for (int i = 0; i < int(inputs.lines.size()); ++i)
            styles.push_back(styler.style(i));
    }
    const ParagraphStyle& at(int line) const { return *styles[size_t(line)]; }
};

struct Editor {
    TextView view;
    std::unique_ptr<EditorCoordinator> coordinator;
    explicit Editor(const QString& text, int width = 600)
    {
        view.resize(width, 800);
        view.show();
        QApplication::processEvents();
        view.setString(text);
        coordinator = std::make_unique<EditorCoordinator>(view);
        view.layoutManager().ensureLayoutForTextContainer();
    }
    MarkdownGlyphLayoutManager& layout() { return coordinator->layoutManager(); }
};

} // namespace

TEST(ParagraphStyles, BlankLinesHeadingsAndBoundaries)
{
    {
        // A lone blank separator is a fixed 12-point gap; the paragraph after it opens 12 above.
        const Styled s(QStringLiteral("First paragraph\n\nSecond paragraph"));
        EXPECT_DOUBLE_EQ(s.at(0).paragraphSpacingBefore, 12); // the first line opens a block
        EXPECT_DOUBLE_EQ(s.at(1).lineSpacing, 0);
        EXPECT_DOUBLE_EQ(s.at(1).minimumLineHeight, 12);
        EXPECT_DOUBLE_EQ(s.at(1).maximumLineHeight, 12);
        EXPECT_DOUBLE_EQ(s.at(1).paragraphSpacingBefore, 0);
        EXPECT_DOUBLE_EQ(s.at(2).paragraphSpacingBefore, 12);
    }
    {
        // Two blank lines keep the natural body height; neither is a hint separator.
        const Styled s(QStringLiteral("One\n\n\nTwo"));
        for (int line : {1, 2}) {
            EXPECT_DOUBLE_EQ(s.at(line).lineSpacing, 8);
            EXPECT_DOUBLE_EQ(s.at(line).minimumLineHeight, MarkdownEditorStyle::bodyNaturalLineHeight());
        }
        EXPECT_DOUBLE_EQ(s.at(1).paragraphSpacingBefore, 0);
        EXPECT_DOUBLE_EQ(s.at(3).paragraphSpacingBefore, 12);
    }
    {
        // The caret's blank line is never collapsed.
        const Styled s(QStringLiteral("One\n\nTwo"), 1);
        EXPECT_DOUBLE_EQ(s.at(1).lineSpacing, 8);
    }
    {
        // A heading after prose gets the heading lead; after a heading, or as the first line, only 12; the
        // family two lines up counts across one blank line.
        const Styled s(QStringLiteral("# Top\nProse line\n## After prose\n## After heading\nMore prose\n\n## Past a blank"));
        EXPECT_DOUBLE_EQ(s.at(0).paragraphSpacingBefore, 12);
        EXPECT_DOUBLE_EQ(s.at(2).paragraphSpacingBefore, 20);
        EXPECT_DOUBLE_EQ(s.at(3).paragraphSpacingBefore, 12);
        EXPECT_DOUBLE_EQ(s.at(6).paragraphSpacingBefore, 20);
    }
}

TEST(ParagraphStyles, CodeTablesAndTheTrailingLine)
{
    {
        // Inside a fence only the first line opens a block; the rest, blank ones too, keep the base style.
        const Styled s(QStringLiteral("Prose\n```\nline one\nline two\n\n```"));
        EXPECT_TRUE(s.styles[1].has_value()); // the fence opens the block
        EXPECT_FALSE(s.styles[3].has_value());
        EXPECT_FALSE(s.styles[4].has_value());
    }
    {
        const Styled s(QStringLiteral("Prose\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\nAfter"));
        EXPECT_DOUBLE_EQ(s.at(1).paragraphSpacingBefore, 17);
        EXPECT_DOUBLE_EQ(s.at(1).paragraphSpacing, 10);
        EXPECT_DOUBLE_EQ(s.at(2).minimumLineHeight, 6); // the separator row
        EXPECT_DOUBLE_EQ(s.at(2).maximumLineHeight, 6);
        EXPECT_DOUBLE_EQ(s.at(3).paragraphSpacing, 10);
        EXPECT_DOUBLE_EQ(s.at(4).paragraphSpacing, 5); // the last row
        EXPECT_EQ(s.at(4).lineBreakMode, ParagraphStyle::LineBreakMode::clipping);
    }
    {
        // The empty last line has no character to carry its style: the caller gets it back.
        Editor e(QStringLiteral("Text\n"));
        EXPECT_GT(e.layout().trailingBlankMinimumHeight(), 0);
        Editor ended(QStringLiteral("Text"));
        EXPECT_EQ(ended.layout().trailingBlankMinimumHeight(), 0);
    }
}

TEST(ParagraphStyles, KernsSkipOffsetsOutsideTheText)
{
    TextStorage storage;
    storage.replaceCharacters({0, 0}, QStringLiteral("abc"));
    ParagraphStyles::applyKernAdjustments({0}, {TextRange(0, 3)}, {{0, {{1, 2.5}, {7, 4.0}}}}, storage);
    EXPECT_DOUBLE_EQ(storage.attribute(TextAttributes::kernKey, 1).toDouble(), 2.5);
    EXPECT_FALSE(storage.attribute(TextAttributes::kernKey, 0).isValid());
}

TEST(TablePaint, GridFillsFromRowGeometry)
{
    TableGridPaint grid;
    grid.rowLineRanges = {TextRange(0, 5), TextRange(10, 5)};
    grid.columnBoundaries = {0, 100, 250};
    TableRowGeometry g;
    g.rowTopYs = {100, 130};
    g.lastRowBottomY = 150;
    g.gridLeftX = 20;
    g.headerRect = QRectF(20, 100, 250, 20);
    g.bandYs = {95, 125, 155};
    const auto fills = TablePaint::gridFills(grid, g);
    ASSERT_GE(fills.size(), 2u);
    EXPECT_EQ(fills[0], (TableFill {TableFill::Kind::plate, QRectF(20, 95, 250, 60), {}}));
    EXPECT_EQ(fills[1], (TableFill {TableFill::Kind::headerTint, QRectF(20, 95, 250, 30), {}}));
    std::vector<QRectF> rules;
    for (const auto& f : fills)
        if (f.kind == TableFill::Kind::rule)
            rules.push_back(f.rect);
    const std::vector<QRectF> expected {QRectF(20, 94.5, 250, 1), QRectF(20, 124.5, 250, 1), QRectF(20, 154.5, 250, 1),
        QRectF(19.5, 95, 1, 60), QRectF(119.5, 95, 1, 60), QRectF(269.5, 95, 1, 60)};
    EXPECT_EQ(rules, expected);

    // A row colour wins over a column colour cell by cell; "default" and unknown names fall back.
    grid.rowColors = {std::nullopt, QStringLiteral("blue")};
    grid.columnColors = {QStringLiteral("red"), QStringLiteral("nope")};
    std::vector<std::pair<QRectF, QString>> bands;
    for (const auto& f : TablePaint::gridFills(grid, g))
        if (f.kind == TableFill::Kind::colorBand)
            bands.push_back({f.rect, f.colorName});
    const std::vector<std::pair<QRectF, QString>> expectedBands {{QRectF(20, 95, 100, 30), QStringLiteral("red")},
        {QRectF(20, 125, 100, 30), QStringLiteral("blue")}, {QRectF(120, 125, 150, 30), QStringLiteral("blue")}};
    EXPECT_EQ(bands, expectedBands);
    grid.rowColors = {QStringLiteral("default"), std::nullopt};
    EXPECT_EQ(TablePaint::gridFills(grid, g)[1].colorName, QStringLiteral("red"));

    EXPECT_EQ(TablePaint::tableColor(QStringLiteral("blue"), false)->rgb(), QColor(0x33, 0x7E, 0xA9).rgb());
    EXPECT_NEAR(TablePaint::tableColor(QStringLiteral("blue"), false)->alphaF(), 0.12, 0.003);
    EXPECT_NEAR(TablePaint::tableColor(QStringLiteral("blue"), true)->alphaF(), 0.18, 0.003);
    EXPECT_FALSE(TablePaint::tableColor(QStringLiteral("default"), false));
}

TEST(TablePaint, RecordsRowGeometryAndContinuationLines)
{
    const QString text = QStringLiteral(
        "Intro\n| Name | Notes |\n|---|---|\n| one | a cell long enough to wrap over several lines of its column |\nEnd");
    Editor e(text, 420);
    MarkdownGlyphLayoutManager& layout = e.layout();
    ASSERT_EQ(layout.tableGrids().size(), 1u);
    const TableGridPaint& grid = layout.tableGrids()[0];
    ASSERT_EQ(grid.rowLineRanges.size(), 2u); // header and one body row; the separator is no row
    EXPECT_EQ(grid.blockRange.location, 6);
    EXPECT_EQ(grid.blockRange.end(), int(text.indexOf(u"\nEnd")));

    const auto& overflows = layout.tableCellOverflows();
    ASSERT_GE(overflows.size(), 1u);
    for (int i = 0; i < int(overflows.size()); ++i) {
        EXPECT_EQ(overflows[size_t(i)].lineOffset, i + 1);
        EXPECT_FALSE(overflows[size_t(i)].isHeaderRow);
        EXPECT_EQ(text.mid(overflows[size_t(i)].characterRange.location, overflows[size_t(i)].characterRange.length),
            overflows[size_t(i)].text);
    }
    const double lh = grid.rowExtraHeights[1] / double(overflows.size());
    EXPECT_GT(lh, 10); // one line height per continuation line

    const auto geometry = TablePaint::rowGeometry(layout, grid);
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->bandYs.size(), 3);
    EXPECT_DOUBLE_EQ(geometry->bandYs[0], geometry->rowTopYs[0] - 5);
    EXPECT_DOUBLE_EQ(geometry->bandYs[2], geometry->lastRowBottomY + 5);
    EXPECT_GE(geometry->lastRowBottomY - geometry->rowTopYs[1], grid.rowExtraHeights[1]);

    // One hit item per continuation line, each at its row's line (clicks map through the view's hit items).
    const auto items = TablePaint::overflowHitItems(layout, overflows);
    ASSERT_EQ(items.size(), overflows.size());
    const TableCellOverflowPaint& item = items[0].second;

    // A selection of the middle of a continuation line highlights the width between the measured prefixes; one
    // beyond the text is clipped at its end; one on the row's own line highlights nothing.
    const auto measure = MarkdownEditorStyle::tableCellWidthMeasurer(false);
    const auto middle = TablePaint::overflowSelectionRects(
        layout, {item}, TextRange(item.characterRange.location + 1, 3));
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_NEAR(middle[0].width(), measure(QStringView(item.text).left(4)) - measure(QStringView(item.text).left(1)), 1e-6);
    const auto beyond = TablePaint::overflowSelectionRects(
        layout, {item}, TextRange(item.characterRange.location, item.characterRange.length + 40));
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_NEAR(beyond[0].width(), measure(item.text), 1e-6);
    EXPECT_TRUE(TablePaint::overflowSelectionRects(layout, {item}, TextRange(item.rowLineRange.location, 2)).empty());
}

TEST(ImageEmbeds, WidthsAnchorsAndTrailingReservation)
{
    EXPECT_DOUBLE_EQ(MarkdownGlyphLayoutManager::embedDisplayWidth(QSizeF(1000, 2000), 600), 160);
    EXPECT_DOUBLE_EQ(MarkdownGlyphLayoutManager::embedDisplayWidth(QSizeF(300, 100), 720), 300);
    EXPECT_DOUBLE_EQ(MarkdownGlyphLayoutManager::embedDisplayWidth(QSizeF(0, 100), 720), 0);

    auto open = [](const QString& text) {
        auto e = std::make_unique<Editor>(text);
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(Qt::blue);
        e->coordinator->setEmbedImageResolver([image](QStringView) { return image; });
        e->coordinator->setResolvers([](QStringView) { return std::optional<QSizeF>(QSizeF(300, 100)); }, {});
        e->view.layoutManager().ensureLayoutForTextContainer();
        return e;
    };
    {
        auto e = open(QStringLiteral("Before\n![[a.png]]\nAfter"));
        auto& layout = e->layout();
        ASSERT_EQ(layout.imageEmbeds().size(), 1u);
        const auto& embed = layout.imageEmbeds()[0];
        EXPECT_DOUBLE_EQ(embed.displayWidth, 300);
        EXPECT_DOUBLE_EQ(embed.displayHeight, 100);
        EXPECT_EQ(layout.trailingEmbedReservation(), 0); // a line follows the embed
        const auto anchor = layout.imageEmbedReservationRect(embed);
        ASSERT_TRUE(anchor);
        const QRectF drawn = layout.imageEmbedRect(embed, 720);
        EXPECT_DOUBLE_EQ(drawn.left(), anchor->left() + 210);
        EXPECT_DOUBLE_EQ(drawn.top(), anchor->bottom());
        // The paragraph spacing below the embed line holds the image: the next line starts below it.
        const int after = e->view.textStorage().paragraphContentRange(2).location;
        EXPECT_GE(layout.lineFragmentUsedRectForGlyphAtIndex(after).top(), drawn.bottom() - 0.5);
        EXPECT_GE(layout.imageEmbedRect(embed, 200).left(), anchor->left()); // wider than the column
    }
    {
        auto e = open(QStringLiteral("Before\n![[a.png]]"));
        auto& layout = e->layout();
        ASSERT_EQ(layout.imageEmbeds().size(), 1u);
        EXPECT_FALSE(layout.imageEmbedReservationRect(layout.imageEmbeds()[0]));
        EXPECT_DOUBLE_EQ(layout.trailingEmbedReservation(), 100);
    }
}

TEST(Callouts, PlatesIconsAndHits)
{
    Editor e(QStringLiteral("Intro\n> [!warning] Careful\n> body line\nAfter"));
    auto& layout = e.layout();
    ASSERT_EQ(layout.calloutBlocks().size(), 1u);
    const auto& callout = layout.calloutBlocks()[0];
    EXPECT_EQ(callout.type, CalloutBlock::CalloutType::warning);
    EXPECT_EQ(callout.headLineRange, e.view.textStorage().paragraphContentRange(1));
    const QRectF head = layout.calloutLineFragmentRect(callout.headLineRange);
    const QRectF body = layout.calloutLineFragmentRect(e.view.textStorage().paragraphContentRange(2));
    const QRectF plate = layout.calloutPlateRect(callout, 500);
    EXPECT_DOUBLE_EQ(plate.top(), head.top() - 12);
    EXPECT_DOUBLE_EQ(plate.bottom(), body.bottom() + 12);
    EXPECT_DOUBLE_EQ(plate.width(), 500);
    const double m = head.center().y();
    EXPECT_EQ(layout.calloutIconHit(QPointF(10, m)), callout.headLineRange);
    EXPECT_FALSE(layout.calloutIconHit(QPointF(9.9, m)));
    EXPECT_FALSE(layout.calloutIconHit(QPointF(20, body.center().y() + 20)));
}
