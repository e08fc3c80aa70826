#pragma once
#include <QMap>

namespace tollvane {

// Image embeds on consecutive lines are stacked, 12 points apart, in one band below the last of them.
struct ConsecutiveEmbedReservation {
    struct Placement {
        double spacingBelow = 0; // the band's height on its last line, 0 elsewhere
        int bandLine = 0;
        double stackOffset = 0;
        bool operator==(const Placement&) const = default;
    };

    static QMap<int, Placement> placements(const QMap<int, double>& embedHeights);
};

} // namespace tollvane
