#include "window/palette/PaletteSelection.h"

namespace tollvane {

PaletteSelection::Step PaletteSelection::reduce(std::optional<int> selected, int rowCount, PaletteKey key)
{
    using K = Action::Kind;
    switch (key) {
    case PaletteKey::escape:
        return {selected, {K::close}};
    case PaletteKey::tab:
        return {selected, {K::nextScope}};
    case PaletteKey::shiftTab:
        return {selected, {K::previousScope}};
    default:
        break;
    }
    const int n = rowCount;
    if (n <= 0)
        return {std::nullopt, {K::none}};
    if (selected && (*selected < 0 || *selected >= n))
        selected = 0;
    switch (key) {
    case PaletteKey::up:
        return {selected ? (*selected - 1 + n) % n : n - 1, {K::none}};
    case PaletteKey::down:
        return {selected ? (*selected + 1) % n : 0, {K::none}};
    case PaletteKey::enter:
    case PaletteKey::commandEnter:
        if (!selected)
            return {std::nullopt, {K::none}};
        return {selected, {key == PaletteKey::enter ? K::activate : K::activateInNewTab, *selected}};
    default:
        return {selected, {K::none}};
    }
}

std::optional<int> PaletteSelection::carried(const std::optional<QString>& previousID, const QList<QString>& rowIDs)
{
    if (previousID) {
        const qsizetype at = rowIDs.indexOf(*previousID);
        if (at >= 0)
            return int(at);
    }
    if (rowIDs.isEmpty())
        return std::nullopt;
    return 0;
}

} // namespace tollvane
