#include "editor/markdown/LineAttributes.h"

#include "editor/markdown/RunAttributes.h"
#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPoint>
#include <algorithm>
#include <unordered_map>

namespace tollvane {

namespace {

using MarkdownEditorStyle::StyleRun;

// One segment's attributes before they become a TextAttributes.
struct Composed {
    const QFont* font = nullptr; // null: the base font
    std::optional<QColor> color;
    bool conceal = false;
    std::optional<QColor> background;
    bool strikethrough = false;
    int paragraphStyle = -1; // interned index
    std::optional<double> kern;

    bool operator==(const Composed&) const = default;
};

struct ComposedHash {
    size_t operator()(const Composed& c) const noexcept
    {
        return qHashMulti(0, quintptr(c.font), c.color ? quint64(c.color->rgba64()) : quint64(1), c.conceal,
            c.background ? quint64(c.background->rgba64()) : quint64(1), c.strikethrough,
            c.paragraphStyle, c.kern.value_or(-1e300), c.kern.has_value());
    }
};

size_t hashStyle(const ParagraphStyle& s)
{
    size_t h = qHashMulti(0, s.firstLineHeadIndent, s.headIndent, s.tailIndent, s.lineHeightMultiple,
        s.minimumLineHeight, s.maximumLineHeight, s.lineSpacing, s.paragraphSpacing, s.paragraphSpacingBefore,
        s.defaultTabInterval, int(s.lineBreakMode), s.tabStops.size());
    for (const auto& tab : s.tabStops)
        h = qHashMulti(h, tab.location, int(tab.alignment));
    return h;
}

} // namespace

struct LineAttributeComposer::State {
    const RunAttributes* attributes = nullptr;
    std::unordered_map<Composed, TextAttributes, ComposedHash> sets;
    std::vector<ParagraphStyle> styles;
    std::unordered_multimap<size_t, int> styleIndex;

    int intern(const ParagraphStyle& style)
    {
        const size_t h = hashStyle(style);
        const auto [from, to] = styleIndex.equal_range(h);
        for (auto it = from; it != to; ++it)
            if (styles[size_t(it->second)] == style)
                return it->second;
        styles.push_back(style);
        styleIndex.emplace(h, int(styles.size()) - 1);
        return int(styles.size()) - 1;
    }

    TextAttributes make(const Composed& c) const
    {
        TextAttributes a = attributes->base();
        if (c.font)
            a.setValue(TextAttributes::fontKey, *c.font);
        if (c.color)
            a.setValue(TextAttributes::foregroundColorKey, *c.color);
        if (c.conceal)
            a.setValue(TextAttributes::concealKey, true);
        if (c.background)
            a.setValue(TextAttributes::backgroundColorKey, *c.background);
        if (c.strikethrough)
            a.setValue(TextAttributes::strikethroughKey, 1);
        if (c.paragraphStyle >= 0)
            a.setValue(TextAttributes::paragraphStyleKey, QVariant::fromValue(styles[size_t(c.paragraphStyle)]));
        if (c.kern)
            a.setValue(TextAttributes::kernKey, *c.kern);
        return a;
    }

