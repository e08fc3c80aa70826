#pragma once
#include "design/ColorScheme.h"

class QWidget;

namespace tollvane {

// Where the encryption sheets are presented from: the settings encryption block's "Turn on" and "Turn off" actions.
// The turn-on sheet is for the configured vault root; the turn-off sheet only while the session holds the key.
// Both are window-modal over `parent` and go when closed. Main thread.
struct EncryptionSheetHost {
    // False when there is no vault root.
    static bool presentEnable(QWidget* parent, ColorScheme scheme);
    // False unless the session is unlocked over a configured root.
    static bool presentDisable(QWidget* parent, ColorScheme scheme);
};

} // namespace tollvane
