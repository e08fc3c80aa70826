#pragma once
#include "foundation/TextRange.h"
#include "markdown/CodeSyntaxHighlight.h"

#include <QHashFunctions>
#include <optional>

namespace tollvane {

// The editor's styling of the note dialect: the characters stay as typed and every stretch of a line gets a
// style role plus flags that say whether its syntax may be hidden. Positions are UTF-16 offsets, always on
// character (grapheme cluster) boundaries.
namespace MarkdownEditorStyle {

enum class Role : quint8 {
    heading1,
    heading2,
    heading3,
    bold,
    italic,
    inlineCode,
    codeBlock,
    quote,
    listMarker,
    checkbox,
    syntax,
    body,
    strikethrough,
    highlight,
    link,
    divider,
    wikilinkBracket,
    wikilink,
    wikilinkResolved,
    wikilinkUnresolved,
    tableRow,
    tableHeaderRow,
    tableSeparator,
    tableMetaComment,
    toggleConcealed,
    toggleChevron,
    toggleTitle,
    tocMarker,
    callout
};
constexpr int roleCount = 29;

inline size_t qHash(Role role, size_t seed = 0) noexcept
{
    return ::qHash(int(role), seed);
}

// One run of one line, relative to the line.
struct LineRun {
    TextRange range;
    Role role = Role::body;
    bool concealable = false; // syntax that may be hidden
    bool toned = false; // secondary ink
    bool orderedMarkerInk = false; // an ordered-list marker, inked in the label colour
    bool collapsedFence = false; // a fence line that collapses to a thin line
    bool alwaysConceals = false; // hidden even on an active line
    bool widthPreserving = false; // when hidden, keeps its glyphs (a marker that is the whole line)
    bool isEmphasisDelimiter = false; // a delimiter of emphasis, code span or link
    std::optional<CodeSyntaxHighlight::TokenClass> codeTokenClass;

    bool operator==(const LineRun&) const = default;
};

// One styled stretch of the whole text, as the painter consumes it.
struct StyleRun {
    TextRange range;
    Role role = Role::body;
    bool concealed = false;
    bool toned = false;
    bool widthPreserving = false;
    bool orderedMarkerInk = false;
    bool collapsedFence = false;
    bool isEmphasisDelimiter = false;
    std::optional<quint8> toggleTitleHeadingLevel; // 1 to 3
    std::optional<CodeSyntaxHighlight::TokenClass> codeTokenClass;

    bool operator==(const StyleRun&) const = default;
};

// The text attribute key the restyle stores, on every delimiter run, the run's own range under.
inline constexpr char16_t emphasisDelimiterAttributeKey[] = u"tollvane.emphasisDelimiter";

} // namespace MarkdownEditorStyle

} // namespace tollvane
