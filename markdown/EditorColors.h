#pragma once
#include "design/ColorScheme.h"
#include "markdown/EditorColor.h"
#include "markdown/StyleRun.h"

#include <QSet>
#include <optional>

class QColor;

namespace tollvane {

namespace MarkdownEditorStyle {

// Roles inked in the secondary label colour.
const QSet<Role>& dimmedRoles();
// Roles whose concealed characters keep their glyphs and width (drawn in clear ink).
const QSet<Role>& widthPreservingConcealedRoles();

inline constexpr EditorColor placeholderInk = EditorColor::dynamicColor(0xA6A6A4, 0x777572);
inline constexpr EditorColor highlightPlateColor = EditorColor::dynamicColor(0xFCEFA1, 0x5C4A16);
inline constexpr EditorColor selectionBackgroundColor = EditorColor::named(EditorColor::Kind::label, 0.16);

EditorColor color(Role role);
EditorColor foregroundColor(const StyleRun& run);

// The decorations a run draws besides its ink: a highlight plate, a strikethrough.
struct InlineDecoration {
    std::optional<EditorColor> background;
    bool strikethrough = false;
    std::optional<EditorColor> strikethroughColor;
    bool operator==(const InlineDecoration&) const = default;
};
InlineDecoration inlineDecorationAttributes(const StyleRun& run);

// Whether a concealed run collapses to zero width (the conceal attribute) rather than keeping its glyphs.
bool collapsesWhenConcealed(const StyleRun& run);

} // namespace MarkdownEditorStyle

// Resolves the editor's colour values for an appearance: the named label colours through the design palette,
// the link and accent colours through the brand's blue, dynamic colours by their light or dark value.
struct EditorColorResolver {
    static QColor resolve(const EditorColor& color, ColorScheme scheme);
};

} // namespace tollvane
