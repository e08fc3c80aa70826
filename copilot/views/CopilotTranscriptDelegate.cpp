#include "copilot/views/CopilotTranscriptDelegate.h"

#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotSession.h"
#include "copilot/views/CopilotTranscriptModel.h"
#include "design/Brand.h"
#include "design/Pal.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tollvane {

namespace {

constexpr int sideInset = 14;
constexpr int lineGap = 7;
using Kind = CopilotSession::TurnKind;

QFont transcriptFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor faded(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Plain text wrapped to `width` with the transcript's line spacing; the layout keeps the text as it is.
struct Block {
    QString text;
    QFont font;
    int width = 0;
    QSizeF size;

    Block(QString t, QFont f, int w)
        : text(std::move(t))
        , font(std::move(f))
        , width(std::max(w, 20))
    {
        size = draw(nullptr, {});
    }
    QSizeF draw(QPainter* painter, QPointF at) const
    {
        if (text.isEmpty())
            return {0, 0};
        qreal y = 0;
        qreal widest = 0;
        const QStringList paragraphs = text.split(u'\n');
        for (qsizetype p = 0; p < paragraphs.size(); ++p) {
            QTextLayout layout(paragraphs[p], font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                if (y > 0)
                    y += lineGap * 0.5;
                line.setPosition(QPointF(0, y));
                y += line.height();
                widest = std::max(widest, line.naturalTextWidth());
            }
            layout.endLayout();
            if (painter)
                layout.draw(painter, at);
        }
        return {std::ceil(widest), std::ceil(y)};
    }
};

struct Chip {
    QRectF rect;
    QString label;
};

} // namespace

struct CopilotTranscriptDelegate::Geometry {
    int gap = 0;
    Kind kind = Kind::user;
    QRectF bubble; // the user's bubble
    QPointF textAt;
    std::optional<Block> text;
    QRectF statusLine; // pending rows: spinner and status
    QString status;
    QRectF retry;
    QList<Chip> chips;
    int height = 0;
};

CopilotTranscriptDelegate::CopilotTranscriptDelegate(ColorScheme scheme, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scheme(scheme)
{
}

CopilotTranscriptDelegate::Geometry CopilotTranscriptDelegate::geometry(const QRect& rect, const QModelIndex& index)
{
    Geometry g;
    g.kind = Kind(index.data(CopilotTranscriptModel::kindRole).toInt());
    g.gap = index.data(CopilotTranscriptModel::gapRole).toInt();
    const bool first = index.row() == 0;
    const int top = rect.top() + g.gap + (first ? sideInset : 0);
    const int left = rect.left() + sideInset;
    const int width = rect.width() - 2 * sideInset;
    const QString text = index.data(CopilotTranscriptModel::textRole).toString();
    const bool pending = index.data(CopilotTranscriptModel::pendingRole).toBool();
    qreal y = top;
    const auto chipsBelow = [&](const QStringList& labels) {
        const QFontMetricsF metrics(transcriptFont(12));
        qreal x = left;
        y += 6;
        qreal rowHeight = 0;
        for (const QString& label : labels) {
            const QSizeF size(metrics.horizontalAdvance(label) + 24, metrics.height() + 12);
            if (x > left && x + size.width() > left + width) {
                x = left;
                y += rowHeight + 6;
            }
            g.chips.append({QRectF(QPointF(x, y), size), label});
            x += size.width() + 6;
            rowHeight = size.height();
        }
        y += rowHeight;
    };
    switch (g.kind) {
    case Kind::user: {
        const Block block(text, transcriptFont(14), width - 40 - 22);
        g.bubble = QRectF(left + width - block.size.width() - 22, y, block.size.width() + 22, block.size.height() + 14);
        g.textAt = g.bubble.topLeft() + QPointF(11, 7);
        g.text = block;
        y = g.bubble.bottom();
        break;
    }
    case Kind::assistant:
    case Kind::question:
    case Kind::writeReceipt:
    case Kind::plan:
    case Kind::failure:
    case Kind::trace: {
        const double points = g.kind == Kind::failure || g.kind == Kind::writeReceipt ? 12
            : g.kind == Kind::trace                                                 ? 11
                                                                                    : 14;
        if (!text.isEmpty()) {
            g.text = Block(text, transcriptFont(points), width);
            g.textAt = QPointF(left, y);
            y += g.text->size.height();
        }
        if (pending && !index.data(CopilotTranscriptModel::awaitingRole).toBool()) {
            if (g.text)
                y += 6;
            g.status = index.data(CopilotTranscriptModel::statusRole).toString();
            g.statusLine = QRectF(left, y, width, QFontMetricsF(transcriptFont(11)).height() + 2);
            y = g.statusLine.bottom();
        }
        if (g.kind == Kind::failure) {
            const QFontMetricsF metrics(transcriptFont(12, QFont::Medium));
            const QString label = CopilotCopy::text("copilot.failure.retry", QStringLiteral("Retry"));
            y += 6;
            g.retry = QRectF(left, y, metrics.horizontalAdvance(label) + 20, metrics.height() + 8);
            y = g.retry.bottom();
        }
        if (g.kind == Kind::question || g.kind == Kind::plan) {
            const QStringList options = index.data(CopilotTranscriptModel::optionsRole).toStringList();
            if (!options.isEmpty())
                chipsBelow(options);
        }
        break;
    }
    case Kind::contextEvent: {
        g.text = Block(QStringLiteral("✓ ") + text, transcriptFont(11), width);
        g.textAt = QPointF(left + (width - g.text->size.width()) / 2, y);
        y += g.text->size.height();
        break;
    }
    }
    g.height = int(std::ceil(y)) - rect.top();
    if (index.row() == index.model()->rowCount() - 1)
        g.height += sideInset;
    return g;
}

QSize CopilotTranscriptDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = m_rowWidth ? m_rowWidth() : option.rect.width();
    // Laying out a long answer is the costly part of a row: a row is measured again only when what it shows or
    // the width changed, so a streaming reply re-measures itself alone.
    const QString key = QString::number(width) + u'|' + index.data(CopilotTranscriptModel::revisionRole).toString();
    const QString id = index.data(CopilotTranscriptModel::idRole).toString();
    const auto cached = m_heights.constFind(id);
    if (cached != m_heights.constEnd() && cached->first == key)
        return {width, cached->second};
    const int height = geometry(QRect(0, 0, width, 0), index).height;
    m_heights.insert(id, {key, height});
    return {width, height};
}

void CopilotTranscriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Pal pal(m_scheme);
    const Geometry g = geometry(option.rect, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor fill = faded(pal.keyline, 0.14);
    if (g.kind == Kind::user) {
        QPainterPath path;
        path.addRoundedRect(g.bubble, 11, 11);
        painter->fillPath(path, fill);
    }
    QColor ink = pal.ink;
    if (g.kind == Kind::failure)
        ink = Brand::coral();
    else if (g.kind == Kind::contextEvent || g.kind == Kind::trace)
        ink = faded(pal.ink, 0.6);
    painter->setPen(ink);
    if (g.text)
        g.text->draw(painter, g.textAt);
    if (!g.statusLine.isNull()) {
        // A small spinner: an arc that turns while the reply runs.
        const QRectF ring(g.statusLine.left() + 1, g.statusLine.center().y() - 6, 12, 12);
        painter->setPen(QPen(faded(pal.ink, 0.25), 2));
        painter->drawEllipse(ring);
        painter->setPen(QPen(faded(pal.ink, 0.7), 2));
        painter->drawArc(ring, -m_phase * 30 * 16, 90 * 16);
        if (!g.status.isEmpty()) {
            painter->setFont(transcriptFont(11));
            painter->setPen(faded(pal.ink, 0.6));
            const QRectF textRect = g.statusLine.adjusted(20, 0, 0, 0);
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                QFontMetricsF(painter->font()).elidedText(g.status, Qt::ElideRight, textRect.width()));
        }
    }
    if (!g.retry.isNull()) {
        QPainterPath path;
        path.addRoundedRect(g.retry, 8, 8);
        painter->fillPath(path, fill);
        const bool busy = index.data(CopilotTranscriptModel::anyPendingRole).toBool();
        painter->setPen(busy ? faded(pal.ink, 0.35) : pal.ink);
        painter->setFont(transcriptFont(12, QFont::Medium));
        painter->drawText(g.retry, Qt::AlignCenter | Qt::TextSingleLine,
            CopilotCopy::text("copilot.failure.retry", QStringLiteral("Retry")));
    }
    for (const Chip& chip : g.chips) {
        QPainterPath path;
        path.addRoundedRect(chip.rect, 9, 9);
        painter->fillPath(path, fill);
        painter->setPen(pal.ink);
        painter->setFont(transcriptFont(12));
        painter->drawText(chip.rect, Qt::AlignCenter | Qt::TextSingleLine, chip.label);
    }
    painter->restore();
}

bool CopilotTranscriptDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const QPointF at = static_cast<QMouseEvent*>(event)->position();
    const Geometry g = geometry(option.rect, index);
    if (!g.retry.isNull() && g.retry.contains(at)) {
        if (!index.data(CopilotTranscriptModel::anyPendingRole).toBool())
            emit retryRequested(index.data(CopilotTranscriptModel::idRole).toString());
        return true;
    }
    for (const Chip& chip : g.chips)
        if (chip.rect.contains(at)) {
            emit choiceChosen(chip.label);
            return true;
        }
    return false;
}

} // namespace tollvane
