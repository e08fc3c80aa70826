#include "window/notereader/views/NoteReaderView.h"

#include "design/Pal.h"
#include "markdown/CheckboxGlyphTint.h"
#include "markdown/TableOfContents.h"
#include "reader/views/ReaderTableBlock.h"
#include "window/notereader/ReaderEmbeds.h"
#include "window/notereader/views/NoteReaderRows.h"
#include "window/notereader/views/ReaderBlockLoader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// A row indented on the leading side by its toggle depth.
QWidget* indented(QWidget* content, int depth, QWidget* parent)
{
    if (depth <= 0)
        return content;
    auto* frame = new QWidget(parent);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(int(depth * NoteReaderRows::depthIndent), 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(content, 1);
    return frame;
}

// A row that keeps its own width (embeds, chips) on the leading side of the full column.
QWidget* leading(QWidget* content, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    row->addStretch(1);
    return frame;
}

} // namespace

NoteReaderView::NoteReaderView(QWidget* parent)
    : QWidget(parent)
    , m_loader(new ReaderBlockLoader(this))
    , m_images(ReaderEmbeds::makeImageCache())
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(rowSpacing);
    m_column->setAlignment(Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setScheme(ColorScheme::light);
    connect(m_loader, &ReaderBlockLoader::changed, this, &NoteReaderView::rebuild);
}

NoteReaderView::~NoteReaderView() = default;

const std::vector<NoteBlock>& NoteReaderView::blocks() const
{
    return m_loader->blocks();
}

void NoteReaderView::setNote(const std::optional<QString>& noteID, const QString& text)
{
    m_noteID = noteID;
    m_text = text;
    m_loader->request(noteID, text, m_ink, m_soft);
}

void NoteReaderView::setScheme(ColorScheme scheme)
{
    const Pal pal(scheme);
    setColors(pal.ink, pal.soft, scheme);
}

void NoteReaderView::setColors(const QColor& ink, const QColor& soft, ColorScheme scheme)
{
    const QColor fill = QColor::fromRgb(CheckboxGlyphTint::checkedFillColor.hex(scheme == ColorScheme::dark));
    if (ink == m_ink && soft == m_soft && fill == m_checkedFill)
        return;
    m_ink = ink;
    m_soft = soft;
    m_checkedFill = fill;
    // Colours alone start no parse; the rows are drawn again in the new colours.
    rebuild();
}

void NoteReaderView::setFind(const NoteFindModel& find)
{
    const bool sameFind = find == m_find;
    m_find = find;
    const NoteFindSeek seek = find.seek();
    const bool firstSeek = !m_lastSeek;
    const bool seekChanged = !firstSeek && !(*m_lastSeek == seek);
    m_lastSeek = seek;
    if (seekChanged && m_loader->applySeek(seek, m_offset))
        return; // the flips changed: the rows were built again with the new find
    if (!sameFind)
        rebuild();
}

void NoteReaderView::setVaultRoot(const std::optional<QString>& vaultRoot)
{
    if (vaultRoot == m_vaultRoot)
        return;
    m_vaultRoot = vaultRoot;
    rebuild();
}

void NoteReaderView::setFindBlockIndexOffset(qint64 offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    rebuild(); // the table of contents jumps by identifier
}

int NoteReaderView::heightForWidth(int width) const
{
    return m_column->heightForWidth(width);
}

QSize NoteReaderView::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

QSize NoteReaderView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void NoteReaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    noticeHeight();
}

void NoteReaderView::noticeHeight()
{
    const int h = heightForWidth(width());
    if (h != m_hintedHeight) {
        m_hintedHeight = h;
        updateGeometry();
    }
}

void NoteReaderView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    followShownArea();
}

bool NoteReaderView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // A stretch's height grew as the window reached more of it: the page's scroll view must hear of it.
        noticeHeight();
        break;
    case QEvent::Show:
    case QEvent::ParentChange:
        watchAncestors();
        break;
    default:
        break;
    }
    return handled;
}

void NoteReaderView::watchAncestors()
{
    for (const QPointer<QWidget>& w : std::as_const(m_ancestors))
        if (w)
            w->removeEventFilter(this);
    m_ancestors.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_ancestors.push_back(w);
        if (w->isWindow())
            break;
    }
}

void NoteReaderView::followShownArea()
{
    for (ReaderStretchView* stretch : m_rowStretches)
        if (stretch && stretch->isPartlyEstimated())
            stretch->followShownArea();
}

