#include "markdown/TableGrid.h"

#include <algorithm>

namespace tollvane {

QList<double> TableGrid::columnBoundaries(const QList<double>& measured, double padding, double minimum)
{
    QList<double> boundaries;
    if (measured.isEmpty())
        return boundaries;
    double sum = 0;
    boundaries.push_back(0);
    for (double width : measured) {
        sum += 2 * padding + std::max(minimum, width);
        boundaries.push_back(sum);
    }
    return boundaries;
}

QList<double> TableGrid::clampedBoundaries(const QList<double>& measured, double available, double padding,
    double minimum, const QList<double>& perColumnMinimums)
{
    const qsizetype n = measured.size();
    QList<double> natural(n), slack(n);
    double naturalSum = 0;
    double slackSum = 0;
    for (qsizetype c = 0; c < n; ++c) {
        const double floor = std::max(minimum, c < perColumnMinimums.size() ? perColumnMinimums[c] : 0.0);
        natural[c] = std::max(measured[c], floor);
        slack[c] = natural[c] - floor;
        naturalSum += natural[c];
        slackSum += slack[c];
    }
    const double availableContent = available - 2 * padding * double(n);
    const double overflow = naturalSum - availableContent;
    QList<double> widths = natural;
    if (availableContent > 0 && overflow > 0 && overflow <= slackSum && slackSum > 0)
        for (qsizetype c = 0; c < n; ++c)
            widths[c] = natural[c] - overflow * slack[c] / slackSum;
    QList<double> boundaries {0};
    double sum = 0;
    for (double width : widths) {
        sum += 2 * padding + width;
        boundaries.push_back(sum);
    }
    return boundaries;
}

QList<double> TableGrid::horizontalRuleYPositions(
    const QList<double>& rowTopYs, double lastRowBottomY, double rowPadding)
{
    QList<double> rules;
    if (rowTopYs.isEmpty())
        return rules;
    for (double top : rowTopYs)
        rules.push_back(top - rowPadding / 2);
    rules.push_back(lastRowBottomY + rowPadding / 2);
    return rules;
}

} // namespace tollvane
