#pragma once
#include <QSet>
#include <optional>

namespace tollvane {

// Lets a line that lists a set through only when the set changed; an empty set re-arms the gate.
// One owner, no lock.
template<typename T> struct SetChangeGate {
    std::optional<QSet<T>> lastEmitted;

    bool shouldEmit(const QSet<T>& current)
    {
        if (current.isEmpty()) {
            lastEmitted.reset();
            return false;
        }
        if (lastEmitted && *lastEmitted == current)
            return false;
        lastEmitted = current;
        return true;
    }
};

} // namespace tollvane
