#pragma once

namespace tollvane {

class DictationController;

// Connects the dictation controller to what the user sees of it: the floating bar (its panel, its button and its
// stages), the tray menu's start and stop rows and the menu's mirror of the controller's state. Once, at launch,
// before the controller starts.
void installDictationSurfaces(DictationController& controller);

} // namespace tollvane
