#include "editor/tables/TableColor.h"

#include "design/AccentDarkVariant.h"

namespace tollvane {

const QList<TableColor>& TableColors::all()
{
    static const QList<TableColor> colors {TableColor::defaultColor, TableColor::gray, TableColor::brown,
        TableColor::orange, TableColor::yellow, TableColor::green, TableColor::blue, TableColor::purple,
        TableColor::pink, TableColor::red};
    return colors;
}

QString TableColors::rawValue(TableColor color)
{
    static const char16_t* names[] = {
        u"default", u"gray", u"brown", u"orange", u"yellow", u"green", u"blue", u"purple", u"pink", u"red"};
    return QString::fromUtf16(names[int(color)]);
}

std::optional<TableColor> TableColors::fromRawValue(const QString& raw)
{
    for (TableColor c : all())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

std::optional<QColor> TableColors::backgroundColor(TableColor color, bool isDark)
{
    static const quint32 bases[] = {
        0, 0x787878, 0x9F6B53, 0xD9730D, 0xCB912F, 0x448361, 0x337EA9, 0x9065B0, 0xC14C8A, 0xD44C47};
    if (color == TableColor::defaultColor)
        return std::nullopt;
    const quint32 rgb = isDark ? AccentDarkVariant::pastel(bases[int(color)]) : bases[int(color)];
    QColor out = QColor::fromRgb(QRgb(rgb));
    out.setAlphaF(isDark ? 0.18f : 0.12f);
    return out;
}

QList<TableChromeMenuModel::Swatch> TableChromeMenuModel::colorSwatches()
{
    QList<Swatch> out;
    for (TableColor c : TableColors::all()) {
        QString label = TableColors::rawValue(c);
        label = c == TableColor::defaultColor ? u"No color"_qs : label.left(1).toUpper() + label.mid(1);
        out << Swatch {c, label};
    }
    return out;
}

QList<TableChromeMenuModel::Item> TableChromeMenuModel::rowItems(int row)
{
    return {
        {u"Insert above"_qs, u"arrow.up.to.line.compact"_qs, row != 0},
        {u"Insert below"_qs, u"arrow.down.to.line.compact"_qs, true},
        {u"Duplicate"_qs, u"doc.on.doc"_qs, true},
        {u"Clear contents"_qs, u"xmark.circle"_qs, true},
        {u"Delete"_qs, u"trash"_qs, row != 0},
    };
}

QList<TableChromeMenuModel::Item> TableChromeMenuModel::rowMenuItems(int row, int bodyRowCount)
{
    QList<Item> items = rowItems(row);
    items << Item {u"Color"_qs, u"paintpalette"_qs, true};
    items << Item {u"Move up"_qs, u"arrow.up"_qs, row > 1 && row <= bodyRowCount};
    items << Item {u"Move down"_qs, u"arrow.down"_qs, row > 0 && row < bodyRowCount};
    return items;
}

QList<TableChromeMenuModel::Item> TableChromeMenuModel::columnMoveItems(int column, int columnCount)
{
    return {
        {u"Move left"_qs, u"arrow.left"_qs, column > 0 && column < columnCount},
        {u"Move right"_qs, u"arrow.right"_qs, column < columnCount - 1},
    };
}

std::optional<TableChromeMenuModel::MoveAction> TableChromeMenuModel::moveAction(const QString& label)
{
    if (label == u"Move up")
        return MoveAction::up;
    if (label == u"Move down")
        return MoveAction::down;
    if (label == u"Move left")
        return MoveAction::left;
    if (label == u"Move right")
        return MoveAction::right;
    return std::nullopt;
}

} // namespace tollvane
