#pragma once
#include "design/ColorScheme.h"
#include "window/chrome/ShellTopRow.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <optional>

namespace tollvane {

// The square glyph button of the window's chrome: the whole square takes clicks, the resting look washes on hover,
// `hot` and `recording` tint it. The tooltip is also the accessible name.
class ShellIconButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Spec {
        QString systemImage;
        ShellTopRow::ClusterTint tint = ShellTopRow::ClusterTint::rest;
        bool isDark = false;
        double glyphSize = 16;
        double size = 26;
        std::optional<QKeySequence> shortcut; // none: no key runs it
        QString help;
    };
    explicit ShellIconButton(Spec spec, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isHovered() const { return m_hovered; }
    const Spec& spec() const { return m_spec; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    Spec m_spec;
    bool m_hovered = false;
};

} // namespace tollvane
