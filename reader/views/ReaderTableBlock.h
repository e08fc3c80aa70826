#pragma once
#include "markdown/NoteBlock.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QScrollArea;

namespace tollvane {

class TextView;

// The cells of a reader table: one text per cell, every cell of a row as tall as the row's tallest, rules between
// rows and columns. Column widths come from the table block; without them each column is as wide as its widest
// text (at least 64 points). Main thread.
class ReaderTableGrid : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        int rowIndex = 0; // 0 for the header, r + 1 for body row r
        int column = 0;
        QString shownText;
        bool hasBreak = false;
        bool wraps = false;
        bool isLastColumn = false;
        bool isLastRow = false;
        TableAlignment alignment = TableAlignment::left;
        QRectF frame; // the padded cell in the grid
        TextView* text = nullptr;
    };

    ReaderTableGrid(QList<QString> header, QList<TableAlignment> alignment, QList<QList<QString>> rows, QColor ink,
        QColor soft, QWidget* parent = nullptr);

    void setColumnWidths(std::optional<QList<double>> widths);
    const std::optional<QList<double>>& columnWidths() const { return m_columnWidths; }
    // Each row's largest padded cell height, by row index.
    const QHash<int, double>& rowHeights() const { return m_rowHeights; }
    const std::vector<Cell>& cells() const { return m_cells; }
    // The grid's size for some column widths, without laying it out.
    QSizeF measuredSize(const std::optional<QList<double>>& widths) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Placement {
        QList<double> columnWidths; // padded
        QHash<int, double> rowHeights;
        std::vector<double> textHeights;
        std::vector<bool> wraps;
    };
    Placement place(const std::optional<QList<double>>& widths) const;
    void relayout();

    QList<QString> m_header;
    QList<TableAlignment> m_alignment;
    QList<QList<QString>> m_rows;
    QColor m_ink;
    QColor m_soft;
    std::optional<QList<double>> m_columnWidths;
    QHash<int, double> m_rowHeights;
    std::vector<Cell> m_cells;
    QWidget* m_border = nullptr;
};

// A pipe table in the reader: laid out at its natural width until the reader's column width is known, then
// resolved to fill it, bordered, and scrolled sideways only when even its widest words do not fit. Takes the
// parsed text and two colours only. Main thread.
class ReaderTableBlock : public QWidget {
    Q_OBJECT
public:
    ReaderTableBlock(QList<QString> header, QList<TableAlignment> alignment, QList<QList<QString>> rows, QColor ink,
        QColor soft, QWidget* parent = nullptr);

    static constexpr double borderRadius = 10;
    static constexpr double borderWidth = 1.5;

    // The width the table may occupy; absent until the block has been given one greater than 0.
    std::optional<double> availableWidth() const { return m_availableWidth; }
    // The last resolved boundary, or the natural width while the available width is unknown.
    double totalWidth() const { return m_totalWidth; }
    ReaderTableGrid* grid() const { return m_grid; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Takes a newly measured width of the reader's column; 0 or less is ignored.
    void publishAvailableWidth(double width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Resolved {
        std::optional<QList<double>> columnWidths;
        double totalWidth = 0;
    };
    Resolved resolve(std::optional<double> available) const;
    void apply();
    void placeScrollArea();

    QList<QString> m_header;
    QList<QList<QString>> m_rows;
    std::optional<double> m_availableWidth;
    double m_totalWidth = 0;
    ReaderTableGrid* m_grid = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace tollvane
