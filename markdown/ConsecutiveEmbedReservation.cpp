#include "markdown/ConsecutiveEmbedReservation.h"

#include <vector>

namespace tollvane {

QMap<int, ConsecutiveEmbedReservation::Placement> ConsecutiveEmbedReservation::placements(
    const QMap<int, double>& embedHeights)
{
    QMap<int, Placement> result;
    const QList<int> lines = embedHeights.keys(); // ascending
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = start + 1;
        while (end < lines.size() && lines[end] == lines[end - 1] + 1)
            ++end;
        const int band = lines[end - 1];
        double total = 0;
        std::vector<double> offsets;
        for (qsizetype i = start; i < end; ++i) {
            const double h = std::max(0.0, embedHeights.value(lines[i]));
            if (h > 0 && total > 0)
                total += 12;
            offsets.push_back(total);
            total += h;
        }
        for (qsizetype i = start; i < end; ++i)
            result.insert(lines[i], {lines[i] == band ? total : 0.0, band, offsets[size_t(i - start)]});
        start = end;
    }
    return result;
}

} // namespace tollvane
