#include "reader/MarkdownToHTML.h"

#include <QChar>
#include <utility>

namespace tollvane {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView s)
{
    int b = 0;
    int e = int(s.size());
    while (b < e && isHorizontalSpace(s[b]))
        ++b;
    while (e > b && isHorizontalSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool isFenceStart(QStringView t)
{
    return t.startsWith(u"```");
}

bool isRule(QStringView t)
{
    return t == u"---" || t == u"***" || t == u"___";
}

struct Renderer {
    QList<QStringView> lines;

    bool isTableStart(int i) const
    {
        return trimmed(lines[i]).startsWith(u'|') && i + 1 < lines.size()
            && MarkdownToHTML::isTableSeparator(lines[i + 1]);
    }

    QString fence(int& i) const
    {
        const QStringView t = trimmed(lines[i]);
        int n = 0;
        while (n < t.size() && t[n] == u'`')
            ++n;
        const QString language = trimmed(t.mid(n)).toString();
        ++i;
        QStringList code;
        while (i < lines.size()) {
            const QStringView c = trimmed(lines[i]);
            bool closing = c.size() >= n;
            for (QChar ch : c)
                closing = closing && ch == u'`';
            if (closing) {
                ++i;
                break;
            }
            code.push_back(lines[i].toString());
            ++i;
        }
        QString out = u"<pre><code"_qs;
        if (!language.isEmpty())
            out += u" class=\"language-"_qs + language + u'"';
        out += u'>' + MarkdownToHTML::escapeText(code.join(u'\n')) + u"</code></pre>"_qs;
        return out;
    }

    std::pair<QString, int> renderList(const std::vector<MarkdownToHTML::ListItem>& items, int index, int depth) const
    {
        if (index >= int(items.size()) || items[size_t(index)].depth != depth)
            return {QString(), index};
        const bool ordered = items[size_t(index)].ordered;
        QString out = ordered ? u"<ol>"_qs : u"<ul>"_qs;
        int i = index;
        while (i < int(items.size()) && items[size_t(i)].depth == depth && items[size_t(i)].ordered == ordered) {
            const auto& item = items[size_t(i)];
            out += u"<li>"_qs;
            if (item.checkbox)
                out += *item.checkbox ? u"<input type=\"checkbox\" checked>"_qs : u"<input type=\"checkbox\">"_qs;
            out += MarkdownToHTML::renderInline(item.text);
            ++i;
            if (i < int(items.size()) && items[size_t(i)].depth > depth) {
                auto [nested, next] = renderList(items, i, depth + 1);
                out += nested;
                i = next;
            }
            out += u"</li>"_qs;
        }
        out += ordered ? u"</ol>"_qs : u"</ul>"_qs;
        return {out, i};
    }

    QString render()
    {
        QString out;
        int i = 0;
        while (i < lines.size()) {
            const QStringView t = trimmed(lines[i]);
            if (t.isEmpty()) {
                ++i;
            } else if (isFenceStart(t)) {
                out += fence(i);
            } else if (const auto level = MarkdownToHTML::headingLevel(t)) {
                const QString k = QString::number(*level);
                QStringView rest = t;
                while (rest.startsWith(u'#'))
                    rest = rest.mid(1);
                out += u"<h"_qs + k + u'>' + MarkdownToHTML::renderInline(trimmed(rest)) + u"</h"_qs + k + u'>';
                ++i;
            } else if (isRule(t)) {
                out += u"<hr>"_qs;
                ++i;
            } else if (isTableStart(i)) {
                QList<QList<QString>> rows {MarkdownToHTML::tableCells(lines[i])};
                i += 2;
                while (i < lines.size() && trimmed(lines[i]).startsWith(u'|'))
                    rows.push_back(MarkdownToHTML::tableCells(lines[i++]));
                out += MarkdownToHTML::renderTable(rows);
            } else if (t.startsWith(u'>')) {
                QStringList parts;
                while (i < lines.size() && trimmed(lines[i]).startsWith(u'>')) {
                    QStringView q = trimmed(lines[i]).mid(1);
                    if (q.startsWith(u' '))
                        q = q.mid(1);
                    parts.push_back(MarkdownToHTML::renderInline(q));
                    ++i;
                }
                out += u"<blockquote>"_qs + parts.join(u"<br>"_qs) + u"</blockquote>"_qs;
            } else if (MarkdownToHTML::listItem(lines[i])) {
                std::vector<MarkdownToHTML::ListItem> items;
                while (i < lines.size()) {
                    auto item = MarkdownToHTML::listItem(lines[i]);
                    if (!item)
                        break;
                    items.push_back(std::move(*item));
                    ++i;
                }
                int next = 0;
                while (next < int(items.size())) {
                    auto [html, after] = renderList(items, next, items[size_t(next)].depth);
                    out += html;
                    next = after;
                }
            } else {
                QStringList parts;
                while (i < lines.size()) {
                    const QStringView p = trimmed(lines[i]);
                    if (p.isEmpty())
                        break;
                    if (!parts.isEmpty()
                        && (isFenceStart(p) || MarkdownToHTML::headingLevel(p) || isRule(p) || p.startsWith(u'>')
                            || MarkdownToHTML::listItem(lines[i]) || isTableStart(i)))
                        break;
                    parts.push_back(MarkdownToHTML::renderInline(p));
                    ++i;
                }
                out += u"<p>"_qs + parts.join(u"<br>"_qs) + u"</p>"_qs;
            }
        }
        return out;
    }
};

} // namespace

QString MarkdownToHTML::escapeText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += u"&amp;"_qs;
        else if (c == u'<')
            out += u"&lt;"_qs;
        else if (c == u'>')
            out += u"&gt;"_qs;
        else
            out += c;
    }
    return out;
}

