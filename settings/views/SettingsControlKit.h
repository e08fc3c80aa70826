#pragma once
#include "design/ColorScheme.h"
#include "providers/OpenRouterProvider.h"
#include "settings/AIModelPaneLayout.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace tollvane {

// The controls the AI model pane, its engine details and the settings panes' detail rows are drawn with. Each
// takes its scheme when made and paints with that column of SleekBrutalPalette; the window builds its pages anew
// when the appearance changes, so nothing keeps a colour from before.

// A card: the content on `card`, clipped to a 16 pt rounded rectangle with a 1 pt hairline inside its edge.
// Spans the width it is given; the content sits at the leading edge.
class SBGroup : public QWidget {
    Q_OBJECT
public:
    explicit SBGroup(ColorScheme scheme, QWidget* parent = nullptr);
    void addRow(QWidget* row); // one under the other, no spacing

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
};

class SBHairline : public QWidget {
    Q_OBJECT
public:
    explicit SBHairline(ColorScheme scheme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
};

class SBRadio : public QWidget {
    Q_OBJECT
public:
    SBRadio(bool selected, ColorScheme scheme, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_selected;
    ColorScheme m_scheme;
};

class SBChip : public QWidget {
    Q_OBJECT
public:
    SBChip(AIModelPaneLayout::Chip chip, ColorScheme scheme, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AIModelPaneLayout::Chip m_chip;
    QString m_text;
    ColorScheme m_scheme;
};

// A painted status symbol ("checkmark.circle.fill", "xmark.circle.fill", "exclamationmark.triangle.fill",
// "arrow.down.circle", "info.circle", and the places "laptopcomputer", "cloud", "server.rack"), or the desktop's
// icon for any other name.
class SBSymbol : public QWidget {
    Q_OBJECT
public:
    SBSymbol(QString name, QColor color, double size, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    QColor m_color;
    double m_size;
};

// One status sentence: the symbol in the tone's colour, the text (soft for the neutral tone, ink otherwise, two
// lines at most), then an optional control at the end.
class SBStatusLine : public QWidget {
    Q_OBJECT
public:
    enum class Tone { ok, bad, neutral };
    SBStatusLine(const QString& symbol, Tone tone, const QString& text, ColorScheme scheme, QWidget* trailing = nullptr,
        QWidget* parent = nullptr);
    QLabel* textLabel() const { return m_text; }
    SBSymbol* symbol() const { return m_symbol; }
    static QColor toneColor(Tone tone, ColorScheme scheme);

private:
    SBSymbol* m_symbol;
    QLabel* m_text;
};

// The result of a connection test: nothing while idle (and no space), a spinner with "Testing…", the working
// line, or the failure's detail on two lines at most.
class SBTestResult : public QWidget {
    Q_OBJECT
public:
    using State = ProviderConnectionTest::State;
    SBTestResult(State state, ColorScheme scheme, QWidget* parent = nullptr);
    void setState(State state);
    State state() const { return m_state; }
    QString shownText() const; // empty while idle
    SBSymbol* symbol() const { return m_symbol; }

private:
    void rebuild();
    State m_state;
    ColorScheme m_scheme;
    QLabel* m_text = nullptr;
    SBSymbol* m_symbol = nullptr;
    QWidget* m_spinner = nullptr;
};

// A row of controls that goes on as many lines as it needs: items left to right at their preferred widths while
// they fit, the next one on a new line where it would cross the edge (never the first of a line), lines `lineSpacing`
// apart with their items centred on them. On each line the width left over goes to its stretches, else to items
// added with a stretch; an item alone on a line narrower than it takes the line, down to its minimum. So a row of
// buttons beside a panel wraps instead of pushing the pane wider than the window.
class SBWrapRow : public QLayout {
public:
    explicit SBWrapRow(QWidget* parent = nullptr, int spacing = 8, int lineSpacing = 6);
    ~SBWrapRow() override;
    void addWidget(QWidget* widget, int stretch = 0);
    void addStretch();
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Item {
        QLayoutItem* item;
        int stretch;
    };
    // Lays the items out in `rect` (placing them only when `place`) and answers the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<Item> m_items;
    int m_lineSpacing;
};

// A label on the left, a flexible space, the control on the right; the control goes under the label where the row
// is narrower than the two.
class SBDetailRow : public QWidget {
    Q_OBJECT
public:
    SBDetailRow(const QString& label, QWidget* control, ColorScheme scheme, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

// The capsule button: 26 high, 12 to each side, filled with the primary colour when prominent; drawn at 0.7 while
// pressed and 0.45 while disabled. The pointing hand over it.
class SBCapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    SBCapsuleButton(const QString& text, bool prominent, ColorScheme scheme, QWidget* parent = nullptr);
    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);
    double drawnOpacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_prominent;
    ColorScheme m_scheme;
};

// The link button: its text in the link colour, 0.6 while pressed, no underline and no disabled look.
class SBLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    SBLinkButton(const QString& text, ColorScheme scheme, QWidget* parent = nullptr);
    double drawnOpacity() const { return isDown() ? 0.6 : 1.0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
