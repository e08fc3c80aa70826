#pragma once
#include "design/ColorScheme.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

namespace tollvane {

class ShellIconButton;

// The small yellow square with the mascot.
class ShellBrandChip : public QWidget {
    Q_OBJECT
public:
    explicit ShellBrandChip(std::optional<QImage> markImage, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }
    // The picture drawn: the given mark, else the application's mascot.
    QImage mark() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QImage> m_mark;
};

// Chip, wordmark and chevron; the whole row is the button.
class SidebarBrandButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarBrandButton(ColorScheme scheme, std::optional<QImage> markImage, QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override { return {160, 28}; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    ColorScheme m_scheme;
    bool m_hovered = false;
    ShellBrandChip* m_chip;
};

// The sidebar's top row: the brand button, then search and new note at the trailing edge.
class SidebarHeaderRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onBrand;
        std::function<void()> onSearch;
        std::function<void()> onCompose;
    };
    SidebarHeaderRow(ColorScheme scheme, std::optional<QImage> markImage, Actions actions, QWidget* parent = nullptr);
    SidebarBrandButton* brandButton() const { return m_brand; }
    ShellIconButton* searchButton() const { return m_search; }
    ShellIconButton* composeButton() const { return m_compose; }

private:
    SidebarBrandButton* m_brand;
    ShellIconButton* m_search;
    ShellIconButton* m_compose;
};

} // namespace tollvane
