#pragma once
#include <QLayout>

namespace tollvane {

// The meetings pane's tile grid: as many columns as the width allows (MeetingsGridPlan), 12 pt gutters, every cell
// of a row as tall as the row's tallest tile. Tiles are measured anew on every pass; nothing is cached.
class MeetingsGridLayout : public QLayout {
public:
    static constexpr int widthWhenOpen = 170;

    explicit MeetingsGridLayout(QWidget* parent = nullptr);
    ~MeetingsGridLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override { return {widthWhenOpen, heightForWidth(widthWhenOpen)}; }
    QSize minimumSize() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<double> rowHeights(int width, int* columns, double* cellWidth) const;
    QList<QLayoutItem*> m_items;
};

} // namespace tollvane
