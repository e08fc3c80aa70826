#include "editor/markdown/RunAttributes.h"

#include "editor/text/TextStorage.h"
#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPoint>

namespace tollvane {

namespace {

size_t fontKey(const FontSpec& spec)
{
    return qHashMulti(0, int(spec.family), spec.pointSize, int(spec.weight), spec.italic);
}

} // namespace

RunAttributes::RunAttributes(ColorScheme scheme)
    : m_scheme(scheme)
{
    m_base.setFont(font(FontSpec::system(16)));
    m_base.setForegroundColor(color(MarkdownEditorStyle::color(MarkdownEditorStyle::Role::body)));
}

const QFont& RunAttributes::font(const FontSpec& spec) const
{
    // Shared by every editor: fonts do not depend on the appearance.
    static QHash<size_t, std::pair<FontSpec, QFont>> fonts;
    auto it = fonts.find(fontKey(spec));
    if (it == fonts.end() || !(it->first == spec))
        it = fonts.insert(fontKey(spec), {spec, EditorFonts::font(spec)});
    return it->second;
}

QColor RunAttributes::color(const EditorColor& color) const
{
    for (const auto& [known, resolved] : m_colors)
        if (known == color)
            return resolved;
    QColor resolved = EditorColorResolver::resolve(color, m_scheme);
    if (m_colors.size() < 64)
        m_colors.emplace_back(color, resolved);
    return resolved;
}

void RunAttributes::apply(TextStorage& storage, const MarkdownEditorStyle::StyleRun& run) const
{
    using namespace MarkdownEditorStyle;
    if (run.range.length <= 0)
        return;
    storage.addAttribute(TextAttributes::fontKey, font(MarkdownEditorStyle::font(run)), run.range);
    storage.addAttribute(TextAttributes::foregroundColorKey, color(foregroundColor(run)), run.range);
    if (run.concealed && collapsesWhenConcealed(run))
        storage.addAttribute(TextAttributes::concealKey, true, run.range);
    if (run.isEmphasisDelimiter)
        storage.addAttribute(QString::fromUtf16(emphasisDelimiterAttributeKey),
            QVariant::fromValue(QPoint(run.range.location, run.range.length)), run.range);
    const InlineDecoration decoration = inlineDecorationAttributes(run);
    if (decoration.background)
        storage.addAttribute(TextAttributes::backgroundColorKey, color(*decoration.background), run.range);
    if (decoration.strikethrough)
        storage.addAttribute(TextAttributes::strikethroughKey, 1, run.range);
}

} // namespace tollvane
