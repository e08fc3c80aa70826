#include "editor/inline/InlineFormat.h"

namespace tollvane {

namespace {

bool isSpaceOrNewline(QChar c)
{
    return !c.isSurrogate() && (c.isSpace() || c == u'\u0085' || c == u'\u2028' || c == u'\u2029');
}

bool isWrapped(QStringView text, TextRange inner, QStringView marker)
{
    const int m = int(marker.size());
    if (inner.location < m || inner.end() + m > text.size())
        return false;
    return text.mid(inner.location - m, m) == marker && text.mid(inner.end(), m) == marker;
}

bool fits(QStringView text, TextRange range)
{
    return range.length >= 1 && range.location >= 0 && range.end() <= text.size();
}

} // namespace

QString InlineFormat::rawValue(MarkerType type)
{
    switch (type) {
    case MarkerType::bold: return u"bold"_qs;
    case MarkerType::italic: return u"italic"_qs;
    case MarkerType::code: return u"code"_qs;
    case MarkerType::strikethrough: return u"strikethrough"_qs;
    case MarkerType::highlight: return u"highlight"_qs;
    }
    return {};
}

std::optional<InlineFormat::MarkerType> InlineFormat::fromRawValue(QStringView raw)
{
    for (MarkerType type : allTypes)
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

QString InlineFormat::marker(MarkerType type)
{
    switch (type) {
    case MarkerType::bold: return u"**"_qs;
    case MarkerType::italic: return u"*"_qs;
    case MarkerType::code: return u"`"_qs;
    case MarkerType::strikethrough: return u"~~"_qs;
    case MarkerType::highlight: return u"=="_qs;
    }
    return {};
}

std::optional<TextRange> InlineFormat::trimmedInnerRange(QStringView text, TextRange range)
{
    int start = range.location;
    int end = range.end();
    while (start < end && isSpaceOrNewline(text[start]))
        ++start;
    if (start == end)
        return std::nullopt;
    while (end > start && isSpaceOrNewline(text[end - 1]))
        --end;
    return TextRange::fromBounds(start, end);
}

std::optional<InlineFormat::Replacement> InlineFormat::toggle(QStringView text, TextRange selected, MarkerType type)
{
    if (!fits(text, selected))
        return std::nullopt;
    const auto inner = trimmedInnerRange(text, selected);
    if (!inner)
        return std::nullopt;
    const QString body = text.mid(inner->location, inner->length).toString();
    if (body.contains(u'\n'))
        return std::nullopt;
    const QString m = marker(type);
    const int ml = int(m.size());
    if (isWrapped(text, *inner, m))
        return Replacement {TextRange(inner->location - ml, inner->length + 2 * ml), body,
            TextRange(inner->location - ml, inner->length)};
    return Replacement {*inner, m + body + m, TextRange(inner->location + ml, inner->length)};
}

bool InlineFormat::isURL(QStringView candidate)
{
    int start = 0;
    int end = int(candidate.size());
    while (start < end && isSpaceOrNewline(candidate[start]))
        ++start;
    while (end > start && isSpaceOrNewline(candidate[end - 1]))
        --end;
    const QStringView t = candidate.mid(start, end - start);
    if (t.contains(u' ') || t.contains(u'\n') || t.contains(u'\t'))
        return false;
    return t.startsWith(u"https://") || t.startsWith(u"http://");
}

std::optional<InlineFormat::Replacement> InlineFormat::linkWrap(QStringView text, TextRange selected, QStringView url)
{
    if (!fits(text, selected))
        return std::nullopt;
    const auto inner = trimmedInnerRange(text, selected);
    if (!inner)
        return std::nullopt;
    const QString head = u'[' + text.mid(inner->location, inner->length).toString() + u"]("_qs;
    return Replacement {
        *inner, head + url.toString() + u')', TextRange(inner->location + int(head.size()), int(url.size()))};
}

} // namespace tollvane
