#pragma once
#include "design/ColorScheme.h"

class QDialog;
class QWidget;

namespace tollvane {

// Where the encryption sheets are presented from: the settings encryption block's "Turn on" and "Turn off" actions.
// The turn-on sheet is for the configured vault root; the turn-off sheet only while the session holds the key.
// Both are window-modal over `parent` and go when closed; the turn-off sheet also goes on a relock unless it is
// decrypting. Each gives the sheet shown, null when refused. Main thread.
struct EncryptionSheetHost {
    // Refused when there is no vault root.
    static QDialog* presentEnable(QWidget* parent, ColorScheme scheme);
    // Refused unless the session is unlocked over a configured root.
    static QDialog* presentDisable(QWidget* parent, ColorScheme scheme);
};

} // namespace tollvane
