#pragma once
#include "design/ColorScheme.h"
#include <QColor>

namespace tollvane {

// The design palette of one appearance. Built on the spot by a view for its colour scheme on every paint;
// keep no resolved colour beyond that paint.
struct Pal {
    explicit Pal(ColorScheme scheme);

    QColor canvas;
    QColor panel;
    QColor ink;
    QColor soft;
    QColor faint;
    QColor panelSub;
    QColor keyline;
    QColor hairline;
    QColor paper;
    QColor chrome;
    QColor chromeHigh;
};

} // namespace tollvane
