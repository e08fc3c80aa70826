#pragma once
#include "design/views/BrutalistButton.h"
#include "design/ColorScheme.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

class QBoxLayout;

namespace tollvane {

// The flow's drawn pieces: the card with its hard shadow, the status and radio symbols, the full-width raised
// button, the yellow primary button and the progress dots. Each paints from the scheme it was made with.

// A label in the system font at a pixel size and weight, wrapping when asked.
QLabel* onboardingLabel(const QString& text, qreal pixelSize, QFont::Weight weight, const QColor& color,
    bool wrap = true, QWidget* parent = nullptr);

// The colour of the flow's links: sky on the dark page, pond on the light one.
QColor onboardingLinkColor(ColorScheme scheme);

// Content on a rounded panel with a keyline border and a keyline shadow 3 right and 3 down.
class OnboardingCard : public QWidget {
    Q_OBJECT
public:
    OnboardingCard(ColorScheme scheme, int inset, QWidget* parent = nullptr);
    // The card's own layout, inside its inset.
    QBoxLayout* row() const { return m_row; }
    // A card that acts as a button: a release inside it is clicked().
    void setClickable(bool clickable);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ColorScheme m_scheme;
    bool m_clickable = false;
    QBoxLayout* m_row = nullptr;
};

// A small symbol drawn in a colour: the states of a row and the radio of a card.
class OnboardingGlyph : public QWidget {
    Q_OBJECT
public:
    enum class Kind { check, cross, warning, radioOn, radioOff, info, person, number };
    OnboardingGlyph(Kind kind, const QColor& color, int size, QWidget* parent = nullptr);
    // The badge of a numbered card: a mint circle with an ink ring and the number.
    static OnboardingGlyph* badge(int number, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind m_kind;
    QColor m_color;
    int m_number = 0;
};

// The flow's yellow primary button: heavy text and, on every step but the last, an arrow.
class OnboardingPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OnboardingPrimaryButton(QWidget* parent = nullptr);
    void setArrow(bool arrow);
    bool hasArrow() const { return m_arrow; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_arrow = true;
};

// One dot per shown step: yellow up to the current one, faint after it, each with a keyline ring.
class OnboardingProgressDots : public QWidget {
    Q_OBJECT
public:
    OnboardingProgressDots(ColorScheme scheme, QWidget* parent = nullptr);
    void setDots(int count, int current);
    int count() const { return m_count; }
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
    int m_count = 0;
    int m_current = 0;
};

} // namespace tollvane