void NoteReaderView::rebuild()
{
    ++m_rebuildCount;
    m_doubleClickRoots.clear();
    for (QWidget* w : std::as_const(m_rowWidgets)) {
        m_column->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    m_rowWidgets.clear();
    m_rowStretches.clear();
    m_rows = NoteReaderRows::segmentsWithStartIndex(m_loader->blocks(), m_loader->collapsedFlips());
    for (const auto& placed : m_rows) {
        QWidget* w = rowWidget(placed);
        m_column->addWidget(w);
        m_rowWidgets.push_back(w);
        m_rowStretches.push_back(
            std::holds_alternative<ReaderStretch::Stretch>(placed.row.segment) ? w->findChild<ReaderStretchView*>()
                                                                                  : nullptr);
        if (!m_rowStretches.back())
            m_rowStretches.back() = qobject_cast<ReaderStretchView*>(w);
    }
    updateGeometry();
}

QWidget* NoteReaderView::rowWidget(const NoteReaderRows::Placed& placed)
{
    const NoteReaderRow& row = placed.row;
    if (row.kind == NoteReaderRow::Case::toggleHeader) {
        auto* header = new ReaderToggleHeaderRow(row.ordinal, row.title, row.collapsed, m_ink, m_soft, this);
        const int ordinal = row.ordinal;
        connect(header, &QAbstractButton::clicked, this, [this, ordinal] { m_loader->toggleFlip(ordinal); });
        return indented(header, row.depth, this);
    }
    if (const auto* embed = std::get_if<ReaderStretch::Embed>(&row.segment))
        return indented(renderBlock(embed->block, placed.startIndex), row.depth, this);
    const auto& stretch = std::get<ReaderStretch::Stretch>(row.segment);
    auto* view = new ReaderStretchView(this);
    // A new widget is 100 wide: its first size hint would lay the text out at that width for nothing.
    if (width() > 0)
        view->resize(std::max(1, width() - int(row.depth * NoteReaderRows::depthIndent)), view->height());
    view->update(stretch.blocks, placed.startIndex, m_find, m_ink, m_soft, [this] {
        if (onDoubleTap)
            onDoubleTap();
    });
    return indented(view, row.depth, this);
}

QWidget* NoteReaderView::renderBlock(const NoteBlock& block, qint64 blockIndex)
{
    if (block.kind() == NoteBlock::Kind::todo)
        return render(block, blockIndex); // the check box takes the clicks
    QWidget* w = ReaderStretch::isTableOfContentsMarker(block) ? tableOfContentsBlock() : render(block, blockIndex);
    catchDoubleClicks(w);
    return w;
}

QWidget* NoteReaderView::render(const NoteBlock& block, qint64 blockIndex)
{
    switch (block.kind()) {
    case NoteBlock::Kind::todo: {
        ReaderTodoRow::Inputs in;
        in.todo = *block.as<NoteBlock::Todo>();
        in.blockIndex = blockIndex;
        in.find = m_find;
        in.ink = m_ink;
        in.soft = m_soft;
        in.checkedFill = m_checkedFill;
        if (onToggle)
            in.onToggle = [this](qint64 ordinal) {
                if (onToggle)
                    onToggle(ordinal);
            };
        in.onOpenLink = [this](const QUrl& url) {
            if (onOpenLink)
                onOpenLink(url);
        };
        return new ReaderTodoRow(std::move(in), this);
    }
    case NoteBlock::Kind::image:
        return imageEmbed(block.as<NoteBlock::Image>()->name);
    case NoteBlock::Kind::attachment:
        return attachmentEmbed(block.as<NoteBlock::Attachment>()->name);
    case NoteBlock::Kind::table: {
        const auto* t = block.as<NoteBlock::Table>();
        return new ReaderTableBlock(t->header, t->alignment, t->rows, m_ink, m_soft, this);
    }
    case NoteBlock::Kind::divider:
        return new ReaderDividerRow(m_soft, this);
    default:
        // Only embeds reach here; anything else is drawn as a one-block stretch.
        auto* view = new ReaderStretchView(this);
        view->update({block}, blockIndex, m_find, m_ink, m_soft, {});
        return view;
    }
}

QWidget* NoteReaderView::imageEmbed(const QString& name)
{
    const auto image = m_images.image(ReaderEmbeds::resolvedAttachmentURL(name, m_vaultRoot));
    if (!image)
        return missingAttachmentRow(name);
    return leading(new ReaderImageEmbedView(*image, m_soft, this), this);
}

QWidget* NoteReaderView::attachmentEmbed(const QString& name)
{
    const auto url = ReaderEmbeds::resolvedAttachmentURL(name, m_vaultRoot);
    if (!url || !ReaderEmbeds::isContainedRegularFile(*url))
        return missingAttachmentRow(name);
    auto* chip = new ReaderAttachmentChip(name, m_ink, m_soft, this);
    const QUrl target = *url;
    connect(chip, &QAbstractButton::clicked, this, [this, target] { openAttachment(target); });
    return leading(chip, this);
}

QWidget* NoteReaderView::missingAttachmentRow(const QString& name)
{
    return leading(new ReaderMissingAttachmentRow(name, m_soft, this), this);
}

QWidget* NoteReaderView::tableOfContentsBlock()
{
    const qint64 offset = m_offset;
    std::function<void(qint64)> jump;
    if (onJumpToBlock)
        jump = [this, offset](qint64 blockIndex) {
            if (onJumpToBlock)
                onJumpToBlock(offset + blockIndex);
        };
    return new ReaderTableOfContentsView(TableOfContents::entries(m_loader->blocks()), m_ink, m_soft, jump, this);
}

// The host decides: a runnable file is refused or confirmed there before anything opens it.
void NoteReaderView::openAttachment(const QUrl& url)
{
    if (onOpenAttachment)
        onOpenAttachment(url);
}

void NoteReaderView::catchDoubleClicks(QWidget* root)
{
    m_doubleClickRoots.push_back(root);
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool NoteReaderView::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isAncestorOf(this))
        followShownArea();
    if (event->type() == QEvent::MouseButtonDblClick && onDoubleTap) {
        // Only the embeds registered for it; the stretches have their own double click.
        auto* w = qobject_cast<QWidget*>(watched);
        for (QWidget* root : std::as_const(m_doubleClickRoots))
            if (w && (w == root || root->isAncestorOf(w))) {
                onDoubleTap();
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<QRect> NoteReaderView::anchorRect(qint64 scrollID)
{
    const qint64 local = scrollID - m_offset;
    if (local < 0)
        return std::nullopt;
    // Rows are placed by whole heights, not by the estimate of a stretch still being built.
    for (ReaderStretchView* view : m_rowStretches)
        if (view)
            view->finishBuilding();
    // Rows built since the last turn of the event loop are placed first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_column->activate();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const auto& placed = m_rows[i];
        QWidget* w = m_rowWidgets[int(i)];
        const QRect frame = w->geometry();
        if (placed.row.kind == NoteReaderRow::Case::toggleHeader) {
            if (placed.startIndex == local)
                return frame;
            continue;
        }
        const qint64 count = NoteReaderRows::blockCount(placed.row.segment);
        if (local < placed.startIndex || local >= placed.startIndex + count)
            continue;
        const auto* stretch = std::get_if<ReaderStretch::Stretch>(&placed.row.segment);
        if (!stretch)
            return frame;
        const int indent = int(placed.row.depth * NoteReaderRows::depthIndent);
        const int width = frame.width() - indent;
        if (m_find.matches().isEmpty())
            return QRect(frame.x() + indent, frame.y(), 0, 0); // every anchor of the stretch at its top
        const QList<double> heights = m_anchorCache.heights(
            stretch->blocks, placed.startIndex, m_find, ReaderStretchAnchorCache::Colors {m_ink, m_soft}, width);
        const QList<double> tops = ReaderScroll::anchorTops(heights, int(count));
        const int at = int(local - placed.startIndex);
        const double height = heights.size() == count ? heights[at] : 0;
        if (ReaderStretchView* view = m_rowStretches[i]; view && view->isPartlyEstimated()) {
            // The stretch counts with estimates below what was shown: lay it out past the block so the page can
            // scroll there and finds it where the anchor says.
            view->layOutDownTo(tops[at] + height + window()->height());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            m_column->activate();
        }
        return QRect(frame.x() + indent, frame.y() + int(tops[at]), 0, int(height));
    }
    return std::nullopt;
}

bool NoteReaderView::scrollTo(QScrollArea& area, qint64 scrollID, ReaderScroll::Alignment alignment)
{
    const auto rect = anchorRect(scrollID);
    QWidget* content = area.widget();
    if (!rect || !content || !(content == this || content->isAncestorOf(this)))
        return false;
    // The page's scroll range follows a height that grew for the anchor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPoint top = mapTo(content, rect->topLeft());
    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(ReaderScroll::value(top.y(), rect->height(), area.viewport()->height(), bar->maximum(), alignment));
    return true;
}

} // namespace tollvane
