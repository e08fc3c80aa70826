#include "editor/inline/HTMLParse.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace tollvane {

HTMLNode HTMLNode::element(QString name, QMap<QString, QString> attrs, QList<HTMLNode> children)
{
    HTMLNode node;
    node.isElement = true;
    node.name = std::move(name);
    node.attrs = std::move(attrs);
    node.children = std::move(children);
    return node;
}

HTMLNode HTMLNode::textNode(QString text)
{
    HTMLNode node;
    node.text = std::move(text);
    return node;
}

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isTagSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

const QHash<QString, QString>& namedEntities()
{
    static const QHash<QString, QString> table {
        {u"amp"_qs, u"&"_qs}, {u"lt"_qs, u"<"_qs}, {u"gt"_qs, u">"_qs}, {u"quot"_qs, u"\""_qs},
        {u"apos"_qs, u"'"_qs}, {u"nbsp"_qs, u"\u00A0"_qs}, {u"mdash"_qs, u"-"_qs}, {u"ndash"_qs, u"-"_qs},
        {u"hellip"_qs, u"..."_qs}, {u"copy"_qs, u"\u00A9"_qs}, {u"reg"_qs, u"\u00AE"_qs},
        {u"trade"_qs, u"\u2122"_qs}, {u"rsquo"_qs, u"\u2019"_qs}, {u"lsquo"_qs, u"\u2018"_qs},
        {u"rdquo"_qs, u"\u201D"_qs}, {u"ldquo"_qs, u"\u201C"_qs}, {u"middot"_qs, u"\u00B7"_qs},
        {u"bull"_qs, u"\u2022"_qs},
    };
    return table;
}

std::optional<char32_t> numericReference(QStringView body)
{
    QStringView digits = body.mid(1);
    int base = 10;
    if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
        base = 16;
        digits = digits.mid(1);
    }
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : digits) {
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c.unicode() - '0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c.unicode() - 'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c.unicode() - 'A' + 10;
        if (d < 0)
            return std::nullopt;
        value = value * quint64(base) + quint64(d);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return char32_t(value);
}

// The code-point count of a stretch, for the entity body limit.
int codePoints(QStringView text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

} // namespace

QString HTMLText::decodeEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i + 1);
        if (semicolon < 0 || codePoints(text.mid(i + 1, semicolon - i - 1)) > 11) {
            out += u'&';
            continue;
        }
        const QStringView body = text.mid(i + 1, semicolon - i - 1);
        if (body.startsWith(u'#')) {
            if (const auto cp = numericReference(body)) {
                out += QString::fromUcs4(&*cp, 1);
                i = semicolon;
                continue;
            }
            out += u'&';
            continue;
        }
        const auto it = namedEntities().constFind(body.toString());
        if (it != namedEntities().constEnd()) {
            out += *it;
            i = semicolon;
            continue;
        }
        out += u'&';
    }
    return out;
}

QString HTMLText::stripNonContent(QStringView input)
{
    QString html = input.toString();
    const std::pair<QStringView, QStringView> pairs[] = {
        {u"<!--", u"-->"}, {u"<style", u"</style>"}, {u"<script", u"</script>"}};
    for (const auto& [opener, closer] : pairs) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype open = html.indexOf(opener, from, Qt::CaseInsensitive);
            if (open < 0)
                break;
            const qsizetype close = html.indexOf(closer, open + opener.size(), Qt::CaseInsensitive);
            if (close < 0)
                break;
            html.remove(open, close + closer.size() - open);
            // Nothing before the cut held an opener; one may now straddle it.
            from = std::max<qsizetype>(0, open - opener.size() + 1);
        }
    }
    for (QStringView opener : {QStringView(u"<style"), QStringView(u"<script")}) {
        const qsizetype open = html.indexOf(opener, 0, Qt::CaseInsensitive);
        if (open >= 0)
            html.truncate(open);
    }
    return html;
}

bool HTMLParse::isVoid(QStringView name)
{
    static const QStringView tags[] = {u"br", u"hr", u"img", u"input", u"meta", u"link", u"col", u"wbr", u"source"};
    for (QStringView tag : tags)
        if (tag == name)
            return true;
    return false;
}

QString HTMLParse::tagName(QStringView tagText)
{
    qsizetype start = 0;
    qsizetype end = tagText.size();
    while (start < end && isHorizontalSpace(tagText[start]))
        ++start;
    while (end > start && isHorizontalSpace(tagText[end - 1]))
        --end;
    qsizetype stop = start;
    while (stop < end) {
        const QChar c = tagText[stop];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'/' || c == u'>')
            break;
        ++stop;
    }
    return tagText.mid(start, stop - start).toString().toLower();
}

