#include "reader/views/ReaderTableBlock.h"

#include "editor/text/AttributedString.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "markdown/EditorFonts.h"
#include "reader/ReaderTableWidth.h"
#include "reader/views/ReaderStretchStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

constexpr double unbounded = 1e7;
constexpr double padX = ReaderTableWidth::cellPadding;
constexpr double padY = ReaderTableWidth::cellPaddingVertical;
constexpr double minimumContentWidth = ReaderTableWidth::minimumColumnContentWidth;

int roundUp(double v)
{
    return int(std::ceil(v - 1e-6));
}

QFont cellFont(bool isHeader)
{
    return EditorFonts::font(
        FontSpec::system(16, isHeader ? FontSpec::Weight::semibold : FontSpec::Weight::regular));
}

// A cell's text as shown: pieces split at "<br>" one per line, each with its inline Markdown styling.
AttributedString cellContent(const QString& reduced, bool hasBreak, bool isHeader, const QColor& ink)
{
    const QFont font = cellFont(isHeader);
    if (!hasBreak)
        return ReaderStretchStyle::inlineMarkdownAttributedString(reduced, font, ink);
    AttributedString out;
    const QList<QString> pieces = reduced.split(u"<br>"_qs);
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            TextAttributes a;
            a.setFont(font);
            a.setForegroundColor(ink);
            out.append(u"\n"_qs, a);
        }
        out.append(ReaderStretchStyle::inlineMarkdownAttributedString(pieces[i], font, ink));
    }
    return out;
}

TextView* makeCellText(QWidget* parent)
{
    auto* view = new TextView(parent);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAllowsUndo(false);
    view->setEditable(false);
    view->setSelectable(true);
    view->setDrawsBackground(false);
    view->setTextContainerInset(QSizeF(0, 0));
    TextContainer& container = view->textContainer();
    container.setWidthTracksTextView(false);
    container.setLineFragmentPadding(0);
    container.setSize(QSizeF(unbounded, unbounded));
    return view;
}

struct TextMetrics {
    double width = 0; // the widest line
    double height = 0;
};

// Lays the cell's text out at a container width and puts the container back as it was.
TextMetrics measureText(TextView* view, double containerWidth)
{
    LayoutManager& layout = view->layoutManager();
    TextContainer& container = layout.textContainer();
    const QSizeF saved = container.size();
    container.setSize(QSizeF(containerWidth, unbounded));
    layout.ensureLayoutForTextContainer();
    TextMetrics m;
    layout.enumerateLineFragmentsForGlyphRange(TextRange(0, layout.numberOfGlyphs()),
        [&](const QRectF&, const QRectF& used, TextRange) {
            m.width = std::max(m.width, used.width());
            return true;
        });
    m.height = layout.usedRectForTextContainer().height();
    container.setSize(saved);
    if (saved != QSizeF(containerWidth, unbounded))
        layout.ensureLayoutForTextContainer();
    return m;
}

// The border over the grid: a rounded rectangle stroked inside its edge.
class TableBorder : public QWidget {
public:
    TableBorder(QColor soft, QWidget* parent)
        : QWidget(parent)
        , m_soft(soft)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor stroke = m_soft;
        stroke.setAlphaF(0.35);
        p.setPen(QPen(stroke, ReaderTableBlock::borderWidth));
        p.setBrush(Qt::NoBrush);
        const double inset = ReaderTableBlock::borderWidth / 2;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const double radius = ReaderTableBlock::borderRadius - inset;
        p.drawRoundedRect(r, radius, radius);
    }

private:
    QColor m_soft;
};

} // namespace

