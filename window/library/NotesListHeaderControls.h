#pragma once
#include "services/PrefsTypes.h"

#include <QList>

namespace tollvane {

// The controls of the notes list header and the modes its sort menu offers.
namespace NotesListHeaderControls {
enum class Item { groupingPill, sortPill, rowsButton, sortButton, composeButton };
const QList<Item>& items();
// Best match only while searching.
QList<NoteSortMode> sortMenuItems(bool isSearchActive);
} // namespace NotesListHeaderControls

} // namespace tollvane
