#include "settings/views/SettingsControlKit.h"
#include "settings/SettingsCopy.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SleekBrutalPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;
using Pal = SleekBrutalPalette;

void colorLabel(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// A small spinning arc, standing for the platform's small activity indicator.
class Spinner : public QWidget {
public:
    Spinner(QColor color, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        setFixedSize(14, 14);
        setObjectName(QStringLiteral("sbSpinner"));
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(QRectF(2, 2, 10, 10), -m_angle * 16, 270 * 16);
    }

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace

SBGroup::SBGroup(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The rows at the top under a stretch, not by the layout's alignment: an aligned layout is as tall as its
    // size hint, which a row that wraps beside a panel outgrows.
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SBGroup::addRow(QWidget* row)
{
    row->setParent(this);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->count() - 1, row);
}

void SBGroup::paintEvent(QPaintEvent*)
{
    const Pal& pal = Pal::of(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(pal.hair(), 1));
    p.setBrush(Pal::color(pal.cardHex));
    p.drawRoundedRect(outer, 16, 16);
}

SBHairline::SBHairline(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SBHairline::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Pal::of(m_scheme).hair());
}

SBRadio::SBRadio(bool selected, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_scheme(scheme)
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SBRadio::paintEvent(QPaintEvent*)
{
    const Pal& pal = Pal::of(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 16, 16);
    if (m_selected) {
        // The ink disc with a card-coloured centre inset 4.5 reads as a thick ring.
        p.setPen(Qt::NoPen);
        p.setBrush(Pal::color(pal.inkHex));
        p.drawEllipse(box);
        p.setBrush(Pal::color(pal.cardHex));
        p.drawEllipse(box.adjusted(4.5, 4.5, -4.5, -4.5));
    } else {
        p.setPen(QPen(pal.hair2(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

SBChip::SBChip(AIModelPaneLayout::Chip chip, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_chip(chip)
    , m_text(AIModelPaneLayout::chipTitle(chip))
    , m_scheme(scheme)
{
    setFont(Style::font(10.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SBChip::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 14, fm.height() + 2};
}

void SBChip::paintEvent(QPaintEvent*)
{
    const Pal& pal = Pal::of(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = box.height() / 2;
    if (m_chip == AIModelPaneLayout::Chip::recommended) {
        p.setPen(Qt::NoPen);
        p.setBrush(Pal::recommendedFill());
    } else {
        p.setPen(QPen(pal.hair2(), 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, r, r);
    p.setPen(Pal::color(m_chip == AIModelPaneLayout::Chip::recommended ? pal.inkHex : pal.softHex));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

SBSymbol::SBSymbol(QString name, QColor color, double size, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_color(std::move(color))
    , m_size(size)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize SBSymbol::sizeHint() const
{
    const int side = int(std::ceil(m_size)) + 2;
    return {side, side};
}

void SBSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double s = box.width();
    if (m_name == QLatin1String("checkmark.circle.fill") || m_name == QLatin1String("xmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(box);
        // The mark is cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen pen(Qt::black, s * 0.14);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF o = box.topLeft();
        if (m_name.startsWith(QLatin1String("checkmark"))) {
            QPainterPath mark;
            mark.moveTo(o + QPointF(s * 0.28, s * 0.52));
            mark.lineTo(o + QPointF(s * 0.44, s * 0.68));
            mark.lineTo(o + QPointF(s * 0.72, s * 0.36));
            p.setBrush(Qt::NoBrush);
            p.drawPath(mark);
        } else {
            p.drawLine(o + QPointF(s * 0.33, s * 0.33), o + QPointF(s * 0.67, s * 0.67));
            p.drawLine(o + QPointF(s * 0.67, s * 0.33), o + QPointF(s * 0.33, s * 0.67));
        }
        return;
    }
    if (m_name == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath tri;
        tri.moveTo(box.center().x(), box.top());
        tri.lineTo(box.right(), box.bottom());
        tri.lineTo(box.left(), box.bottom());
        tri.closeSubpath();
        p.setPen(QPen(m_color, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(m_color);
        p.drawPath(tri);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen pen(Qt::black, s * 0.13);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double cx = box.center().x();
        p.drawLine(QPointF(cx, box.top() + s * 0.38), QPointF(cx, box.top() + s * 0.66));
        p.drawPoint(QPointF(cx, box.top() + s * 0.84));
        return;
    }
    if (m_name == QLatin1String("arrow.down.circle")) {
        p.setPen(QPen(m_color, 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        QPen pen(m_color, s * 0.11);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const double cx = box.center().x();
        const double top = box.top() + s * 0.27;
        const double tip = box.top() + s * 0.72;
        p.drawLine(QPointF(cx, top), QPointF(cx, tip));
        p.drawLine(QPointF(cx - s * 0.18, tip - s * 0.18), QPointF(cx, tip));
        p.drawLine(QPointF(cx + s * 0.18, tip - s * 0.18), QPointF(cx, tip));
        return;
    }
    // The where-tags' places: a laptop and a server rack in outline, a filled cloud.
    if (m_name == QLatin1String("laptopcomputer")) {
        p.setPen(QPen(m_color, 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(box.left() + s * 0.14, box.top() + s * 0.18, s * 0.72, s * 0.5), 1, 1);
        p.drawLine(QPointF(box.left(), box.top() + s * 0.8), QPointF(box.right(), box.top() + s * 0.8));
        return;
    }
    if (m_name == QLatin1String("cloud")) {
        const auto ellipse = [&](double x, double y, double w, double h) {
            QPainterPath part;
            part.addEllipse(QRectF(box.left() + s * x, box.top() + s * y, s * w, s * h));
            return part;
        };
        QPainterPath base;
        base.addRect(QRectF(box.left() + s * 0.2, box.top() + s * 0.6, s * 0.6, s * 0.22));
        const QPainterPath cloud = ellipse(0, 0.42, 0.42, 0.4)
                                       .united(ellipse(0.22, 0.2, 0.5, 0.5))
                                       .united(ellipse(0.56, 0.4, 0.44, 0.42))
                                       .united(base);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawPath(cloud);
        return;
    }
    if (m_name == QLatin1String("server.rack")) {
        p.setPen(QPen(m_color, 1.1));
        p.setBrush(Qt::NoBrush);
        for (const double top : {0.12, 0.55}) {
            p.drawRoundedRect(QRectF(box.left() + s * 0.08, box.top() + s * top, s * 0.84, s * 0.34), 1.2, 1.2);
            p.drawPoint(QPointF(box.left() + s * 0.25, box.top() + s * (top + 0.17)));
        }
        return;
    }
    if (m_name == QLatin1String("info.circle")) {
        p.setPen(QPen(m_color, 1.1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        QPen pen(m_color, s * 0.12);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double cx = box.center().x();
        p.drawLine(QPointF(cx, box.top() + s * 0.45), QPointF(cx, box.top() + s * 0.74));
        p.drawPoint(QPointF(cx, box.top() + s * 0.28));
        return;
    }
    p.drawPixmap(rect().topLeft(), Style::symbol(m_name, m_color, m_size, devicePixelRatioF()));
}

SBStatusLine::SBStatusLine(
    const QString& symbol, Tone tone, const QString& text, ColorScheme scheme, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    const Pal& pal = Pal::of(scheme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_symbol = new SBSymbol(symbol, toneColor(tone, scheme), 12, this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_text = new QLabel(text, this);
    m_text->setWordWrap(true);
    m_text->setFont(Style::font(12.5, QFont::Normal));
    colorLabel(m_text, Pal::color(tone == Tone::neutral ? pal.softHex : pal.inkHex));
    // Two lines at most.
    m_text->setMaximumHeight(QFontMetrics(m_text->font()).lineSpacing() * 2 + 2);
    row->addWidget(m_text, 1);
    row->addSpacing(8);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

QColor SBStatusLine::toneColor(Tone tone, ColorScheme scheme)
{
    const Pal& pal = Pal::of(scheme);
    switch (tone) {
    case Tone::ok:
        return Pal::color(pal.mintInkHex);
    case Tone::bad:
        return Pal::color(pal.coralInkHex);
    case Tone::neutral:
        break;
    }
    return Pal::color(pal.softHex);
}

SBTestResult::SBTestResult(State state, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_scheme(scheme)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    rebuild();
}

void SBTestResult::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    rebuild();
}

void SBTestResult::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_text = nullptr;
    m_symbol = nullptr;
    m_spinner = nullptr;
    const Pal& pal = Pal::of(m_scheme);
    using T = ProviderConnectionTest;
    if (std::holds_alternative<T::Idle>(m_state)) {
        // Idle takes no space.
        setVisible(false);
        return;
    }
    setVisible(true);
    m_text = new QLabel(this);
    m_text->setFont(Style::font(12, QFont::Normal));
    if (std::holds_alternative<T::Testing>(m_state)) {
        m_spinner = new Spinner(Pal::color(pal.softHex), this);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
        m_text->setText(Style::text("settings.cleanup.test_connection_testing", "Testing…"));
        colorLabel(m_text, Pal::color(pal.softHex));
    } else if (const auto* ok = std::get_if<T::Success>(&m_state)) {
        m_symbol = new SBSymbol(QStringLiteral("checkmark.circle.fill"), Pal::color(pal.mintInkHex), 12, this);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        m_text->setText(SettingsCopy::testConnectionWorking(ok->latencyMs));
        colorLabel(m_text, Pal::color(pal.mintInkHex));
    } else if (const auto* failed = std::get_if<T::Failure>(&m_state)) {
        m_symbol = new SBSymbol(QStringLiteral("exclamationmark.triangle.fill"), Pal::color(pal.coralInkHex), 12, this);
        row->addWidget(m_symbol, 0, Qt::AlignTop);
        m_text->setText(failed->message);
        m_text->setWordWrap(true);
        m_text->setMaximumHeight(QFontMetrics(m_text->font()).lineSpacing() * 2 + 2);
        colorLabel(m_text, Pal::color(pal.coralInkHex));
    }
    row->addWidget(m_text, 1);
}

QString SBTestResult::shownText() const
{
    return m_text ? m_text->text() : QString();
}

SBWrapRow::SBWrapRow(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

SBWrapRow::~SBWrapRow()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void SBWrapRow::addWidget(QWidget* widget, int stretch)
{
    addChildWidget(widget);
    m_items.append({new QWidgetItemV2(widget), stretch});
    invalidate();
}

void SBWrapRow::addStretch()
{
    m_items.append({new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1});
    invalidate();
}

void SBWrapRow::addItem(QLayoutItem* item)
{
    m_items.append({item, 0});
}

QLayoutItem* SBWrapRow::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].item : nullptr;
}

QLayoutItem* SBWrapRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index).item : nullptr;
}

QSize SBWrapRow::sizeHint() const
{
    int width = 0, height = 0, shown = 0;
    for (const Item& i : m_items) {
        if (i.item->isEmpty())
            continue;
        width += i.item->sizeHint().width();
        height = std::max(height, i.item->sizeHint().height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    return QSize(width + std::max(0, shown - 1) * spacing() + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize SBWrapRow::minimumSize() const
{
    int width = 0;
    for (const Item& i : m_items)
        if (!i.item->isEmpty())
            width = std::max(width, i.item->minimumSize().width());
    const QMargins m = contentsMargins();
    // The height follows the width given (heightForWidth); one line's is the least.
    return QSize(width + m.left() + m.right(), sizeHint().height());
}

Qt::Orientations SBWrapRow::expandingDirections() const
{
    for (const Item& i : m_items)
        if (i.stretch > 0 || (i.item->expandingDirections() & Qt::Horizontal))
            return Qt::Horizontal;
    return {};
}

int SBWrapRow::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void SBWrapRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int SBWrapRow::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    // The lines: runs of shown items, broken where the next would cross the edge.
    QList<QList<const Item*>> lines(1);
    int x = 0;
    for (const Item& i : m_items) {
        if (i.item->isEmpty() && !i.item->spacerItem())
            continue;
        const int w = i.item->spacerItem() ? 0 : i.item->sizeHint().width();
        const bool first = x == 0;
        if (!first && x + gap + w > area.width() && !i.item->spacerItem()) {
            lines.append(QList<const Item*>());
            x = 0;
        }
        x += (x == 0 ? 0 : gap) + w;
        lines.last().append(&i);
    }
    int y = area.top();
    bool anyLine = false;
    for (const auto& line : lines) {
        QList<int> widths;
        int used = 0, shown = 0, stretches = 0, stretched = 0;
        for (const Item* i : line) {
            const bool spacer = i->item->spacerItem() != nullptr;
            const int w = spacer ? 0
                                 : std::max(i->item->minimumSize().width(),
                                     std::min(i->item->sizeHint().width(), area.width()));
            widths << w;
            if (!spacer) {
                used += w;
                ++shown;
                stretched += i->stretch;
            } else {
                stretches += i->stretch;
            }
        }
        if (shown == 0)
            continue;
        used += (shown - 1) * gap;
        // What the line leaves goes to its stretches, else to its items added with one (up to their maximum).
        const int left = std::max(0, area.width() - used);
        for (int k = 0; k < line.size(); ++k) {
            const Item& i = *line[k];
            if (i.stretch <= 0)
                continue;
            if (i.item->spacerItem() && stretches > 0)
                widths[k] += left * i.stretch / stretches;
            else if (!i.item->spacerItem() && stretches == 0)
                widths[k] = std::min(widths[k] + left * i.stretch / stretched,
                    std::max(widths[k], i.item->maximumSize().width()));
        }
        int height = 0;
        QList<int> heights;
        for (int k = 0; k < line.size(); ++k) {
            QLayoutItem* item = line[k]->item;
            const int h = item->spacerItem() ? 0
                : item->hasHeightForWidth()  ? item->heightForWidth(widths[k])
                                             : item->sizeHint().height();
            heights << h;
            height = std::max(height, h);
        }
        if (anyLine)
            y += m_lineSpacing;
        anyLine = true;
        if (place) {
            int at = area.left();
            bool firstShown = true;
            for (int k = 0; k < line.size(); ++k) {
                QLayoutItem* item = line[k]->item;
                if (!item->spacerItem()) {
                    if (!firstShown)
                        at += gap;
                    firstShown = false;
                }
                item->setGeometry(QRect(at, y + (height - heights[k]) / 2, widths[k], heights[k]));
                at += widths[k];
            }
        }
        y += height;
    }
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}

SBDetailRow::SBDetailRow(const QString& label, QWidget* control, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new SBWrapRow(this, 20);
    m_label = new QLabel(label, this);
    m_label->setFont(Style::font(12.5, QFont::Normal));
    m_label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    colorLabel(m_label, Pal::color(Pal::of(scheme).inkHex));
    row->addWidget(m_label);
    row->addStretch();
    control->setParent(this);
    row->addWidget(control);
}

SBCapsuleButton::SBCapsuleButton(const QString& text, bool prominent, ColorScheme scheme, QWidget* parent)
    : QAbstractButton(parent)
    , m_prominent(prominent)
    , m_scheme(scheme)
{
    setText(text);
    setFont(Style::font(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SBCapsuleButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    update();
}

double SBCapsuleButton::drawnOpacity() const
{
    if (isDown())
        return 0.7;
    return isEnabled() ? 1.0 : 0.45;
}

QSize SBCapsuleButton::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text()) + 24, 26};
}

void SBCapsuleButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void SBCapsuleButton::paintEvent(QPaintEvent*)
{
    const Pal& pal = Pal::of(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = box.height() / 2;
    p.setPen(m_prominent ? QPen(Qt::NoPen) : QPen(pal.hair2(), 1));
    p.setBrush(Pal::color(m_prominent ? pal.primaryFillHex : pal.cardHex));
    p.drawRoundedRect(box, r, r);
    p.setPen(Pal::color(m_prominent ? pal.primaryInkHex : pal.inkHex));
    p.drawText(rect(), Qt::AlignCenter, text());
}

SBLinkButton::SBLinkButton(const QString& text, ColorScheme scheme, QWidget* parent)
    : QAbstractButton(parent)
    , m_scheme(scheme)
{
    setText(text);
    setFont(Style::font(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SBLinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2, fm.height() + 2};
}

void SBLinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(drawnOpacity());
    p.setPen(Pal::color(Pal::of(m_scheme).linkHex));
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tollvane
