#pragma once
#include "design/ColorScheme.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class QPainter;
class QTimer;

namespace tollvane {

// The yellow primary button of the unlock screens: 13-point semibold label in near-black, 12 of padding at the
// sides, 30 tall, a rounded yellow fill that takes the Quiet hover; drawn at opacity 1, 0.85 pressed, 0.45
// disabled.
class VaultQuietPrimaryButton : public QPushButton {
    Q_OBJECT
public:
    explicit VaultQuietPrimaryButton(const QString& text, ColorScheme scheme, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static double opacity(bool enabled, bool pressed);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    ColorScheme m_scheme;
    bool m_hovered = false;
};

// The dressing of the unlock screens' single-line fields: 13-point text, 10 of padding, 30 tall, on a rounded
// chrome fill with a one-point border, yellow while the field has the keyboard focus and the keyline otherwise.
class VaultQuietField : public QLineEdit {
    Q_OBJECT
public:
    explicit VaultQuietField(ColorScheme scheme, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    ColorScheme m_scheme;
};

// A small spinning arc while work runs in the background.
class VaultSpinner : public QWidget {
    Q_OBJECT
public:
    explicit VaultSpinner(ColorScheme scheme, int diameter = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    ColorScheme m_scheme;
    int m_diameter;
    int m_angle = 0;
    QTimer* m_timer;
};

// A padlock drawn in a colour, for places that name a sealed thing (desktop fonts may carry no emoji).
class VaultPadlockGlyph : public QWidget {
    Q_OBJECT
public:
    // `open`: the shackle lifted, for a vault no longer sealed.
    VaultPadlockGlyph(const QColor& color, int size, QWidget* parent = nullptr, bool open = false);
    QSize sizeHint() const override { return {m_size, m_size}; }
    // Into `rect`, as the badge of the unlock card draws it.
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, bool open = false);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
    int m_size;
    bool m_open;
};

// A borderless text button in the soft colour, 12.5 points: the links of the unlock screens.
QPushButton* vaultQuietLinkButton(const QString& text, ColorScheme scheme, QWidget* parent = nullptr);

} // namespace tollvane
