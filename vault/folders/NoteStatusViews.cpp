#include "vault/folders/NoteStatusViews.h"

#include <QPainter>

namespace tollvane {

QColor noteStatusDotColor(NoteStatusColor color, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    switch (color) {
    case NoteStatusColor::gray:
        return dark ? QColor(0xB8, 0xB4, 0xA8) : QColor(0x4A, 0x48, 0x44);
    case NoteStatusColor::yellow:
        return QColor(0xFF, 0xC3, 0x00);
    case NoteStatusColor::green:
        return dark ? QColor(0x3D, 0xD6, 0x8C) : QColor(0x2D, 0x9E, 0x68);
    case NoteStatusColor::blue:
        return QColor(0x7C, 0xC4, 0xF2);
    case NoteStatusColor::red:
        return QColor(0xFF, 0x5A, 0x5F);
    case NoteStatusColor::purple:
        return QColor(0xB0, 0x8C, 0xFF);
    }
    return {};
}

QColor dangerColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(255, 90, 95) : QColor(181, 38, 38);
}

NoteStatusDot::NoteStatusDot(NoteStatusColor color, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_scheme(scheme)
{
    setFixedSize(8, 8);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NoteStatusDot::setColor(NoteStatusColor color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void NoteStatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}

NoteStatusColorPicker::NoteStatusColorPicker(const QString& label, NoteStatusColor color, QWidget* parent)
    : QComboBox(parent)
{
    for (const NoteStatusColor c : NoteStatusColors::all)
        addItem(NoteStatusColors::title(c), toRaw(c));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setAccessibleName(label);
    setToolTip(label);
    setColor(color);
    connect(this, &QComboBox::activated, this, [this](int) { emit colorChosen(this->color()); });
}

NoteStatusColor NoteStatusColorPicker::color() const
{
    return noteStatusColorFromRaw(currentData().toString()).value_or(NoteStatusColor::gray);
}

void NoteStatusColorPicker::setColor(NoteStatusColor color)
{
    setCurrentIndex(findData(toRaw(color)));
}

} // namespace tollvane
