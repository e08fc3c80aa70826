#include "markdown/EditorFonts.h"

#include "design/FontResolution.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>

namespace tollvane {

namespace MarkdownEditorStyle {

FontSpec font(Role role)
{
    using W = FontSpec::Weight;
    switch (role) {
    case Role::heading1:
        return FontSpec::system(30, W::semibold);
    case Role::heading2:
        return FontSpec::system(24, W::semibold);
    case Role::heading3:
        return FontSpec::system(20, W::semibold);
    case Role::bold:
        return FontSpec::system(16, W::bold);
    case Role::italic:
        return {FontSpec::Family::system, 16, W::regular, true};
    case Role::inlineCode:
    case Role::codeBlock:
        return FontSpec::monospaced(16);
    case Role::tableHeaderRow:
    case Role::toggleTitle:
    case Role::callout:
        return FontSpec::system(16, W::semibold);
    case Role::tableSeparator:
    case Role::tableMetaComment:
    case Role::toggleConcealed:
        return FontSpec::system(1);
    case Role::toggleChevron:
        return FontSpec::system(5);
    default:
        return FontSpec::system(16);
    }
}

FontSpec font(const StyleRun& run)
{
    if (run.concealed && run.collapsedFence)
        return FontSpec::system(4);
    if (run.role == Role::syntax && run.concealed && run.widthPreserving)
        return FontSpec::system(0.1);
    if (run.role == Role::toggleTitle && run.toggleTitleHeadingLevel) {
        switch (*run.toggleTitleHeadingLevel) {
        case 1:
            return FontSpec::system(30, FontSpec::Weight::semibold);
        case 2:
            return FontSpec::system(24, FontSpec::Weight::semibold);
        case 3:
            return FontSpec::system(20, FontSpec::Weight::semibold);
        default:
            break;
        }
    }
    if (run.role == Role::divider && run.concealed)
        return FontSpec::system(1);
    return font(run.role);
}

} // namespace MarkdownEditorStyle

QFont EditorFonts::font(const FontSpec& spec)
{
    QFont f = QFontDatabase::systemFont(
        spec.family == FontSpec::Family::monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // A design point is a logical pixel; Qt's point is 4/3 of one at the standard 96 dots per inch.
    f.setPointSizeF(spec.pointSize * 0.75);
    switch (spec.weight) {
    case FontSpec::Weight::regular:
        f.setWeight(QFont::Normal);
        break;
    case FontSpec::Weight::semibold:
        f.setWeight(QFont::DemiBold);
        break;
    case FontSpec::Weight::bold:
        f.setWeight(QFont::Bold);
        break;
    }
    f.setItalic(spec.italic);
    return f;
}

double EditorFonts::width(QStringView text, const FontSpec& spec, double fallbackAdvance)
{
    return FontResolution::width(text.toString(), font(spec), fallbackAdvance);
}

double EditorFonts::ascender(const FontSpec& spec)
{
    return QFontMetricsF(font(spec)).ascent();
}

double EditorFonts::descender(const FontSpec& spec)
{
    return -QFontMetricsF(font(spec)).descent();
}

double EditorFonts::leading(const FontSpec& spec)
{
    return QFontMetricsF(font(spec)).leading();
}

double EditorFonts::defaultLineHeight(const FontSpec& spec)
{
    return QFontMetricsF(font(spec)).lineSpacing();
}

} // namespace tollvane
