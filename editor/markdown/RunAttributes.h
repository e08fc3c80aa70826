#pragma once
#include "design/ColorScheme.h"
#include "editor/text/TextAttributes.h"
#include "markdown/EditorColor.h"
#include "markdown/StyleRun.h"

#include <QColor>
#include <vector>

class QFont;

namespace tollvane {

class TextStorage;
struct FontSpec;

// Turns the styling's values (font specs, editor colours, a run's flags) into text attributes for one appearance.
// Fonts are resolved once per spec: a keystroke's pass asks for the same handful thousands of times.
// Main thread only.
class RunAttributes {
public:
    explicit RunAttributes(ColorScheme scheme = ColorScheme::light);

    ColorScheme scheme() const { return m_scheme; }
    const QFont& font(const FontSpec& spec) const;
    QColor color(const EditorColor& color) const;
    // The body font and colour every character starts from.
    const TextAttributes& base() const { return m_base; }
    // Font, ink, concealment, the emphasis-delimiter mark and the inline decorations of one run, added over its
    // range in that order so later ones win.
    void apply(TextStorage& storage, const MarkdownEditorStyle::StyleRun& run) const;

private:
    ColorScheme m_scheme;
    TextAttributes m_base;
    // Resolved colours by value: resolving builds a palette each time, and a pass asks for a handful of
    // colours thousands of times.
    mutable std::vector<std::pair<EditorColor, QColor>> m_colors;
};

} // namespace tollvane
