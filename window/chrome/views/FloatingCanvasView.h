#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

namespace tollvane {

// The page card: the content inset 8 from the window's sides and bottom, filled with `panel`, clipped to the
// card's shape and bordered with `keyline`. Its top-leading corner goes square under an active first tab.
class FloatingCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit FloatingCanvasView(QWidget* content, QWidget* parent = nullptr);
    void setState(ColorScheme scheme, bool tabStripShows, int activeTabIndex);
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* m_content;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_tabStripShows = false;
    int m_activeTabIndex = 0;
};

} // namespace tollvane
