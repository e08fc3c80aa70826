#pragma once
#include "editor/text/TextCommand.h"

#include <QKeySequence>
#include <optional>
#include <vector>

class QKeyEvent;

namespace tollvane {

// The text system's key bindings as data: the first row a key event matches names its command. A row matches
// one of the platform's standard sequences (copy, undo…), a key with exactly these modifiers, or a key with
// Ctrl, Shift and Alt each held, free, or either.
struct KeyBinding {
    enum class Mod { either, held, free };
    std::optional<QKeySequence::StandardKey> standard;
    int key = 0;
    std::optional<Qt::KeyboardModifiers> exactly;
    Mod ctrl = Mod::either;
    Mod shift = Mod::either;
    Mod alt = Mod::either;
    TextCommand command = TextCommand::cancelOperation;

    bool matches(const QKeyEvent& event) const;
};

struct KeyBindings {
    static const std::vector<KeyBinding>& table();
    static std::optional<TextCommand> command(const QKeyEvent& event);
};

} // namespace tollvane
