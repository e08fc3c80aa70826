#include "editor/markdown/LineAttributes.h"

#include "editor/markdown/RunAttributes.h"
#include "editor/text/TextStorage.h"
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
            c.background ? quint64(c.background->rgba64()) : quint64(1), c.strikethrough, c.paragraphStyle,
            c.kern.value_or(-1e300), c.kern.has_value());
    }
};

// What one style run gives a segment it covers; the same for every run of one look, so it is worked out once
// per look instead of once per run and segment.
struct Effect {
    const QFont* font = nullptr;
    QColor color;
    bool conceal = false;
    bool delimiter = false;
    std::optional<QColor> background;
    bool strikethrough = false;
};

// Everything of a run but its range, which is all its effect reads.
quint64 lookOf(const StyleRun& run)
{
    quint64 k = quint64(run.role);
    k = k << 8 | (run.concealed ? 1 : 0) | (run.toned ? 2 : 0) | (run.widthPreserving ? 4 : 0)
        | (run.orderedMarkerInk ? 8 : 0) | (run.collapsedFence ? 16 : 0) | (run.isEmphasisDelimiter ? 32 : 0);
    k = k << 9 | (run.toggleTitleHeadingLevel ? 256u | *run.toggleTitleHeadingLevel : 0u);
    k = k << 9 | (run.codeTokenClass ? 256u | quint8(*run.codeTokenClass) : 0u);
    return k;
}

// One output run: its length, its shared set (owned by the composer's cache, which is cleared only between
// lines), and the delimiter range it carries (start relative to the run, length 0 for none) beside the start it
// was given absolutely.
struct Piece {
    int length = 0;
    const TextAttributes* set = nullptr;
    int delimiterOffset = 0;
    int delimiterLength = 0;
    int delimiterStart = 0;
    std::optional<TextAttributes> delimited; // the set and its delimiter mark, as handed out

    bool sameLook(const Piece& o) const
    {
        return length == o.length && set == o.set && delimiterLength == o.delimiterLength
            && (delimiterLength == 0 || delimiterOffset == o.delimiterOffset);
    }
    // Whether the storage would join the two as one run.
    bool joins(const Piece& o) const
    {
        return set == o.set && delimiterLength == o.delimiterLength
            && (delimiterLength == 0 || delimiterStart == o.delimiterStart);
    }
};

// A long line's last output, so composing it again after a key hands back the runs held before and after the
// key (found by comparing looks), and the storage keeps them without a copy or a deep comparison.
struct RememberedLine {
    int from = -1;
    std::vector<Piece> pieces;
    quint64 used = 0;
    // What the pieces were composed from, so the next pass can tell which runs changed.
    std::vector<StyleRun> runs;
    int to = 0;
    int styleIndex = -1;
    QMap<int, double> kerns;
    bool apart = false; // runs in text order, none overlapping, and no marks but the style and kerns
};

// Runs in text order, each inside the line and none overlapping another, and marks that are the paragraph
// style and kerns alone: then a changed stretch of runs changes the pieces over that stretch only.
bool lieApart(std::span<const StyleRun> runs, int from, int to, const LineMarks& marks)
{
    if (marks.strikethrough || !marks.concealed.empty())
        return false;
    int at = from;
    for (const StyleRun& run : runs) {
        if (run.range.length <= 0 || run.range.location < at || run.range.end() > to)
            return false;
        at = run.range.end();
    }
    return true;
}

// Lines with fewer runs are composed whole: remembering them would cost more than it saves.
constexpr size_t rememberedMinimum = 128;
constexpr size_t rememberedLines = 4;

} // namespace

struct LineAttributeComposer::State {
    const RunAttributes* attributes = nullptr;
    std::unordered_map<Composed, TextAttributes, ComposedHash> sets;
    std::vector<ParagraphStyle> styles;
    std::unordered_multimap<size_t, int> styleIndex;
    std::vector<std::pair<quint64, Effect>> effects;
    std::vector<RememberedLine> remembered;
    quint64 clock = 0;
    struct Match {
        size_t head = 0; // runs kept from the start
        size_t tail = 0; // and from the end
    };

