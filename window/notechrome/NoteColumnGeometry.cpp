#include "window/notechrome/NoteColumnGeometry.h"

#include <cmath>

namespace tollvane {

double NoteColumnGeometry::minimumHeight(double paneHeight)
{
    const double h = paneHeight - 2 * verticalPadding;
    return std::isnan(h) ? 0 : std::max(h, 0.0);
}

} // namespace tollvane
