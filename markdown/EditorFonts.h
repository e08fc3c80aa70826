#pragma once
#include "markdown/StyleRun.h"

#include <QStringView>

class QFont;

namespace tollvane {

// A font of the editor's styling as a plain value; `EditorFonts::font` makes the QFont. Sizes are in the
// points of the design (a point is a logical pixel), so 16 is the body text.
struct FontSpec {
    enum class Family : quint8 { system, monospaced };
    enum class Weight : quint8 { regular, semibold, bold };

    Family family = Family::system;
    double pointSize = 16;
    Weight weight = Weight::regular;
    bool italic = false;

    static constexpr FontSpec system(double size, Weight weight = Weight::regular)
    {
        return {Family::system, size, weight, false};
    }
    static constexpr FontSpec monospaced(double size) { return {Family::monospaced, size, Weight::regular, false}; }
    constexpr bool operator==(const FontSpec&) const = default;
};

namespace MarkdownEditorStyle {

FontSpec font(Role role);
FontSpec font(const StyleRun& run);

} // namespace MarkdownEditorStyle

// Resolves font values against the platform's system and fixed-pitch fonts and measures with them.
struct EditorFonts {
    static QFont font(const FontSpec& spec);
    // The one-line width of a text in the font, through the design system's font resolution.
    static double width(QStringView text, const FontSpec& spec, double fallbackAdvance = 0);
    // Ascender, descender (negative, as the platform reports it) and leading.
    static double ascender(const FontSpec& spec);
    static double descender(const FontSpec& spec);
    static double leading(const FontSpec& spec);
    // The default line height a line of this font gets in the editor's layout.
    static double defaultLineHeight(const FontSpec& spec);
};

} // namespace tollvane
