#pragma once
#include "design/ColorScheme.h"
#include "design/QuietComponents.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QProxyStyle>
#include <QWidget>
#include <functional>
#include <optional>

namespace tollvane {

// The Quiet components as widgets. Each builds its QuietPal from its scheme on every paint and keeps no colour.
// The scheme is the application's (set once on each piece by its screen; light until then).

// A piece that wears the hover treatment: a shape filled with the resting or hover colour behind its content.
class QuietHoverWidget : public QWidget {
    Q_OBJECT
public:
    struct Hover {
        QuietHoverRole role = QuietHoverRole::row;
        double radius = 6; // a capsule when it is half the height or more
        QColor rest = Qt::transparent;
        std::optional<QColor> restText;
        bool enabled = true;
        bool inkOnHover = false;
    };
    explicit QuietHoverWidget(QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    ColorScheme scheme() const { return m_scheme; }
    void setHover(const Hover& hover);
    const Hover& hover() const { return m_hover; }
    bool isHovered() const { return m_hovered; }
    // The colours of this instant.
    QuietHover::Colors colors() const;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // Paints the content over the fill, in `text` (the inherited colour when the hover gives none).
    virtual void paintContent(QPainter& painter, const QColor& text);

private:
    ColorScheme m_scheme = ColorScheme::light;
    Hover m_hover;
    bool m_hovered = false;
};

class QuietPillView : public QWidget {
    Q_OBJECT
public:
    explicit QuietPillView(QString text, bool selected = false, int height = 18, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_selected;
    int m_height;
    ColorScheme m_scheme = ColorScheme::light;
};

class QuietTagPillView : public QWidget {
    Q_OBJECT
public:
    explicit QuietTagPillView(QString text, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); } // never truncated

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    ColorScheme m_scheme = ColorScheme::light;
};

class QuietKeycapView : public QWidget {
    Q_OBJECT
public:
    explicit QuietKeycapView(
        QString keys, QuietKeycap::Variant variant = QuietKeycap::Variant::palette, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont font() const;
    QString m_keys;
    QuietKeycap::Variant m_variant;
    ColorScheme m_scheme = ColorScheme::light;
};

class QuietCircleCheckboxGlyph : public QWidget {
    Q_OBJECT
public:
    explicit QuietCircleCheckboxGlyph(bool isOn, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_on;
    ColorScheme m_scheme = ColorScheme::light;
};

// A symbol button with the hover chrome: `ink` glyph on `chromeHigh` under the pointer, `soft` on clear else.
// Symbols are drawn: "plus", "xmark", "ellipsis", "gearshape", "magnifyingglass" and a dot for others.
class QuietIconButton : public QAbstractButton {
    Q_OBJECT
public:
    QuietIconButton(QString systemImage, const QString& help,
        QuietIconButtonStyle::Variant variant = QuietIconButtonStyle::Variant::compact, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override;
    bool isHovered() const { return m_hovered; }
    // The whole button drawn at this opacity (1 by default).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void paintFace(QPainter& painter);

    QString m_symbol;
    QuietIconButtonStyle m_style;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_hovered = false;
    double m_opacity = 1.0;
};

class QuietSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit QuietSectionHeader(const QString& title, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    // With an action, a "plus" button shows at the trailing edge with `help` (or nothing) as its tooltip.
    void setOnAdd(std::function<void()> onAdd, const std::optional<QString>& help = std::nullopt);
    QAbstractButton* addButton() const { return m_add; }
    QSize sizeHint() const override { return {200, 28}; }
    // The heading's text as the header draws it, for lists that draw headings in their rows.
    static void paintTitle(QPainter& painter, const QRect& rect, const QString& title, ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_title;
    QAbstractButton* m_add = nullptr;
    std::function<void()> m_onAdd;
    ColorScheme m_scheme = ColorScheme::light;
};

// Caller content in padding, full width, on `panelSub` with a keyline border; hovers as a card when asked.
class QuietCard : public QuietHoverWidget {
    Q_OBJECT
public:
    explicit QuietCard(QWidget* content, int padding = 12, bool hoverable = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Items at their ideal size, rows broken first fit, left aligned and top aligned. No cache.
class QuietFlowLayoutWidget : public QLayout {
public:
    explicit QuietFlowLayoutWidget(QWidget* parent = nullptr, int spacing = 6);
    ~QuietFlowLayoutWidget() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    // The layout's own size for a proposed width (none: unbounded).
    QSize sizeFor(std::optional<int> proposedWidth) const;

private:
    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// A row that stands its items one under the other where the width it is given is narrower than they need side by
// side, so a page beside a side panel narrows rather than scrolls sideways. Its minimum is the stacked one.
class QuietStackingRow : public QBoxLayout {
public:
    explicit QuietStackingRow(QWidget* parent = nullptr);
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // The width the items need side by side, with the spacing and the margins.
    int sideBySideWidth() const;
};

// A rule, the text in caption size, a rule; the rules share what the text leaves.
class OrDivider : public QWidget {
    Q_OBJECT
public:
    explicit OrDivider(const QString& text, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);
    QSize sizeHint() const override { return {240, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    ColorScheme m_scheme = ColorScheme::light;
};

// The open list of a pop-up button draws its rows as menu items, which take every colour the list does not set
// itself from the application's menu palette; so that palette follows the appearance, or a pop-up in a dark pane
// opens a light list.
void applyPopUpListScheme(ColorScheme scheme);

// The round choice marks of radio buttons on Quiet cards and sheets, drawn from QuietPal of the scheme: a
// `placeholder` ring when off, a thick `ink` ring when on. The toolkit's own mark takes its
// ring from the window colour made darker, which vanishes on a dark card. Everything else is the application's
// style. Set it on each radio button; the caller owns it.
class QuietRadioStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit QuietRadioStyle(ColorScheme scheme, QObject* parent = nullptr);
    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;

private:
    ColorScheme m_scheme;
};

// Scroll bars whose handle stands out from the groove: the toolkit draws both from the button colour, a few
// shades apart, so on the Quiet chrome the handle all but vanished. The handle is painted over in a rounded
// `placeholder` grey (in dark, half way from the chrome to it), in the appearance of the groove it lies in (the
// bar's button colour), so one style serves every window whatever its appearance. The application installs it as
// its style, over the default.
class QuietScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    QuietScrollBarStyle() = default;
    // The application's style from now on; the application owns it.
    static void installForApplication();
    static QColor handleColor(ColorScheme scheme);
    // The appearance of a groove drawn from `palette`.
    static ColorScheme schemeOf(const QPalette& palette);
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override;
};

} // namespace tollvane