ReaderTableGrid::ReaderTableGrid(QList<QString> header, QList<TableAlignment> alignment, QList<QList<QString>> rows,
    QColor ink, QColor soft, QWidget* parent)
    : QWidget(parent)
    , m_header(std::move(header))
    , m_alignment(std::move(alignment))
    , m_rows(std::move(rows))
    , m_ink(ink)
    , m_soft(soft)
{
    const int columnCount = int(m_header.size());
    auto add = [&](const QString& text, int rowIndex, int column, bool isLastRow) {
        Cell cell;
        cell.rowIndex = rowIndex;
        cell.column = column;
        cell.shownText = ReaderTableWidth::reduceNoteLinks(text);
        cell.hasBreak = cell.shownText.contains(u"<br>"_qs);
        cell.isLastColumn = column + 1 == columnCount;
        cell.isLastRow = isLastRow;
        cell.alignment = column < m_alignment.size() ? m_alignment[column] : TableAlignment::left;
        cell.text = makeCellText(this);
        cell.text->setAttributedString(cellContent(cell.shownText, cell.hasBreak, rowIndex == 0, m_ink));
        m_cells.push_back(cell);
    };
    for (int c = 0; c < columnCount; ++c)
        add(m_header[c], 0, c, m_rows.isEmpty());
    for (int r = 0; r < m_rows.size(); ++r)
        for (int c = 0; c < m_rows[r].size(); ++c)
            add(m_rows[r][c], r + 1, c, r + 1 == m_rows.size());
    m_border = new TableBorder(m_soft, this);
    relayout();
}

void ReaderTableGrid::setColumnWidths(std::optional<QList<double>> widths)
{
    if (widths == m_columnWidths)
        return;
    m_columnWidths = std::move(widths);
    relayout();
}

ReaderTableGrid::Placement ReaderTableGrid::place(const std::optional<QList<double>>& widths) const
{
    Placement out;
    int columnCount = int(m_header.size());
    for (const auto& row : m_rows)
        columnCount = std::max(columnCount, int(row.size()));
    auto knownWidth = [&](int column) -> std::optional<double> {
        if (widths && column < widths->size())
            return (*widths)[column];
        return std::nullopt;
    };

    std::vector<TextMetrics> natural;
    for (const Cell& cell : m_cells)
        natural.push_back(measureText(cell.text, unbounded));

    // Known columns are exactly their width; the others as wide as their widest text, at least 64.
    out.columnWidths = QList<double>(columnCount, minimumContentWidth);
    for (int c = 0; c < columnCount; ++c)
        if (const auto w = knownWidth(c))
            out.columnWidths[c] = *w;
    for (size_t i = 0; i < m_cells.size(); ++i)
        if (!knownWidth(m_cells[i].column))
            out.columnWidths[m_cells[i].column] = std::max(out.columnWidths[m_cells[i].column], natural[i].width);

    for (size_t i = 0; i < m_cells.size(); ++i) {
        const Cell& cell = m_cells[i];
        const auto w = knownWidth(cell.column);
        const bool wraps
            = w && !cell.hasBreak && *w < ReaderTableWidth::measure(cell.shownText, cell.rowIndex == 0);
        out.wraps.push_back(wraps);
        // One line unless it breaks or wraps; then every line of it at the column's width.
        const double height = (wraps || cell.hasBreak) && w ? measureText(cell.text, std::max(*w, 1.0)).height
                                                             : natural[i].height;
        out.textHeights.push_back(height);
        out.rowHeights[cell.rowIndex] = std::max(out.rowHeights.value(cell.rowIndex, 0.0), height + 2 * padY);
    }
    for (double& w : out.columnWidths)
        w += 2 * padX;
    return out;
}

QSizeF ReaderTableGrid::measuredSize(const std::optional<QList<double>>& widths) const
{
    const Placement p = place(widths);
    double w = 0;
    for (double c : p.columnWidths)
        w += c;
    double h = 0;
    for (double r : p.rowHeights)
        h += r;
    return QSizeF(w, h);
}

