#pragma once
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QGraphicsOpacityEffect;

namespace tollvane {

// The block above a note's title: its icon large, or a faint "Add icon" that shows while the header is hovered
// (or the picker is open) and keeps its place otherwise, so the title never moves.
class PageIconHeader : public QWidget {
    Q_OBJECT
public:
    PageIconHeader(std::optional<QString> icon, bool canSetIcon, QWidget* content, QWidget* parent = nullptr);
    void setPickerShown(bool shown);

    std::function<void()> onOpenPicker;

    QPushButton* iconButton() const { return m_icon; }
    QPushButton* addButton() const { return m_add; }
    bool isAddVisible() const;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void updateAddOpacity();

    QPushButton* m_icon = nullptr;
    QPushButton* m_add = nullptr;
    QGraphicsOpacityEffect* m_addOpacity = nullptr;
    bool m_hovered = false;
    bool m_pickerShown = false;
};

} // namespace tollvane
