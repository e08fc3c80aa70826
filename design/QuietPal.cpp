#include "design/QuietPal.h"

#include "design/Brand.h"
#include "design/QuietTokens.h"

namespace tollvane {

namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

QuietPal::QuietPal(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QuietTokens::Palette& t = dark ? QuietTokens::dark : QuietTokens::light;
    canvas = Brand::rgb(t.canvas);
    chrome = Brand::rgb(t.chrome);
    chromeHigh = Brand::rgb(t.chromeHigh);
    panel = Brand::rgb(t.panel);
    panelSub = Brand::rgb(t.panelSub);
    paper = Brand::rgb(t.paper);
    ink = Brand::rgb(t.ink);
    soft = Brand::rgb(t.soft);
    faint = Brand::rgb(t.faint);
    placeholder = Brand::rgb(t.placeholder);
    hairline = Brand::rgb(t.hairline.rgb, t.hairline.alpha);
    keyline = Brand::rgb(t.keyline.rgb, t.keyline.alpha);
    mint = Brand::rgb(t.mint);
    yellow = Brand::rgb(0xFFC300);
    pond = Brand::rgb(0x2E86DE);
    sky = Brand::rgb(0x7CC4F2);
    coral = Brand::rgb(0xFF5A5F);
    grape = Brand::rgb(0xB08CFF);
    mintDim = Brand::rgb(0x1B5C3D);
    activeNavWash = withAlpha(yellow, 0.11);
    homeFocusGlow = withAlpha(yellow, 0.16);
    activeNavText = dark ? yellow : ink;
    homeCoral = dark ? Brand::rgb(0xFF5A5F) : Brand::rgb(0xE5484D);
    homeSelectionWash = withAlpha(yellow, dark ? 0.08 : 0.14);
    homeBarOff = withAlpha(ink, dark ? 0.16 : 0.14);
}

QPalette quietWidgetPalette(ColorScheme scheme)
{
    const QuietPal pal(scheme);
    // Opaque line colour: the toolkit's bevels and scroll-bar grooves ignore a role's opacity.
    const auto over = [&](const QColor& top, const QColor& under) {
        const double a = top.alphaF();
        return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
            float(top.greenF() * a + under.greenF() * (1 - a)), float(top.blueF() * a + under.blueF() * (1 - a)));
    };
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, pal.canvas);
        p.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? pal.faint : pal.ink);
        p.setColor(group, QPalette::Base, pal.paper);
        p.setColor(group, QPalette::AlternateBase, pal.panelSub);
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? pal.faint : pal.ink);
        p.setColor(group, QPalette::PlaceholderText, pal.placeholder);
        p.setColor(group, QPalette::Button, pal.chrome);
        p.setColor(group, QPalette::ButtonText, group == QPalette::Disabled ? pal.faint : pal.ink);
        p.setColor(group, QPalette::BrightText, pal.paper);
        p.setColor(group, QPalette::Light, pal.chromeHigh);
        p.setColor(group, QPalette::Midlight, over(pal.hairline, pal.chrome));
        p.setColor(group, QPalette::Mid, over(pal.keyline, pal.chrome));
        p.setColor(group, QPalette::Dark, pal.faint);
        p.setColor(group, QPalette::Shadow, over(pal.keyline, pal.canvas));
        p.setColor(group, QPalette::Highlight, pal.pond);
        p.setColor(group, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        p.setColor(group, QPalette::Link, pal.pond);
        p.setColor(group, QPalette::ToolTipBase, pal.panel);
        p.setColor(group, QPalette::ToolTipText, pal.ink);
    }
    return p;
}

} // namespace tollvane