QString MarkdownToHTML::escapeAttribute(QStringView text)
{
    QString out = escapeText(text);
    out.replace(u'"', u"&quot;"_qs);
    return out;
}

QString MarkdownToHTML::render(const QString& markdown)
{
    Renderer r;
    for (QStringView line : QStringView(markdown).split(u'\n'))
        r.lines.push_back(line);
    return r.render();
}

std::optional<int> MarkdownToHTML::headingLevel(QStringView t)
{
    int n = 0;
    while (n < t.size() && t[n] == u'#')
        ++n;
    if (n >= 1 && n <= 6 && n < t.size() && t[n] == u' ')
        return n;
    return std::nullopt;
}

std::optional<MarkdownToHTML::ListItem> MarkdownToHTML::listItem(QStringView line)
{
    int spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ')
        ++spaces;
    const QStringView rest = line.mid(spaces);
    ListItem item;
    item.depth = spaces / 2;
    if (rest.startsWith(u"- [ ] ")) {
        item.checkbox = false;
        item.text = rest.mid(6).toString();
    } else if (rest.startsWith(u"- [x] ") || rest.startsWith(u"- [X] ")) {
        item.checkbox = true;
        item.text = rest.mid(6).toString();
    } else if (rest.startsWith(u"- ") || rest.startsWith(u"* ")) {
        item.text = rest.mid(2).toString();
    } else {
        int n = 0;
        while (n < rest.size() && rest[n].isNumber())
            ++n;
        if (n == 0 || n + 1 >= rest.size() || rest[n] != u'.' || rest[n + 1] != u' ')
            return std::nullopt;
        item.ordered = true;
        item.text = rest.mid(n + 2).toString();
    }
    return item;
}

QList<QString> MarkdownToHTML::tableCells(QStringView line)
{
    QStringView t = trimmed(line);
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|'))
        t.chop(1);
    QList<QString> cells;
    QString cell;
    for (int i = 0; i < t.size(); ++i) {
        if (t[i] == u'|' && !(i > 0 && t[i - 1] == u'\\')) {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += t[i];
        }
    }
    cells.push_back(cell);
    for (QString& c : cells)
        c = trimmed(c).toString().replace(u"\\|"_qs, u"|"_qs);
    return cells;
}

