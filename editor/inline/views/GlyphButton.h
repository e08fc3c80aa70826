#pragma once
#include "design/ColorScheme.h"

#include <QAbstractButton>

namespace tollvane {

// A 26-point glyph button with the Quiet pill hover: `soft` at rest, `ink` on the hover wash. Symbols are drawn
// as short text glyphs of our own.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(const QString& systemImage, const QString& toolTip, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme) { m_scheme = scheme; update(); }
    QSize sizeHint() const override { return {26, 26}; }
    const QString& systemImage() const { return m_symbol; }
    static QString glyph(const QString& systemImage);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_hovered = false;
};

} // namespace tollvane
