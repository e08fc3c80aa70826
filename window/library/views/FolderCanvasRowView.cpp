#include "window/library/views/FolderCanvasRowView.h"

#include "design/Pal.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/sidebar/views/LibrarySymbols.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

FolderCanvasRowView::FolderCanvasRowView(ColorScheme scheme, QString displayName, int noteCount, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_name(std::move(displayName))
    , m_count(noteCount)
{
    setObjectName(QStringLiteral("folderCanvasRow"));
    setFixedHeight(34);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
}

void FolderCanvasRowView::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    if (m_hovered)
        p.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.03f));
    const int cy = height() / 2;
    LibrarySymbols::paint(p, QStringLiteral("folder"), QRectF(16, cy - 7, 14, 14), pal.faint);
    const QFont countFont = ChromePaint::systemFont(11.5);
    const QString count = QString::number(m_count);
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count) + 1;
    const int nameLeft = 16 + 14 + 12;
    const int nameWidth = std::max(0, width() - 16 - countWidth - 4 - nameLeft);
    const QFont nameFont = ChromePaint::systemFont(13);
    p.setFont(nameFont);
    p.setPen(pal.ink);
    p.drawText(QRect(nameLeft, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(m_name, Qt::ElideRight, nameWidth));
    p.setFont(countFont);
    p.setPen(pal.faint);
    p.drawText(QRect(width() - 16 - countWidth, 0, countWidth, height()), Qt::AlignRight | Qt::AlignVCenter, count);
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgbF(1, 1, 1, 0.032f));
}

void FolderCanvasRowView::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void FolderCanvasRowView::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void FolderCanvasRowView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onOpen)
        onOpen();
}

void FolderCanvasRowView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
    else
        e->ignore();
}

void FolderCanvasRowView::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasText() || !onDropText || !onDropText(e->mimeData()->text())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

FolderPageContextView::FolderPageContextView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("folderPageContext"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rows = new QWidget(this);
    m_rowsBox = new QVBoxLayout(m_rows);
    // The list lays its context content edge to edge: the rows span it, the texts keep 16 on each side.
    m_rowsBox->setContentsMargins(0, 0, 0, 0);
    m_rowsBox->setSpacing(0);
    column->addWidget(m_rows);
    const Pal pal(scheme);
    const auto label = [&](const char* name, double size, QFont::Weight weight, int top, int bottom) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        l->setFont(ChromePaint::systemFont(size, weight));
        l->setContentsMargins(16, top, 16, bottom);
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, pal.soft);
        l->setPalette(lp);
        // In the list's viewport a label would draw in the Text role, which this palette leaves at the toolkit's.
        l->setForegroundRole(QPalette::WindowText);
        column->addWidget(l);
        return l;
    };
    m_caption = label("inboxCaption", 12, QFont::DemiBold, 10, 10);
    m_empty = label("emptyFolderText", 12.5, QFont::Medium, 24, 0);
    setContent({});
}

void FolderPageContextView::setContent(const Content& content)
{
    const bool rowsChanged = content.rows != m_content.rows || m_rowsBox->count() == 0;
    m_content = content;
    if (rowsChanged) {
        while (QLayoutItem* item = m_rowsBox->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const FolderCanvasRows::Row& row : content.rows) {
            auto* view = new FolderCanvasRowView(m_scheme, row.displayName, row.noteCount, m_rows);
            const QString identity = row.identity;
            view->onOpen = [this, identity] {
                if (onOpenFolder)
                    onOpenFolder(identity);
            };
            view->onDropText = [this, identity](const QString& text) {
                QTimer::singleShot(0, this, [this, text, identity] {
                    if (onDropOnFolder)
                        onDropOnFolder(text, identity);
                });
                return true;
            };
            m_rowsBox->addWidget(view);
        }
        m_rows->setVisible(!content.rows.isEmpty());
    }
    m_caption->setText(content.caption.value_or(QString()));
    m_caption->setVisible(content.caption.has_value());
    m_empty->setText(content.emptyText.value_or(QString()));
    m_empty->setVisible(content.emptyText.has_value());
    updateGeometry();
}

QList<FolderCanvasRowView*> FolderPageContextView::rowViews() const
{
    return m_rows->findChildren<FolderCanvasRowView*>(Qt::FindDirectChildrenOnly);
}

int FolderPageContextView::heightForWidth(int width) const
{
    int h = int(m_content.rows.size()) * 34;
    if (m_caption->isVisibleTo(this))
        h += m_caption->heightForWidth(width);
    if (m_empty->isVisibleTo(this))
        h += m_empty->heightForWidth(width);
    return h;
}

} // namespace tollvane
