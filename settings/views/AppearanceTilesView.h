#pragma once
#include "design/ColorScheme.h"
#include "settings/AppearanceTheme.h"

#include <QAbstractButton>
#include <QWidget>

namespace tollvane {

// A theme's window miniature, drawn from the fixed light and dark token palettes whatever the current scheme.
class AppearancePreview : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePreview(AppearanceTheme theme, QWidget* parent = nullptr);
    static void paint(QPainter& p, const QRect& rect, AppearanceTheme theme);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppearanceTheme m_theme;
};

// One tile: the 160 by 100 preview with its border (amber when selected) and the theme's title below.
class AppearanceTile : public QAbstractButton {
    Q_OBJECT
public:
    AppearanceTile(AppearanceTheme theme, ColorScheme scheme, QWidget* parent = nullptr);
    AppearanceTheme theme() const { return m_theme; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {160, 100 + 8 + 18}; }
    // The border of the preview for a state and scheme.
    static QColor borderColor(bool selected, bool dark);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    AppearanceTheme m_theme;
    ColorScheme m_scheme;
    bool m_selected = false;
    bool m_hovered = false;
};

// The row of Light, Dark and System, 16 apart, wrapping where the pane is narrower than the three. A tile's click reports its theme's stored value; the row writes
// nothing itself.
class AppearanceTilesView : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceTilesView(ColorScheme scheme, QWidget* parent = nullptr);
    void setSelection(const QString& prefValue);
    QList<AppearanceTile*> tiles() const { return m_tiles; }

signals:
    void picked(const QString& prefValue);

private:
    QList<AppearanceTile*> m_tiles;
};

} // namespace tollvane
