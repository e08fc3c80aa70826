#include "markdown/LinkSpan.h"

#include "markdown/StyleRuns.h"

namespace tollvane {

std::vector<LinkSpan::Match> LinkSpan::all(const QString& text)
{
    using MarkdownEditorStyle::Role;
    std::vector<Match> matches;
    if (!text.contains(u"]("))
        return matches;
    const auto runs = MarkdownEditorStyle::styleRuns(text);
    for (int line = 0; line < runs.lineCount(); ++line) {
        for (const auto& run : runs.line(line)) {
            if (run.role != Role::link)
                continue;
            const int b = run.range.location;
            const int n = run.range.length;
            if (b < 1 || text[b - 1] != u'[')
                continue;
            const int f = b + n;
            if (text.size() < f + 2 || text[f] != u']' || text[f + 1] != u'(')
                continue;
            const int h = f + 2;
            const int v = int(text.indexOf(u')', h));
            if (v <= h)
                continue;
            matches.push_back({TextRange::fromBounds(b - 1, v + 1), {b, n}, TextRange::fromBounds(h, v), text.mid(b, n),
                text.mid(h, v - h)});
        }
    }
    return matches;
}

std::optional<LinkSpan::Match> LinkSpan::find(const QString& text, int caret)
{
    for (const Match& match : all(text))
        if (match.fullRange.containsOrEnds(caret))
            return match;
    return std::nullopt;
}

} // namespace tollvane
