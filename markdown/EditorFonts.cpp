#include "markdown/EditorFonts.h"

#include "design/FontResolution.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <unordered_map>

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

namespace {

QFont makeFont(const FontSpec& spec)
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

size_t specKey(const FontSpec& spec)
{
    return qHashMulti(0, int(spec.family), spec.pointSize, int(spec.weight), spec.italic);
}

// The styling asks for the same handful of fonts, metrics and marker widths for every line of every pass;
// resolving and shaping them each time was the larger part of styling a long note. Per thread, since the
// styling may run off the main thread.
struct Resolved {
    FontSpec spec;
    QFont font;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double lineSpacing = 0;
};

const Resolved& resolved(const FontSpec& spec)
{
    thread_local QHash<size_t, Resolved> fonts;
    const size_t key = specKey(spec);
    auto it = fonts.find(key);
    if (it == fonts.end() || !(it->spec == spec)) {
        Resolved r;
        r.spec = spec;
        r.font = makeFont(spec);
        const QFontMetricsF metrics(r.font);
        r.ascent = metrics.ascent();
        r.descent = metrics.descent();
        r.leading = metrics.leading();
        r.lineSpacing = metrics.lineSpacing();
        it = fonts.insert(key, std::move(r));
    }
    return *it;
}

} // namespace

QFont EditorFonts::font(const FontSpec& spec)
{
    return resolved(spec).font;
}

double EditorFonts::width(QStringView text, const FontSpec& spec, double fallbackAdvance)
{
    struct Key {
        QString text;
        FontSpec spec;
        double fallback;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept
        {
            return qHashMulti(0, k.text, specKey(k.spec), k.fallback);
        }
    };
    thread_local std::unordered_map<Key, double, KeyHash> widths;
    Key key {text.toString(), spec, fallbackAdvance};
    if (const auto it = widths.find(key); it != widths.end())
        return it->second;
    if (widths.size() > 4096)
        widths.clear(); // long cell texts measured once each must not pile up
    const double w = FontResolution::width(key.text, resolved(spec).font, fallbackAdvance);
    widths.emplace(std::move(key), w);
    return w;
}

double EditorFonts::ascender(const FontSpec& spec)
{
    return resolved(spec).ascent;
}

double EditorFonts::descender(const FontSpec& spec)
{
    return -resolved(spec).descent;
}

double EditorFonts::leading(const FontSpec& spec)
{
    return resolved(spec).leading;
}

double EditorFonts::defaultLineHeight(const FontSpec& spec)
{
    return resolved(spec).lineSpacing;
}

} // namespace tollvane
