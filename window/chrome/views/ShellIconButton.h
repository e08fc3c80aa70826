#pragma once
#include "design/ColorScheme.h"
#include "window/chrome/ShellTopRow.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <functional>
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
    // A live button's glyph, tint and enabled state.
    void setLook(const ShellTopRow::Look& look);
    // The appearance its glyph and hover wash are drawn for.
    void setDark(bool dark);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    Spec m_spec;
    bool m_hovered = false;
};

// The dictate button of the top row: mic at rest, a stop square on the amber tint while a dictation runs. It takes
// the dictation's state when first shown and then follows each change; what a click does is its owner's.
class ShellDictateClusterButton : public ShellIconButton {
    Q_OBJECT
public:
    ShellDictateClusterButton(Spec spec, std::function<bool()> isRecording, QWidget* parent = nullptr);
    bool isDictating() const { return m_dictating; }
    // The controller's published state; repeats of the same value change nothing.
    void followRecording(bool recording);

protected:
    void showEvent(QShowEvent*) override;

private:
    std::function<bool()> m_isRecording;
    bool m_dictating = false;
    bool m_shown = false;
};

} // namespace tollvane