bool MarkdownToHTML::isTableSeparator(QStringView line)
{
    if (!trimmed(line).startsWith(u'|'))
        return false;
    const QList<QString> cells = tableCells(line);
    if (cells.isEmpty())
        return false;
    for (const QString& cell : cells) {
        const QStringView c = trimmed(cell);
        if (c.isEmpty())
            return false;
        for (QChar ch : c)
            if (ch != u'-' && ch != u':')
                return false;
    }
    return true;
}

QString MarkdownToHTML::renderTable(const QList<QList<QString>>& rows)
{
    QString out = u"<table><thead><tr>"_qs;
    if (!rows.isEmpty())
        for (const QString& cell : rows.first())
            out += u"<th>"_qs + renderInline(cell) + u"</th>"_qs;
    out += u"</tr></thead><tbody>"_qs;
    for (int r = 1; r < rows.size(); ++r) {
        out += u"<tr>"_qs;
        for (const QString& cell : rows[r])
            out += u"<td>"_qs + renderInline(cell) + u"</td>"_qs;
        out += u"</tr>"_qs;
    }
    out += u"</tbody></table>"_qs;
    return out;
}

std::optional<MarkdownToHTML::Link> MarkdownToHTML::parseLink(QStringView c, int p)
{
    if (p < 0 || p + 1 >= c.size() || c[p] != u'[')
        return std::nullopt;
    const int k = int(c.indexOf(u']', p + 1));
    if (k < 0 || k + 1 >= c.size() || c[k + 1] != u'(' || k + 2 >= c.size())
        return std::nullopt;
    const int m = int(c.indexOf(u')', k + 2));
    if (m < 0)
        return std::nullopt;
    return Link {c.mid(p + 1, k - p - 1).toString(), c.mid(k + 2, m - k - 2).toString(), m + 1};
}

std::optional<int> MarkdownToHTML::nextRun(QStringView c, QStringView marker, int from)
{
    if (from > c.size())
        return std::nullopt;
    const qsizetype at = c.indexOf(marker, from);
    if (at < 0)
        return std::nullopt;
    return int(at);
}

QString MarkdownToHTML::renderInline(QStringView c)
{
    QString out;
    int i = 0;
    while (i < c.size()) {
        const QChar ch = c[i];
        if (ch == u'`') {
            if (const auto close = nextRun(c, u"`", i + 1)) {
                out += u"<code>"_qs + escapeText(c.mid(i + 1, *close - i - 1)) + u"</code>"_qs;
                i = *close + 1;
                continue;
            }
        } else if (ch == u'!' && i + 1 < c.size() && c[i + 1] == u'[') {
            if (const auto link = parseLink(c, i + 1)) {
                out += u"<img src=\""_qs + escapeAttribute(link->url) + u"\" alt=\""_qs + escapeAttribute(link->text)
                    + u"\">"_qs;
                i = link->end;
                continue;
            }
        } else if (ch == u'[') {
            if (const auto link = parseLink(c, i)) {
                out += u"<a href=\""_qs + escapeAttribute(link->url) + u"\">"_qs + renderInline(link->text)
                    + u"</a>"_qs;
                i = link->end;
                continue;
            }
        } else if (ch == u'*' && i + 1 < c.size() && c[i + 1] == u'*') {
            if (const auto close = nextRun(c, u"**", i + 2)) {
                out += u"<strong>"_qs + renderInline(c.mid(i + 2, *close - i - 2)) + u"</strong>"_qs;
                i = *close + 2;
                continue;
            }
            out += u'*';
            i += 1;
            continue;
        } else if (ch == u'*') {
            if (const auto close = nextRun(c, u"*", i + 1)) {
                out += u"<em>"_qs + renderInline(c.mid(i + 1, *close - i - 1)) + u"</em>"_qs;
                i = *close + 1;
                continue;
            }
        }
        out += escapeText(c.mid(i, 1));
        ++i;
    }
    return out;
}

} // namespace tollvane
