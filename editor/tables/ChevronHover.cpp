#include "editor/tables/ChevronHover.h"

namespace tollvane {

ChevronHover::ToggleChange ChevronHover::toggle(
    QPointF point, const QList<std::pair<TextRange, QRectF>>& zones, const ToggleState& current)
{
    ToggleChange change {current, QRectF(), false};
    const auto hit = std::find_if(zones.begin(), zones.end(), [&](const auto& z) { return z.second.contains(point); });
    std::optional<TextRange> old = current.hoveredRange;
    if (hit != zones.end()) {
        if (current.hoveredRange && *current.hoveredRange == hit->first)
            return change;
        change.state.hoveredRange = hit->first;
        change.state.washRect = QRectF(hit->second.center().x() - 12, hit->second.center().y() - 12, 24, 24);
        change.clearsBlockBand = true;
    } else {
        if (!current.hoveredRange)
            return change;
        change.state = {};
    }
    for (const auto& [range, rect] : zones)
        if ((old && range == *old) || (change.state.hoveredRange && range == *change.state.hoveredRange))
            change.dirty = change.dirty.united(rect.adjusted(-2, -2, 2, 2));
    return change;
}

namespace {

QRectF zoneRect(const QList<std::pair<qint64, QRectF>>& zones, qint64 ordinal)
{
    for (const auto& [o, r] : zones)
        if (o == ordinal)
            return r.adjusted(-2, -2, 2, 2);
    return {};
}

} // namespace

ChevronHover::HeadingChange ChevronHover::heading(
    QPointF point, double now, const QList<std::pair<qint64, QRectF>>& zones, const HeadingState& current)
{
    HeadingChange change {current, false, false, QRectF()};
    const auto hit = std::find_if(zones.begin(), zones.end(), [&](const auto& z) { return z.second.contains(point); });
    const std::optional<qint64> found = hit == zones.end() ? std::nullopt : std::optional(hit->first);
    if (found == current.hoverOrdinal)
        return change;
    change.cancelDwellTimer = true;
    change.state.hoverOrdinal = found;
    if (found) {
        change.state.hoverStartedAt = now;
        change.startDwellTimer = true;
        return change;
    }
    change.state.hoverStartedAt.reset();
    if (current.revealedOrdinal) {
        change.dirty = zoneRect(zones, *current.revealedOrdinal);
        change.state.revealedOrdinal.reset();
    }
    return change;
}

ChevronHover::HeadingChange ChevronHover::reveal(
    double now, const QList<std::pair<qint64, QRectF>>& zones, const HeadingState& current)
{
    HeadingChange change {current, false, false, QRectF()};
    if (!current.hoverOrdinal || !current.hoverStartedAt)
        return change;
    if (now - *current.hoverStartedAt >= headingDwell && current.revealedOrdinal != current.hoverOrdinal) {
        change.state.revealedOrdinal = current.hoverOrdinal;
        change.dirty = zoneRect(zones, *current.hoverOrdinal);
    }
    return change;
}

} // namespace tollvane