    std::vector<Piece> sweep(
        TextRange content, bool terminated, std::span<const StyleRun> runs, const LineMarks& marks);
    void sweepWindow(TextRange content, bool terminated, std::span<const StyleRun> runs, const LineMarks& marks,
        int windowFrom, int windowTo, std::vector<Piece>& pieces);
    RememberedLine* sweepChange(TextRange content, bool terminated, std::span<const StyleRun> runs,
        const LineMarks& marks, const std::vector<AttributeRun>& held, Match& m);
    Match match(std::vector<Piece>& pieces, int from, const std::vector<AttributeRun>* held);
    void mark(std::vector<Piece>& pieces, Match m);

    // Kept between lines so a long line's buffers are not allocated (and faulted in) again per key.
    std::vector<int> cuts, extra, runEffects;
    std::vector<std::pair<int, int>> opening, closing;
    std::vector<Piece> spare, scratch;

    int intern(const ParagraphStyle& style)
    {
        const size_t h = qHash(style);
        const auto [from, to] = styleIndex.equal_range(h);
        for (auto it = from; it != to; ++it)
            if (styles[size_t(it->second)] == style)
                return it->second;
        styles.push_back(style);
        styleIndex.emplace(h, int(styles.size()) - 1);
        return int(styles.size()) - 1;
    }

