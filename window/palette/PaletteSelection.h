#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

enum class PaletteKey { up, down, enter, commandEnter, escape, tab, shiftTab };

// What a key press does to the palette's selection. Pure.
struct PaletteSelection {
    struct Action {
        enum class Kind { activate, activateInNewTab, none, close, nextScope, previousScope };
        Kind kind = Kind::none;
        int row = -1; // for the two activations
        bool operator==(const Action&) const = default;
    };
    struct Step {
        std::optional<int> selected;
        Action action;
        bool operator==(const Step&) const = default;
    };

    static Step reduce(std::optional<int> selected, int rowCount, PaletteKey key);
    // The previous row's new position, else the first row, else none.
    static std::optional<int> carried(const std::optional<QString>& previousID, const QList<QString>& rowIDs);
};

} // namespace tollvane