QMap<QString, QString> HTMLParse::parseAttributes(QStringView t)
{
    QMap<QString, QString> attrs;
    qsizetype i = 0;
    const qsizetype n = t.size();
    while (i < n && !isTagSpace(t[i]))
        ++i;
    if (i >= n)
        return attrs;
    for (;;) {
        while (i < n && isTagSpace(t[i]))
            ++i;
        if (i >= n || t[i] == u'/' || t[i] == u'>')
            break;
        const qsizetype nameStart = i;
        while (i < n && t[i] != u'=' && !isTagSpace(t[i]) && t[i] != u'/' && t[i] != u'>')
            ++i;
        const QString name = t.mid(nameStart, i - nameStart).toString().toLower();
        while (i < n && isTagSpace(t[i]))
            ++i;
        QString value;
        if (i < n && t[i] == u'=') {
            ++i;
            while (i < n && isTagSpace(t[i]))
                ++i;
            if (i < n && (t[i] == u'"' || t[i] == u'\'')) {
                const QChar quote = t[i];
                const qsizetype close = t.indexOf(quote, i + 1);
                const qsizetype valueEnd = close < 0 ? n : close;
                value = t.mid(i + 1, valueEnd - i - 1).toString();
                i = close < 0 ? n : close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !isTagSpace(t[i]) && t[i] != u'>' && t[i] != u'/')
                    ++i;
                value = t.mid(valueStart, i - valueStart).toString();
            }
        }
        if (!name.isEmpty())
            attrs.insert(name, HTMLText::decodeEntities(value));
        else if (i < n && t[i] == u'=')
            ++i; // a lone "=" would stall the scan
    }
    return attrs;
}

namespace {

struct Open {
    QString name;
    QMap<QString, QString> attrs;
    QList<HTMLNode> children;
};

std::optional<qsizetype> indexOfTagEnd(QStringView html, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

QList<HTMLNode> HTMLParse::parse(QStringView html)
{
    QList<HTMLNode> root;
    std::vector<Open> stack;
    const auto append = [&](HTMLNode node) {
        if (stack.empty())
            root.push_back(std::move(node));
        else
            stack.back().children.push_back(std::move(node));
    };
    const auto popTo = [&](size_t index) {
        while (stack.size() > index) {
            Open top = std::move(stack.back());
            stack.pop_back();
            append(HTMLNode::element(std::move(top.name), std::move(top.attrs), std::move(top.children)));
        }
    };
    const auto close = [&](const QString& name) {
        for (size_t k = stack.size(); k-- > 0;) {
            if (stack[k].name == name) {
                popTo(k);
                return;
            }
        }
    };

    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (html[i] == u'<' && i + 1 < n) {
            const QChar next = html[i + 1];
            if (next == u'!' || next == u'?') {
                if (html.mid(i, 9) == u"<![CDATA[") {
                    const qsizetype end = html.indexOf(u"]]>", i + 9);
                    if (end < 0)
                        break;
                    i = end + 3;
                } else {
                    const qsizetype end = html.indexOf(u'>', i + 1);
                    if (end < 0)
                        break;
                    i = end + 1;
                }
                continue;
            }
            const auto tagEnd = indexOfTagEnd(html, i);
            if (!tagEnd) {
                append(HTMLNode::textNode(html.mid(i).toString()));
                break;
            }
            const QStringView tagText = html.mid(i + 1, *tagEnd - i - 1);
            if (tagText.startsWith(u'/')) {
                const QString name = tagName(tagText.mid(1));
                if (!name.isEmpty())
                    close(name);
            } else {
                const QString name = tagName(tagText);
                if (!name.isEmpty()) {
                    auto attrs = parseAttributes(tagText);
                    const bool empty = tagText.endsWith(u'/') || isVoid(name);
                    // At the bound an element of any kind, empty ones too, would nest past it: it goes, its text
                    // stays.
                    if (stack.size() < size_t(maxDepth)) {
                        if (empty)
                            append(HTMLNode::element(name, std::move(attrs)));
                        else
                            stack.push_back({name, std::move(attrs), {}});
                    }
                }
            }
            i = *tagEnd + 1;
            continue;
        }
        qsizetype end = html.indexOf(u'<', i + 1);
        if (end < 0)
            end = n;
        append(HTMLNode::textNode(html.mid(i, end - i).toString()));
        i = end;
    }
    popTo(0);
    return root;
}

} // namespace tollvane