    int effectOf(const StyleRun& run)
    {
        const quint64 look = lookOf(run);
        for (size_t i = 0; i < effects.size(); ++i)
            if (effects[i].first == look)
                return int(i);
        Effect e;
        e.font = &attributes->font(MarkdownEditorStyle::font(run));
        e.color = attributes->color(MarkdownEditorStyle::foregroundColor(run));
        e.conceal = run.concealed && MarkdownEditorStyle::collapsesWhenConcealed(run);
        e.delimiter = run.isEmphasisDelimiter;
        const auto decoration = MarkdownEditorStyle::inlineDecorationAttributes(run);
        if (decoration.background)
            e.background = attributes->color(*decoration.background);
        e.strikethrough = decoration.strikethrough;
        effects.emplace_back(look, e);
        return int(effects.size()) - 1;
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

    const TextAttributes& shared(const Composed& c)
    {
        if (const auto it = sets.find(c); it != sets.end())
            return it->second;
        return sets.emplace(c, make(c)).first->second;
    }

    RememberedLine* rememberedAt(int from)
    {
        for (auto& line : remembered)
            if (line.from == from)
                return &line;
        return nullptr;
    }

    void remember(int from, std::vector<Piece>&& pieces, std::span<const StyleRun> runs, int to, int style,
        const LineMarks& marks)
    {
        RememberedLine* slot = rememberedAt(from);
        if (!slot && pieces.size() < rememberedMinimum) {
            keepSpare(std::move(pieces));
            return;
        }
        if (!slot && remembered.size() < rememberedLines)
            slot = &remembered.emplace_back();
        if (!slot)
            slot = &*std::min_element(remembered.begin(), remembered.end(),
                [](const RememberedLine& a, const RememberedLine& b) { return a.used < b.used; });
        keepSpare(std::move(slot->pieces));
        if (pieces.size() < rememberedMinimum) {
            *slot = {};
            return;
        }
        slot->from = from;
        slot->pieces = std::move(pieces);
        slot->used = ++clock;
        slot->runs.assign(runs.begin(), runs.end());
        slot->to = to;
        slot->styleIndex = style;
        slot->kerns = marks.kerns ? *marks.kerns : QMap<int, double>();
        slot->apart = lieApart(runs, from, to, marks);
    }

    void forgetIfFull()
    {
        if (sets.size() <= 8192)
            return;
        // A note with endless distinct styles must not grow the cache without bound. Cleared only between
        // lines: the pieces of a line point at its sets.
        sets.clear();
        styles.clear();
        styleIndex.clear();
        remembered.clear();
    }

    void keepSpare(std::vector<Piece>&& pieces)
    {
        pieces.clear();
        if (pieces.capacity() >= spare.capacity())
            spare = std::move(pieces);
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

std::vector<Piece> LineAttributeComposer::State::sweep(
    TextRange content, bool terminated, std::span<const StyleRun> runs, const LineMarks& marks)
{
    std::vector<Piece> pieces = std::move(spare);
    pieces.clear();
    const int to = content.end() + (terminated ? 1 : 0);
    if (to > content.location)
        sweepWindow(content, terminated, runs, marks, content.location, to, pieces);
    return pieces;
}

void LineAttributeComposer::State::sweepWindow(TextRange content, bool terminated, std::span<const StyleRun> runs,
    const LineMarks& marks, int windowFrom, int windowTo, std::vector<Piece>& pieces)
{
    State& s = *this;
    // Segments are worked out inside the window only; everything is clamped to it.
    const int lineStart = content.location;
    const int from = windowFrom;
    const int to = windowTo;

    // The stretch the paragraph style covers: the characters, or the "\n" of an empty line.
    TextRange styleRange = content;
    if (content.length == 0)
        styleRange = {lineStart, terminated ? 1 : 0};

    // The runs' ends come in text order when the runs lie apart, which a line of thousands of markers does;
    // the marks' few ends are merged in.
    std::vector<int>& cuts = s.cuts;
    cuts.clear();
    cuts.reserve(runs.size() * 2 + 2);
    cuts.push_back(from);
    for (const StyleRun& run : runs)
        if (run.range.length > 0) {
            cuts.push_back(std::clamp(run.range.location, from, to));
            cuts.push_back(std::clamp(run.range.end(), from, to));
        }
    cuts.push_back(to);
    if (!std::is_sorted(cuts.begin(), cuts.end()))
        std::sort(cuts.begin(), cuts.end());
    std::vector<int>& extra = s.extra;
    extra.clear();
    auto cut = [&](TextRange r) {
        if (r.length <= 0)
            return;
        extra.push_back(std::clamp(r.location, from, to));
        extra.push_back(std::clamp(r.end(), from, to));
    };
    if (marks.paragraphStyle)
        cut(styleRange);
    if (marks.kerns)
        for (auto it = marks.kerns->constBegin(); it != marks.kerns->constEnd(); ++it)
            cut({lineStart + it.key(), 1});
    if (marks.strikethrough)
        cut(*marks.strikethrough);
    for (const TextRange& r : marks.concealed)
        cut(r);
    if (!extra.empty()) {
        std::sort(extra.begin(), extra.end());
        const size_t middle = cuts.size();
        cuts.insert(cuts.end(), extra.begin(), extra.end());
        std::inplace_merge(cuts.begin(), cuts.begin() + std::ptrdiff_t(middle), cuts.end());
    }
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const int styleIndex = marks.paragraphStyle ? s.intern(*marks.paragraphStyle) : -1;
    auto covers = [](TextRange r, int a, int b) { return r.length > 0 && r.location <= a && r.end() >= b; };
    // Every run's and concealed range's ends are cuts, so a range covers a segment exactly while the sweep is
    // inside it: a line of thousands of markers is one pass, not every run asked at every cut. Runs in text
    // order find their cuts a step or two past the last one.
    int hint = 0;
    auto segmentOf = [&](int at) {
        const int n = int(cuts.size());
        for (int i = hint, steps = 0; i < n && steps < 4; ++i, ++steps)
            if (cuts[size_t(i)] >= at) {
                if (cuts[size_t(i)] == at && (i == 0 || cuts[size_t(i) - 1] < at))
                    return hint = i;
                break;
            }
        return hint = int(std::lower_bound(cuts.begin(), cuts.end(), at) - cuts.begin());
    };
    // (segment, run) pairs: where each run starts covering and where it stops.
    std::vector<std::pair<int, int>>& opening = s.opening;
    std::vector<std::pair<int, int>>& closing = s.closing;
    opening.clear();
    closing.clear();
    std::vector<int>& effects = s.runEffects; // index into the looks' effects
    effects.assign(runs.size(), -1);
    for (size_t i = 0; i < runs.size(); ++i) {
        const TextRange& r = runs[i].range;
        if (r.length <= 0)
            continue;
        const int first = segmentOf(std::clamp(r.location, from, to));
        const int last = segmentOf(std::clamp(r.end(), from, to));
        if (first < last) {
            opening.push_back({first, int(i)});
            closing.push_back({last, int(i)});
            effects[i] = s.effectOf(runs[i]);
        }
    }
    // Runs come in text order, mostly apart: the pairs are then in order already.
    if (!std::is_sorted(opening.begin(), opening.end()))
        std::sort(opening.begin(), opening.end());
    if (!std::is_sorted(closing.begin(), closing.end()))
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
    pieces.reserve(pieces.size() + cuts.size());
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
        const TextRange* delimiter = nullptr;
        for (const int i : active) {
            const Effect& e = s.effects[size_t(effects[size_t(i)])].second;
            c.font = e.font;
            c.color = e.color;
            c.conceal = c.conceal || e.conceal;
            if (e.delimiter)
                delimiter = &runs[size_t(i)].range;
            if (e.background)
                c.background = e.background;
            c.strikethrough = c.strikethrough || e.strikethrough;
        }
        if (styleIndex >= 0 && covers(styleRange, a, b))
            c.paragraphStyle = styleIndex;
        if (marks.kerns && b == a + 1)
            if (const auto it = marks.kerns->constFind(a - lineStart); it != marks.kerns->constEnd())
                c.kern = it.value();
        if (marks.strikethrough && covers(*marks.strikethrough, a, b))
            c.strikethrough = true;
        if (concealed > 0)
            c.conceal = true;
        Piece piece;
        piece.length = b - a;
        piece.set = &s.shared(c);
        if (delimiter) {
            piece.delimiterOffset = delimiter->location - a;
            piece.delimiterLength = delimiter->length;
            piece.delimiterStart = delimiter->location;
        }
        if (!pieces.empty() && pieces.back().joins(piece))
            pieces.back().length += piece.length;
        else
            pieces.push_back(std::move(piece));
    }
}

LineAttributeComposer::State::Match LineAttributeComposer::State::match(
    std::vector<Piece>& pieces, int from, const std::vector<AttributeRun>* held)
{
    // Around a key the runs look as they did: those are handed back as before. Before the change they are the
    // same values; after it a delimiter keeps the range it was styled with (readers take the run's extent,
    // and the runs stay apart as they were). Written into a storage, only runs it still holds as they were
    // written count.
    Match m;
    RememberedLine* before = rememberedAt(from);
    if (!before)
        return m;
    auto& old = before->pieces;
    auto holds = [&](size_t heldAt, const Piece& was) {
        if (!held)
            return true;
        const AttributeRun& run = (*held)[heldAt];
        return run.length == was.length && run.attributes.isSharedWith(was.delimited ? *was.delimited : *was.set);
    };
    const size_t most = std::min({old.size(), pieces.size(), held ? held->size() : old.size()});
    while (m.head < most && pieces[m.head].sameLook(old[m.head]) && holds(m.head, old[m.head]))
        ++m.head;
    while (m.tail < most - m.head && pieces[pieces.size() - 1 - m.tail].sameLook(old[old.size() - 1 - m.tail])
        && holds(held ? held->size() - 1 - m.tail : 0, old[old.size() - 1 - m.tail]))
        ++m.tail;
    // A kept delimiter must stay apart from a new one before it, as it would be styled afresh: readers join
    // neighbouring runs of equal delimiter values, whatever else they carry.
    while (m.tail > 0 && m.tail < pieces.size()) {
        const Piece& kept = old[old.size() - m.tail];
        const Piece& previous = pieces[pieces.size() - m.tail - 1];
        if (kept.delimiterLength == 0 || previous.delimiterLength != kept.delimiterLength
            || previous.delimiterStart != kept.delimiterStart)
            break;
        --m.tail;
    }
    // The old line is replaced by this one: its marks move over untouched.
    for (size_t i = 0; i < m.head; ++i)
        pieces[i].delimited = std::move(old[i].delimited);
    for (size_t j = 0; j < m.tail; ++j) {
        Piece& piece = pieces[pieces.size() - 1 - j];
        Piece& kept = old[old.size() - 1 - j];
        piece.delimited = std::move(kept.delimited);
        piece.delimiterStart = kept.delimiterStart;
    }
    return m;
}

void LineAttributeComposer::State::mark(std::vector<Piece>& pieces, Match m)
{
    static const QString delimiterKey = QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey);
    for (size_t i = m.head; i + m.tail < pieces.size(); ++i) {
        Piece& piece = pieces[i];
        if (piece.delimiterLength > 0 && !piece.delimited) {
            // The delimiter mark carries its run's own range, so these sets are never shared: each is the
            // shared set and its mark.
            piece.delimited = *piece.set;
            piece.delimited->setValue(
                delimiterKey, QVariant::fromValue(QPoint(piece.delimiterStart, piece.delimiterLength)));
        }
    }
}

std::vector<AttributeRun> LineAttributeComposer::compose(
    TextRange content, bool terminated, std::span<const StyleRun> runs, const LineMarks& marks)
{
    State& s = *m_state;
    s.forgetIfFull();
    std::vector<Piece> pieces = s.sweep(content, terminated, runs, marks);
    std::vector<AttributeRun> out;
    if (pieces.empty()) {
        s.keepSpare(std::move(pieces));
        return out;
    }
    const State::Match m = s.match(pieces, content.location, nullptr);
    s.mark(pieces, m);
    out.reserve(pieces.size());
    for (const Piece& piece : pieces)
        out.push_back({piece.length, piece.delimited ? *piece.delimited : *piece.set});
    s.remember(content.location, std::move(pieces), runs, content.end() + (terminated ? 1 : 0),
        marks.paragraphStyle ? s.intern(*marks.paragraphStyle) : -1, marks);
    return out;
}

void LineAttributeComposer::composeInto(
    TextStorage& storage, int paragraph, std::span<const StyleRun> runs, const LineMarks& marks)
{
    State& s = *m_state;
    if (paragraph < 0 || paragraph >= storage.paragraphCount())
        return;
    const TextRange content = storage.paragraphContentRange(paragraph);
    const TextRange full = storage.paragraphFullRange(paragraph);
    if (full.length == 0)
        return;
    s.forgetIfFull();
    const bool terminated = full.length > content.length;
    const std::vector<AttributeRun>& held = storage.paragraphRuns(paragraph);
    State::Match m;
    // Only the stretch between the kept runs is handed over: the runs held around it are not touched at all.
    auto write = [&](std::vector<Piece>& pieces) {
        s.mark(pieces, m);
        std::vector<AttributeRun> middle;
        middle.reserve(pieces.size() - m.head - m.tail);
        for (size_t i = m.head; i + m.tail < pieces.size(); ++i)
            middle.push_back({pieces[i].length, pieces[i].delimited ? *pieces[i].delimited : *pieces[i].set});
        storage.replaceParagraphAttributeRuns(
            paragraph, int(m.head), int(held.size() - m.head - m.tail), std::move(middle));
    };
    if (RememberedLine* line = s.sweepChange(content, terminated, runs, marks, held, m)) {
        write(line->pieces);
        line->used = ++s.clock;
        return;
    }
    std::vector<Piece> pieces = s.sweep(content, terminated, runs, marks);
    m = s.match(pieces, content.location, &held);
    write(pieces);
    s.remember(content.location, std::move(pieces), runs, full.end(),
        marks.paragraphStyle ? s.intern(*marks.paragraphStyle) : -1, marks);
}

RememberedLine* LineAttributeComposer::State::sweepChange(TextRange content, bool terminated,
    std::span<const StyleRun> runs, const LineMarks& marks, const std::vector<AttributeRun>& held, Match& m)
{
    // The runs that changed since the line was last composed (those between the equal runs at each end, the
    // ones after the change moved by its length) decide the stretch swept again; the pieces before and after
    // it are the old ones, as the storage still holds them, and the remembered line is mended in place.
    const int from = content.location;
    const int to = content.end() + (terminated ? 1 : 0);
    RememberedLine* before = rememberedAt(from);
    if (!before || !before->apart || !lieApart(runs, from, to, marks))
        return nullptr;
    const int style = marks.paragraphStyle ? intern(*marks.paragraphStyle) : -1;
    if (style != before->styleIndex || (marks.kerns ? *marks.kerns : QMap<int, double>()) != before->kerns)
        return nullptr;
    const int delta = to - before->to;
    std::vector<StyleRun>& was = before->runs;
    const size_t most = std::min(was.size(), runs.size());
    size_t same = 0;
    while (same < most && runs[same] == was[same])
        ++same;
    size_t moved = 0;
    auto movedEqual = [&](const StyleRun& now, StyleRun then) {
        then.range.location += delta;
        return now == then;
    };
    while (moved < most - same && movedEqual(runs[runs.size() - 1 - moved], was[was.size() - 1 - moved]))
        ++moved;
    const int changeFrom = same > 0 ? runs[same - 1].range.end() : from;
    const int changeTo = moved > 0 ? runs[runs.size() - moved].range.location : to;
    if (changeTo < changeFrom || changeTo - delta < changeFrom)
        return nullptr;
    // Kerns sit at fixed offsets from the line start: only before the change do they keep their characters.
    if (!before->kerns.isEmpty() && from + before->kerns.lastKey() + 1 > changeFrom)
        return nullptr;

    // The old pieces wholly before the change, and wholly after it, that the storage still holds as given.
    std::vector<Piece>& old = before->pieces;
    auto holds = [&](size_t heldAt, const Piece& piece) {
        const AttributeRun& run = held[heldAt];
        return run.length == piece.length
            && run.attributes.isSharedWith(piece.delimited ? *piece.delimited : *piece.set);
    };
    size_t head = 0;
    int windowFrom = from;
    while (head < old.size() && head < held.size() && windowFrom + old[head].length <= changeFrom
        && holds(head, old[head])) {
        windowFrom += old[head].length;
        ++head;
    }
    size_t tail = 0;
    int oldWindowTo = before->to;
    while (tail < old.size() - head && tail < held.size() - head
        && oldWindowTo - old[old.size() - 1 - tail].length >= changeTo - delta
        && holds(held.size() - 1 - tail, old[old.size() - 1 - tail])) {
        oldWindowTo -= old[old.size() - 1 - tail].length;
        ++tail;
    }
    const int windowTo = oldWindowTo + delta;
    if (windowTo < windowFrom)
        return nullptr;

    // The window's pieces; the first joins the last kept one before it where the storage would join them.
    std::vector<Piece>& window = scratch;
    window.clear();
    size_t untouchedHead = head;
    if (head > 0)
        window.push_back(std::move(old[head - 1]));
    const size_t lead = window.size();
    const int leadLength = lead ? window.front().length : 0;
    // The runs over the window: those that end inside it or past it and start before its end.
    const auto first = std::partition_point(
        runs.begin(), runs.end(), [&](const StyleRun& run) { return run.range.end() <= windowFrom; });
    const auto last
        = std::partition_point(first, runs.end(), [&](const StyleRun& run) { return run.range.location < windowTo; });
    if (windowTo > windowFrom)
        sweepWindow(content, terminated, runs.subspan(size_t(first - runs.begin()), size_t(last - first)), marks,
            windowFrom, windowTo, window);
    const bool leadJoined = lead && window.front().length != leadLength;
    if (leadJoined)
        untouchedHead = head - 1;

    // The old pieces after the window stay; a delimiter among the first of them keeps the range it was styled
    // with, unless that is the very range of a new delimiter just before it, which readers would join.
    size_t kept = tail;
    int at = windowTo;
    for (size_t j = old.size() - tail; j < old.size() && !window.empty(); ++j) {
        Piece& piece = old[j];
        Piece& previous = window.back();
        if (piece.delimiterLength > 0 && previous.delimiterLength == piece.delimiterLength
            && previous.delimiterStart == piece.delimiterStart) {
            Piece fresh = std::move(piece);
            fresh.delimited.reset();
            fresh.delimiterStart = at + fresh.delimiterOffset;
            at += fresh.length;
            --kept;
            if (previous.joins(fresh)) {
                previous.length += fresh.length;
                if (window.size() == lead)
                    untouchedHead = std::min(untouchedHead, head - 1);
            } else {
                window.push_back(std::move(fresh));
            }
            continue;
        }
        if (piece.delimiterLength == 0 && previous.joins(piece)) {
            previous.length += piece.length;
            --kept;
            if (window.size() == lead)
                untouchedHead = std::min(untouchedHead, head - 1);
        }
        break;
    }
    // Mend the line in place: the window's pieces between those kept before and after it.
    const auto begin = old.begin() + std::ptrdiff_t(head - lead);
    const auto end = old.end() - std::ptrdiff_t(kept);
    if (size_t(end - begin) == window.size()) {
        std::move(window.begin(), window.end(), begin);
    } else {
        const size_t at0 = head - lead;
        old.erase(begin, end);
        old.insert(old.begin() + std::ptrdiff_t(at0), std::make_move_iterator(window.begin()),
            std::make_move_iterator(window.end()));
    }
    window.clear();
    // And its runs: the changed ones replaced, the ones after moved by the change's length.
    was.erase(was.begin() + std::ptrdiff_t(same), was.end() - std::ptrdiff_t(moved));
    was.insert(
        was.begin() + std::ptrdiff_t(same), runs.begin() + std::ptrdiff_t(same), runs.end() - std::ptrdiff_t(moved));
    if (delta != 0)
        for (size_t i = was.size() - moved; i < was.size(); ++i)
            was[i].range.location += delta;
    before->to = to;
    m.head = untouchedHead;
    m.tail = kept;
    return before;
}

} // namespace tollvane
