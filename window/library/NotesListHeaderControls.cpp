#include "window/library/NotesListHeaderControls.h"

namespace tollvane::NotesListHeaderControls {

const QList<Item>& items()
{
    static const QList<Item> all {
        Item::groupingPill, Item::sortPill, Item::rowsButton, Item::sortButton, Item::composeButton};
    return all;
}

QList<NoteSortMode> sortMenuItems(bool isSearchActive)
{
    QList<NoteSortMode> modes {NoteSortMode::recency, NoteSortMode::title};
    if (isSearchActive)
        modes.append(NoteSortMode::relevance);
    return modes;
}

} // namespace tollvane::NotesListHeaderControls
