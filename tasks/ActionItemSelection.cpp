#include "tasks/ActionItemSelection.h"

#include <algorithm>

namespace tollvane {

namespace {

using State = ActionItemSelection::State;

State clicked(const State& state, const QString& id)
{
    if (state.selected == QSet<QString> {id})
        return {};
    return {{id}, id};
}

void flip(QSet<QString>& set, const QString& id)
{
    if (!set.remove(id))
        set.insert(id);
}

} // namespace

ActionItemSelection::State ActionItemSelection::reduce(
    const State& state, const Event& event, const QStringList& visibleOrder)
{
    using K = Event::Kind;
    switch (event.kind) {
    case K::click:
        return clicked(state, event.id);
    case K::commandClick: {
        State out = state;
        flip(out.selected, event.id);
        out.anchor = event.id;
        return out;
    }
    case K::shiftClick: {
        if (!state.anchor)
            return clicked(state, event.id);
        const qsizetype i = visibleOrder.indexOf(*state.anchor);
        const qsizetype j = visibleOrder.indexOf(event.id);
        if (i < 0 || j < 0)
            return clicked(state, event.id);
        State out;
        out.anchor = state.anchor;
        for (qsizetype k = std::min(i, j); k <= std::max(i, j); ++k)
            out.selected.insert(visibleOrder[k]);
        return out;
    }
    case K::checkboxClick:
        return state;
    case K::selectBoxToggle: {
        if (!visibleOrder.contains(event.id) && !state.selected.contains(event.id))
            return state;
        State out = state;
        flip(out.selected, event.id);
        if (out.selected.isEmpty())
            return {};
        out.anchor = event.id;
        return out;
    }
    case K::keepOnly: {
        State out;
        out.selected = state.selected & event.visible;
        if (state.anchor && event.visible.contains(*state.anchor))
            out.anchor = state.anchor;
        return out;
    }
    case K::selectAll: {
        State out;
        out.selected = QSet<QString>(visibleOrder.begin(), visibleOrder.end());
        out.anchor = state.anchor;
        return out;
    }
    case K::clear:
        return {};
    }
    return state;
}

} // namespace tollvane
