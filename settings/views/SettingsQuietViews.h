#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsRoute.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tollvane {

struct QuietPal;

// The Quiet pieces of the settings page: the pane header, a section title, the card frame and the switch. Each
// reads its colours from QuietPal of its scheme on every paint and keeps none.

// The settings page's fixed sRGB values and the symbol every rail row draws.
struct SettingsQuietStyle {
    static QColor amber(double alpha = 1.0); // #FFC300
    static QFont font(double pixelSize, QFont::Weight weight);
    // A desktop icon standing for a chrome symbol name, tinted `color`; empty when the theme has none.
    static QPixmap symbol(const QString& name, const QColor& color, double size, qreal dpr);
    // A text of the "Settings" table.
    static QString text(const char* key, const char* english);
    // A wrapping label in the system font at `size`, coloured `color`.
    static QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent);
    // A card's titled block appended to `into`: the title, its hint (none when empty), then what the caller adds.
    static QVBoxLayout* labeledBlock(
        QVBoxLayout* into, const QString& title, const QString& hint, const QuietPal& pal, QWidget* parent);
    // Fills `host` with a settings card (`QuietSettingsCard`) and gives the column inside it, inset 18 on every side,
    // `spacing` apart; `card` receives the card, the parent of what goes in the column.
    static QVBoxLayout* cardColumn(QWidget* host, ColorScheme scheme, int spacing, QWidget** card);
    // The one-point rule between a card's blocks.
    static QWidget* divider(const QuietPal& pal, QWidget* parent);
    // Lets a control whose longest text would hold the pane wide (a pop-up button of long names) narrow down to
    // `floor` beside a panel, cutting what it shows; where there is room it keeps its own width.
    static void narrowable(QWidget* control, int floor = 140);
    // The narrowest a wrapping text gets beside its controls before they go under it (QuietStackingRow).
    static constexpr int textBesideControls = 200;
};

class SettingsPaneHeader : public QWidget {
    Q_OBJECT
public:
    SettingsPaneHeader(QString title, std::optional<QString> subtitle, ColorScheme scheme, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    std::optional<QString> subtitle() const { return m_subtitle; }
    QLabel* subtitleLabel() const { return m_subtitleLabel; }

private:
    QString m_title;
    std::optional<QString> m_subtitle;
    QLabel* m_subtitleLabel = nullptr;
};

class SettingsSectionTitle : public QWidget {
    Q_OBJECT
public:
    SettingsSectionTitle(const QString& text, ColorScheme scheme, QWidget* parent = nullptr);
};

// The card frame: `panelSub` behind the content, a 1 pt `keyline` inside the edge, radius 10. Adds no padding.
class QuietSettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit QuietSettingsCard(ColorScheme scheme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
};

// The on/off control of the Quiet switch: a 32 by 18 capsule with a 14 pt knob. Checkable; a click flips it.
class QuietSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuietSwitch(ColorScheme scheme, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }
    // Track colour (with its opacity) and knob colour for a scheme and state.
    static std::pair<QColor, QColor> colors(ColorScheme scheme, bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
};

// A toggle row: its label, a flexible space, the switch at the trailing end.
class QuietSwitchRow : public QWidget {
    Q_OBJECT
public:
    QuietSwitchRow(const QString& label, ColorScheme scheme, QWidget* parent = nullptr);
    QuietSwitch* control() const { return m_switch; }
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
    QuietSwitch* m_switch;
};

} // namespace tollvane