    TextAttributes shared(const Composed& c)
    {
        if (const auto it = sets.find(c); it != sets.end())
            return it->second;
        if (sets.size() > 8192) {
            // A note with endless distinct styles must not grow the cache without bound.
            sets.clear();
            styles.clear();
            styleIndex.clear();
            return make(c); // its interned style index is stale now; built unshared
        }
        return sets.emplace(c, make(c)).first->second;
    }
};

LineAttributeComposer::LineAttributeComposer(const RunAttributes& attributes)
    : m_state(std::make_unique<State>())
{
    m_state->attributes = &attributes;
}

LineAttributeComposer::~LineAttributeComposer() = default;

int LineAttributeComposer::cachedAttributeSetCount() const
{
    return int(m_state->sets.size());
}

std::vector<AttributeRun> LineAttributeComposer::compose(
    TextRange content, bool terminated, std::span<const StyleRun> runs, const LineMarks& marks)
{
    State& s = *m_state;
    const int from = content.location;
    const int to = content.end() + (terminated ? 1 : 0);
    std::vector<AttributeRun> out;
    if (to <= from)
        return out;

    // The stretch the paragraph style covers: the characters, or the "\n" of an empty line.
    TextRange styleRange = content;
    if (content.length == 0)
        styleRange = {from, terminated ? 1 : 0};

    std::vector<int> cuts {from, to};
    auto cut = [&](TextRange r) {
        if (r.length <= 0)
            return;
        cuts.push_back(std::clamp(r.location, from, to));
        cuts.push_back(std::clamp(r.end(), from, to));
    };
    for (const StyleRun& run : runs)
        cut(run.range);
    if (marks.paragraphStyle)
        cut(styleRange);
    if (marks.kerns)
        for (auto it = marks.kerns->constBegin(); it != marks.kerns->constEnd(); ++it)
            cut({from + it.key(), 1});
    if (marks.strikethrough)
        cut(*marks.strikethrough);
    for (const TextRange& r : marks.concealed)
        cut(r);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const int styleIndex = marks.paragraphStyle ? s.intern(*marks.paragraphStyle) : -1;
    auto covers = [](TextRange r, int a, int b) { return r.length > 0 && r.location <= a && r.end() >= b; };
    // Every run's and concealed range's ends are cuts, so a range covers a segment exactly while the sweep is
    // inside it: a line of thousands of markers is one pass, not every run asked at every cut.
    auto segmentOf = [&](int at) { return int(std::lower_bound(cuts.begin(), cuts.end(), at) - cuts.begin()); };
    // (segment, run) pairs: where each run starts covering and where it stops.
    std::vector<std::pair<int, int>> opening, closing;
    for (size_t i = 0; i < runs.size(); ++i) {
        const TextRange& r = runs[i].range;
        if (r.length <= 0)
            continue;
        const int first = segmentOf(std::clamp(r.location, from, to));
        const int last = segmentOf(std::clamp(r.end(), from, to));
        if (first < last) {
            opening.push_back({first, int(i)});
            closing.push_back({last, int(i)});
        }
    }
    std::sort(opening.begin(), opening.end());
    std::sort(closing.begin(), closing.end());
    std::vector<int> concealEdges; // +1 where a concealed range starts, -1 past its end, by segment
    concealEdges.assign(marks.concealed.empty() ? 0 : cuts.size(), 0);
    for (const TextRange& r : marks.concealed) {
        if (r.length <= 0)
            continue;
        ++concealEdges[size_t(segmentOf(std::clamp(r.location, from, to)))];
        --concealEdges[size_t(segmentOf(std::clamp(r.end(), from, to)))];
    }
    std::vector<int> active; // sorted in the runs' order: a later run's font and colour win
    auto nextOpening = opening.cbegin();
    auto nextClosing = closing.cbegin();
    int concealed = 0;
    out.reserve(cuts.size());
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const int a = cuts[k];
        const int b = cuts[k + 1];
        for (; nextClosing != closing.cend() && nextClosing->first == int(k); ++nextClosing)
            active.erase(std::lower_bound(active.begin(), active.end(), nextClosing->second));
        for (; nextOpening != opening.cend() && nextOpening->first == int(k); ++nextOpening)
            active.insert(std::lower_bound(active.begin(), active.end(), nextOpening->second), nextOpening->second);
        if (!concealEdges.empty())
            concealed += concealEdges[k];
        Composed c;
        std::optional<TextRange> delimiter;
        for (const int i : active) {
            const StyleRun& run = runs[size_t(i)];
            c.font = &s.attributes->font(MarkdownEditorStyle::font(run));
            c.color = s.attributes->color(MarkdownEditorStyle::foregroundColor(run));
            if (run.concealed && MarkdownEditorStyle::collapsesWhenConcealed(run))
                c.conceal = true;
            if (run.isEmphasisDelimiter)
                delimiter = run.range;
            const auto decoration = MarkdownEditorStyle::inlineDecorationAttributes(run);
            if (decoration.background)
                c.background = s.attributes->color(*decoration.background);
            if (decoration.strikethrough)
                c.strikethrough = true;
        }
        if (styleIndex >= 0 && covers(styleRange, a, b))
            c.paragraphStyle = styleIndex;
        if (marks.kerns && b == a + 1)
            if (const auto it = marks.kerns->constFind(a - from); it != marks.kerns->constEnd())
                c.kern = it.value();
        if (marks.strikethrough && covers(*marks.strikethrough, a, b))
            c.strikethrough = true;
        if (concealed > 0)
            c.conceal = true;
        TextAttributes attributes = s.shared(c);
        if (delimiter) {
            // The delimiter mark carries its run's own range, so these sets are never shared: each is the shared
            // set and its mark.
            static const QString delimiterKey = QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey);
            attributes.setValue(delimiterKey, QVariant::fromValue(QPoint(delimiter->location, delimiter->length)));
        }
        out.push_back({b - a, std::move(attributes)});
    }
    return out;
}

} // namespace tollvane
