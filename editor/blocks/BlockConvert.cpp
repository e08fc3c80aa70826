#include "editor/blocks/BlockConvert.h"

#include "editor/blocks/BlockOutline.h"
#include "markdown/CalloutBlock.h"
#include "markdown/ToggleBlock.h"

namespace tollvane {

namespace {

using T = BlockConvert::BlockType;
using C = T::Case;

struct Parsed {
    QString indent;
    QString body;
    T type;
    QString inlineText;
};

struct Ordered {
    int length = 0;
    qint64 number = 0;
};

std::optional<Ordered> orderedPrefix(QStringView s)
{
    int i = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        ++i;
    if (i == 0 || i + 1 >= s.size() || (s[i] != u'.' && s[i] != u')') || s[i + 1] != u' ')
        return std::nullopt;
    bool ok = false;
    const qint64 n = s.left(i).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Ordered {i + 2, n};
}

Parsed parse(const QString& line)
{
    int i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    Parsed p {line.left(i), line.mid(i), T::of(C::text), {}};
    if (const auto callout = CalloutBlock::parse(p.body)) {
        p.type = T::of(C::callout);
        p.inlineText = callout->title;
        return p;
    }
    static const std::pair<QStringView, C> markers[] = {{u"### ", C::heading3}, {u"## ", C::heading2},
        {u"# ", C::heading1}, {u"- [ ] ", C::todo}, {u"- [x] ", C::todo}, {u"- [X] ", C::todo}, {u"- [ ]", C::todo},
        {u"- [x]", C::todo}, {u"- [X]", C::todo}, {u"- ", C::bulleted}, {u"* ", C::bulleted}, {u"> ", C::quote}};
    for (const auto& [m, c] : markers)
        if (p.body.startsWith(m)) {
            p.type = T::of(c);
            p.inlineText = p.body.mid(m.size());
            return p;
        }
    if (const auto o = orderedPrefix(p.body)) {
        p.type = T::of(C::numbered);
        p.inlineText = p.body.mid(o->length);
        return p;
    }
    p.inlineText = p.body;
    return p;
}

qint64 nextOrdinal(const QStringList& lines, int before, const QString& indent)
{
    if (before > 0 && before - 1 < lines.size()) {
        const Parsed above = parse(lines[before - 1]);
        if (above.type.kind == C::numbered && above.indent == indent)
            if (const auto o = orderedPrefix(above.body))
                return o->number + 1;
    }
    return 1;
}

QStringList rendered(const Parsed& p, T to, const QStringList& lines, int index)
{
    const QString& i = p.indent;
    const QString& t = p.inlineText;
    static const QString fence = QStringLiteral("```");
    switch (to.kind) {
    case C::text: return {i + t};
    case C::heading1: return {i + u"# "_qs + t};
    case C::heading2: return {i + u"## "_qs + t};
    case C::heading3: return {i + u"### "_qs + t};
    case C::todo: return {i + u"- [ ] "_qs + t};
    case C::bulleted: return {i + u"- "_qs + t};
    case C::numbered: return {i + QString::number(nextOrdinal(lines, index, i)) + u". "_qs + t};
    case C::quote: return {i + u"> "_qs + t};
    case C::callout: return {i + u"> [!note] "_qs + t};
    case C::code: return {i + fence, i + t, i + fence};
    case C::toggle: return {i + u"<details>"_qs, i + u"<summary>"_qs + t + u"</summary>"_qs, QString(), QString(), i + u"</details>"_qs};
    case C::toggleHeading:
        return {i + u"<details>"_qs, i + BlockConvert::headingSummaryLine(to.level, t), QString(), QString(), i + u"</details>"_qs};
    }
    return {};
}

bool contains(const std::vector<T>& v, T t) { return std::find(v.begin(), v.end(), t) != v.end(); }

} // namespace

const std::vector<BlockConvert::BlockType>& BlockConvert::orderedTargets()
{
    static const std::vector<T> targets {T::of(C::text), T::of(C::heading1), T::of(C::heading2), T::of(C::heading3),
        T::of(C::todo), T::of(C::bulleted), T::of(C::numbered), T::of(C::quote), T::of(C::toggle), T::of(C::code),
        T::of(C::callout), T::toggleHeading(1), T::toggleHeading(2), T::toggleHeading(3)};
    return targets;
}

std::optional<BlockConvert::BlockType> BlockConvert::shortcutTarget(QChar key)
{
    static const C table[] = {C::text, C::heading1, C::heading2, C::heading3, C::todo, C::bulleted, C::numbered, C::toggle, C::code};
    if (key >= u'0' && key <= u'8')
        return T::of(table[key.unicode() - u'0']);
    return std::nullopt;
}

QString BlockConvert::headingSummaryLine(int level, const QString& title)
{
    const QString n = QString::number(level);
    return u"<summary><h"_qs + n + u">"_qs + title + u"</h"_qs + n + u"></summary>"_qs;
}

bool BlockConvert::isToggleMarkerLine(QStringView line)
{
    if (ToggleBlock::isOpenMarkerLine(line))
        return true;
    if (line.trimmed().toString().toLower() == u"</details>")
        return true;
    return ToggleBlock::rawSummaryInner(line).has_value();
}

std::optional<BlockConvert::Context> BlockConvert::context(const QString& text, LineRange r)
{
    const QStringList lines = BlockLines::split(text);
    if (r.isEmpty() || r.lowerBound < 0 || r.upperBound > lines.size())
        return std::nullopt;
    const auto spans = BlockOutline::build(text);
    const auto b = BlockLines::blockIndexForLine(spans, r.lowerBound);
    if (!b)
        return std::nullopt;
    const BlockSpan& s = spans[size_t(*b)];
    return Context {s.kind, isToggleMarkerLine(lines[r.lowerBound]), s.lineRange.count() > 1};
}

std::vector<BlockConvert::BlockType> BlockConvert::available(const std::optional<BlockType>& current, const Context& c)
{
    if (c.kind == BlockKind::code || c.kind == BlockKind::table || c.kind == BlockKind::image
        || c.kind == BlockKind::divider || c.isToggleMarker || c.isMultiLine)
        return {};
    std::vector<T> out;
    for (const T& t : orderedTargets())
        if (!current || !(t == *current))
            out.push_back(t);
    return out;
}

std::optional<BlockConvert::BlockType> BlockConvert::currentType(const QString& text, LineRange r)
{
    const auto c = context(text, r);
    if (!c || available(std::nullopt, *c).empty())
        return std::nullopt;
    return parse(BlockLines::split(text)[r.lowerBound]).type;
}

std::optional<BlockConvert::Replacement> BlockConvert::plan(const QString& text, LineRange r, BlockType to)
{
    const QStringList lines = BlockLines::split(text);
    if (r.isEmpty() || r.lowerBound < 0 || r.upperBound > lines.size())
        return std::nullopt;
    const auto c = context(text, r);
    if (!c)
        return std::nullopt;
    if (!contains(available(currentType(text, r), *c), to))
        return std::nullopt;
    return Replacement {r, rendered(parse(lines[r.lowerBound]), to, lines, r.lowerBound)};
}

std::optional<BlockConvert::SelectionPlan> BlockConvert::planSelection(const QString& text, LineRange sel, BlockType to)
{
    if (sel.isEmpty())
        return std::nullopt;
    std::vector<LineRange> touched;
    for (const BlockSpan& s : BlockOutline::build(text))
        if (!s.lineRange.isEmpty() && s.lineRange.lowerBound < sel.upperBound && sel.lowerBound < s.lineRange.upperBound)
            touched.push_back(s.lineRange);
    if (touched.empty())
        return std::nullopt;
    QStringList work = BlockLines::split(text);
    int offset = 0;
    std::optional<int> anchor;
    for (const LineRange& b : touched) {
        const LineRange shifted {b.lowerBound + offset, b.upperBound + offset};
        if (shifted.isEmpty() || shifted.lowerBound < 0 || shifted.upperBound > work.size())
            continue;
        const QString joined = BlockLines::join(work);
        const auto c = context(joined, shifted);
        if (!c)
            continue;
        const auto current = available(std::nullopt, *c).empty() ? std::nullopt : currentType(joined, shifted);
        if (!contains(available(current, *c), to))
            continue;
        const QStringList fresh = rendered(parse(work[shifted.lowerBound]), to, work, shifted.lowerBound);
        work.remove(shifted.lowerBound, shifted.count());
        for (int k = 0; k < fresh.size(); ++k)
            work.insert(shifted.lowerBound + k, fresh[k]);
        offset += int(fresh.size()) - shifted.count();
        if (!anchor)
            anchor = shifted.lowerBound;
    }
    if (!anchor)
        return std::nullopt;
    const int first = touched.front().lowerBound;
    const int last = touched.back().upperBound;
    return SelectionPlan {{first, last}, work.mid(first, last + offset - first), *anchor};
}

} // namespace tollvane
