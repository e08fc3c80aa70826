#include "design/Pal.h"

#include "design/Brand.h"
#include "design/QuietTokens.h"

namespace tollvane {

namespace {

QColor line(const QuietTokens::RGBA& t)
{
    return Brand::rgb(t.rgb, t.alpha);
}

} // namespace

// The same constants as the Quiet tokens of the same names.
Pal::Pal(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QuietTokens::Palette& t = dark ? QuietTokens::dark : QuietTokens::light;
    canvas = dark ? Brand::rgb(t.canvas) : Brand::paper();
    panel = dark ? Brand::rgb(t.panel) : QColor(Qt::white);
    ink = dark ? Brand::paper() : Brand::ink();
    soft = Brand::rgb(t.soft);
    faint = Brand::rgb(t.faint);
    panelSub = Brand::rgb(t.panelSub);
    keyline = line(t.keyline);
    hairline = line(t.hairline);
    paper = Brand::rgb(t.paper);
    chrome = Brand::rgb(t.chrome);
    chromeHigh = Brand::rgb(t.chromeHigh);
}

} // namespace tollvane
