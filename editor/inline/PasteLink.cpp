#include "editor/inline/PasteLink.h"

#include "markdown/LinkSpan.h"
#include "markdown/StyleRuns.h"

namespace tollvane {

bool PasteLink::intersectsCodeSpan(const QString& text, TextRange range)
{
    using MarkdownEditorStyle::Role;
    const auto runs = MarkdownEditorStyle::styleRuns(text);
    for (int line = 0; line < runs.lineCount(); ++line) {
        for (const auto& run : runs[line]) {
            if (run.role != Role::inlineCode && run.role != Role::codeBlock)
                continue;
            if (run.range.intersection(range).length > 0 || run.range.contains(range.location))
                return true;
        }
    }
    return false;
}

std::optional<InlineFormat::Replacement> PasteLink::plan(
    const QString& text, TextRange selected, const std::optional<QString>& pasteboardString)
{
    if (selected.length <= 0 || !pasteboardString)
        return std::nullopt;
    const QString url = pasteboardString->trimmed();
    if (!InlineFormat::isURL(url))
        return std::nullopt;
    if (LinkSpan::find(text, selected.location) || LinkSpan::find(text, selected.end()))
        return std::nullopt;
    if (intersectsCodeSpan(text, selected))
        return std::nullopt;
    return InlineFormat::linkWrap(text, selected, url);
}

} // namespace tollvane
