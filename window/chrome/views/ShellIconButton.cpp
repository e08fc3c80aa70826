#include "window/chrome/views/ShellIconButton.h"

#include "design/Pal.h"
#include "window/chrome/ShellIconButtonStyle.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/chrome/views/ChromeSymbols.h"

#include <QPainter>

namespace tollvane {

ShellIconButton::ShellIconButton(Spec spec, QWidget* parent)
    : QAbstractButton(parent)
    , m_spec(std::move(spec))
{
    setToolTip(m_spec.help);
    setAccessibleName(m_spec.help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    if (m_spec.shortcut)
        setShortcut(*m_spec.shortcut);
    setFixedSize(sizeHint());
}

QSize ShellIconButton::sizeHint() const
{
    const int side = int(m_spec.size);
    return {side, side};
}

void ShellIconButton::setLook(const ShellTopRow::Look& look)
{
    setEnabled(look.enabled);
    if (m_spec.systemImage == look.glyph && m_spec.tint == look.tint)
        return;
    m_spec.systemImage = look.glyph;
    m_spec.tint = look.tint;
    update();
}

void ShellIconButton::setDark(bool dark)
{
    if (m_spec.isDark == dark)
        return;
    m_spec.isDark = dark;
    update();
}

void ShellIconButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void ShellIconButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void ShellIconButton::paintEvent(QPaintEvent*)
{
    const Pal pal(m_spec.isDark ? ColorScheme::dark : ColorScheme::light);
    const auto style = ShellIconButtonStyle::of(m_spec.tint, m_spec.isDark, m_hovered, pal);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    p.fillPath(ChromePaint::rounded(rect(), 6), style.background);
    ChromeSymbols::paint(p, m_spec.systemImage, rect(), style.foreground,
        ShellIconButtonStyle::symbolPointSize(m_spec.glyphSize));
}

ShellDictateClusterButton::ShellDictateClusterButton(Spec spec, std::function<bool()> isRecording, QWidget* parent)
    : ShellIconButton(std::move(spec), parent)
    , m_isRecording(std::move(isRecording))
{
    setLook(ShellTopRow::dictateLook(false));
}

void ShellDictateClusterButton::followRecording(bool recording)
{
    if (recording == m_dictating)
        return;
    m_dictating = recording;
    setLook(ShellTopRow::dictateLook(recording));
}

void ShellDictateClusterButton::showEvent(QShowEvent* e)
{
    ShellIconButton::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    followRecording(m_isRecording && m_isRecording());
}

} // namespace tollvane
