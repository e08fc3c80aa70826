#include "window/chrome/ShellIconButtonStyle.h"

#include "design/AccentDarkVariant.h"
#include "design/Brand.h"

namespace tollvane {

ShellIconButtonStyle ShellIconButtonStyle::of(ShellTopRow::ClusterTint tint, bool isDark, bool hovered, const Pal& pal)
{
    using T = ShellTopRow::ClusterTint;
    if (tint == T::rest)
        return hovered ? ShellIconButtonStyle {pal.ink, pal.chromeHigh} : ShellIconButtonStyle {pal.soft, Qt::transparent};
    const quint32 accent = tint == T::hot ? 0xFFC300 : 0x2E86DE;
    if (isDark) {
        const quint32 pastel = AccentDarkVariant::pastel(accent);
        return {Brand::rgb(pastel), Brand::rgb(pastel, 0.16)};
    }
    return {Brand::ink(), Brand::rgb(accent)};
}

} // namespace tollvane