void ReaderTableGrid::relayout()
{
    const Placement p = place(m_columnWidths);
    m_rowHeights = p.rowHeights;
    QList<double> left {0};
    for (double w : p.columnWidths)
        left.push_back(left.last() + w);
    QHash<int, double> top;
    double y = 0;
    for (int r = 0; r <= m_rows.size(); ++r) {
        top[r] = y;
        y += m_rowHeights.value(r, 0.0);
    }
    for (size_t i = 0; i < m_cells.size(); ++i) {
        Cell& cell = m_cells[i];
        cell.wraps = p.wraps[i];
        cell.frame = QRectF(left[cell.column], top[cell.rowIndex], p.columnWidths[cell.column],
            m_rowHeights.value(cell.rowIndex));
        const double content = p.columnWidths[cell.column] - 2 * padX;
        const bool multiLine = cell.wraps || (cell.hasBreak && m_columnWidths);
        TextContainer& container = cell.text->textContainer();
        container.setSize(QSizeF(multiLine ? std::max(content, 1.0) : unbounded, unbounded));
        cell.text->layoutManager().ensureLayoutForTextContainer();
        const double used = std::min(measureText(cell.text, container.width()).width, content);
        // The text box sits at the top of the cell, at its leading edge, centre or trailing edge.
        double x = cell.frame.left() + padX;
        if (cell.alignment == TableAlignment::center)
            x += (content - used) / 2;
        else if (cell.alignment == TableAlignment::right)
            x += content - used;
        cell.text->setGeometry(int(std::floor(x)), int(std::floor(cell.frame.top() + padY)), roundUp(used) + 1,
            roundUp(p.textHeights[i]));
    }
    const QSizeF size(left.last(), y);
    resize(roundUp(size.width()), roundUp(size.height()));
    m_border->setGeometry(rect());
    m_border->raise();
    updateGeometry();
    update();
}

QSize ReaderTableGrid::sizeHint() const
{
    return size();
}

void ReaderTableGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor bottom = m_soft;
    bottom.setAlphaF(0.40);
    QColor trailing = m_soft;
    trailing.setAlphaF(0.18);
    for (const Cell& cell : m_cells) {
        if (!cell.isLastRow)
            p.fillRect(QRectF(cell.frame.left(), cell.frame.bottom() - 1.5, cell.frame.width(), 1.5), bottom);
        if (!cell.isLastColumn)
            p.fillRect(QRectF(cell.frame.right() - 1, cell.frame.top(), 1, cell.frame.height()), trailing);
    }
}

ReaderTableBlock::ReaderTableBlock(QList<QString> header, QList<TableAlignment> alignment, QList<QList<QString>> rows,
    QColor ink, QColor soft, QWidget* parent)
    : QWidget(parent)
    , m_header(header)
    , m_rows(rows)
{
    m_grid = new ReaderTableGrid(std::move(header), std::move(alignment), std::move(rows), ink, soft);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setWidget(m_grid);
    m_grid->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    apply();
}

ReaderTableBlock::Resolved ReaderTableBlock::resolve(std::optional<double> available) const
{
    Resolved r;
    r.totalWidth = ReaderTableWidth::natural(m_header, m_rows);
    if (available && *available > 0) {
        const QList<double> b = ReaderTableWidth::resolvedBoundaries(m_header, m_rows, *available);
        r.columnWidths = ReaderTableWidth::columnContentWidths(b);
        if (!b.isEmpty())
            r.totalWidth = b.last();
    }
    return r;
}

void ReaderTableBlock::publishAvailableWidth(double width)
{
    if (width <= 0 || m_availableWidth == width)
        return;
    m_availableWidth = width;
    apply();
}

void ReaderTableBlock::apply()
{
    const Resolved r = resolve(m_availableWidth);
    m_totalWidth = r.totalWidth;
    m_grid->setColumnWidths(r.columnWidths);
    placeScrollArea();
    updateGeometry();
}

void ReaderTableBlock::placeScrollArea()
{
    const double frame = width() > 0 ? width() : m_totalWidth;
    const int w = roundUp(std::min(m_totalWidth, frame));
    const bool scrolls = m_grid->width() > w;
    const int bar = scrolls ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0;
    m_scroll->setGeometry(int((frame - w) / 2), 0, w, m_grid->height() + bar);
}

int ReaderTableBlock::heightForWidth(int width) const
{
    const Resolved r = resolve(width > 0 ? std::optional<double>(width) : m_availableWidth);
    const QSizeF grid = m_grid->measuredSize(r.columnWidths);
    const bool scrolls = roundUp(grid.width()) > roundUp(std::min(r.totalWidth, double(width)));
    return roundUp(grid.height()) + (scrolls ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0);
}

QSize ReaderTableBlock::sizeHint() const
{
    const int w = width() > 0 ? width() : roundUp(m_totalWidth);
    return QSize(w, heightForWidth(w));
}

void ReaderTableBlock::resizeEvent(QResizeEvent*)
{
    publishAvailableWidth(width());
    placeScrollArea();
}

} // namespace tollvane
