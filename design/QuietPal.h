#pragma once
#include "design/ColorScheme.h"
#include <QColor>
#include <QPalette>

namespace tollvane {

// The Quiet tokens of one appearance as ready colours, with the derived accent, navigation and home roles.
// A value each view builds from its colour scheme when it paints; nothing is cached or shared.
struct QuietPal {
    explicit QuietPal(ColorScheme scheme);

    QColor canvas;
    QColor chrome;
    QColor chromeHigh;
    QColor panel;
    QColor panelSub;
    QColor paper;
    QColor ink;
    QColor soft;
    QColor faint;
    QColor placeholder;
    QColor hairline;
    QColor keyline;
    QColor mint;
    QColor yellow;
    QColor pond;
    QColor sky;
    QColor coral;
    QColor grape;
    QColor mintDim;
    QColor activeNavWash;
    QColor activeNavText;
    QColor homeCoral;
    QColor homeSelectionWash;
    QColor homeBarOff;
    QColor homeFocusGlow;
};

// The toolkit palette of an appearance from the same tokens: what plain fields, lists, labels and scroll bars
// draw with when a view gives them no colour of its own.
QPalette quietWidgetPalette(ColorScheme scheme);

} // namespace tollvane
