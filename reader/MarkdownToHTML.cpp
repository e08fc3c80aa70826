#include "reader/MarkdownToHTML.h"
#include "markdown/CalloutBlock.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"

#include <QChar>
#include <algorithm>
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

// The run of fence characters (backticks, or tildes) a line starts with.
int leadingBackticks(QStringView t)
{
    const QChar mark = t.isEmpty() || t[0] != u'~' ? QChar(u'`') : QChar(u'~');
    int n = 0;
    while (n < t.size() && t[n] == mark)
        ++n;
    return n;
}

// Three backticks open a fence only when no backtick follows on the line: "```x``` more" is prose with code spans,
// and taking it as a fence would hide its text in the language and turn the rest of the note into code. Three
// tildes open one too, as every other Markdown reader takes them.
bool isFenceStart(QStringView t)
{
    const int n = leadingBackticks(t);
    return n >= 3 && (t[0] == u'~' || !t.mid(n).contains(u'`'));
}

// "Note#Section" as a reader says it: "Note › Section"; a link to a heading of the same note is the heading.
QString linkedNoteText(QStringView target)
{
    const QStringView t = trimmed(target);
    const qsizetype hash = t.indexOf(u'#');
    if (hash < 0)
        return t.toString();
    const QStringView note = trimmed(t.first(hash));
    const QStringView section = trimmed(t.mid(hash + 1));
    if (note.isEmpty())
        return section.toString();
    return section.isEmpty() ? note.toString() : note.toString() + u" \u203A "_qs + section.toString();
}

bool isLanguageChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+'
        || c == u'#' || c == u'.' || c == u'-';
}

// The class names a highlighter; only its plain characters go into the attribute, so no quote or angle bracket of
// a hostile note can leave it.
QString fenceLanguage(QStringView info)
{
    qsizetype end = 0;
    while (end < info.size() && !isHorizontalSpace(info[end]))
        ++end;
    QString language;
    for (QChar c : info.left(end))
        if (isLanguageChar(c))
            language += c;
    return language;
}

bool isRule(QStringView t)
{
    return t == u"---" || t == u"***" || t == u"___";
}

// Text is written a run at a time between the characters that need an entity: a note is mostly prose, and one
// append per character made the page several times slower than other Markdown readers.
void appendEscaped(QString& out, QStringView text, bool attribute)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > u'>' || (c != u'&' && c != u'<' && c != u'>' && !(attribute && c == u'"')))
            continue;
        out += text.mid(from, i - from);
        out += c == u'&' ? QStringView(u"&amp;")
            : c == u'<'  ? QStringView(u"&lt;")
            : c == u'>'  ? QStringView(u"&gt;")
                         : QStringView(u"&quot;");
        from = i + 1;
    }
    out += text.mid(from);
}

// Where a marker next stands at or after a position. A scan asks with ever later positions, so an answer holds until
// the scan passes it: a line of unclosed markers is searched once, not once for every marker on it.
class NextMarker {
public:
    NextMarker(QStringView text, QStringView marker)
        : m_text(text)
        , m_marker(marker)
    {
    }

    std::optional<int> from(int p)
    {
        if (m_asked < 0 || p < m_asked || (m_at >= 0 && p > m_at)) {
            m_asked = p;
            m_at = p > m_text.size() ? -1 : int(m_text.indexOf(m_marker, p));
        }
        if (m_at < 0)
            return std::nullopt;
        return m_at;
    }

private:
    QStringView m_text;
    QStringView m_marker;
    int m_asked = -1;
    int m_at = -1;
};

std::optional<MarkdownToHTML::Link> linkAt(QStringView c, int p, NextMarker& close, NextMarker& paren)
{
    if (p < 0 || p + 1 >= c.size() || c[p] != u'[')
        return std::nullopt;
    const auto k = close.from(p + 1);
    if (!k || *k + 1 >= c.size() || c[*k + 1] != u'(' || *k + 2 >= c.size())
        return std::nullopt;
    const auto m = paren.from(*k + 2);
    if (!m)
        return std::nullopt;
    return MarkdownToHTML::Link {c.mid(p + 1, *k - p - 1).toString(), c.mid(*k + 2, *m - *k - 2).toString(), *m + 1};
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A page may follow the web, mail and paths relative to itself, nothing else (no script, data or file URLs).
// Browsers drop tabs and line breaks anywhere in a URL and controls and spaces at its start, so the scheme is read
// the same way here: no spelling of "javascript:" gets past.
bool isSafeTarget(QStringView url)
{
    QString u;
    u.reserve(url.size());
    for (QChar c : url)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            u += c;
    QStringView v(u);
    while (!v.isEmpty() && v.front().unicode() <= 0x20)
        v = v.mid(1);
    if (v.isEmpty() || !isAsciiLetter(v[0]))
        return true;
    qsizetype n = 1;
    while (n < v.size()
        && (isAsciiLetter(v[n]) || (v[n] >= u'0' && v[n] <= u'9') || v[n] == u'+' || v[n] == u'-' || v[n] == u'.'))
        ++n;
    if (n >= v.size() || v[n] != u':')
        return true; // no scheme: a relative path
    const QStringView scheme = v.left(n);
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0
        || scheme.compare(u"mailto", Qt::CaseInsensitive) == 0;
}

bool opensInline(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'`' || u == u'!' || u == u'[' || u == u'*';
}

// One line's inline Markdown, appended to out as it is scanned (no string per character). Strong, emphasis and
// link text recurse into a scan of their own span only; their spans hold no marker of their own kind, so the depth
// stays small and every character is written a bounded number of times.
class InlineScan {
public:
    InlineScan(QStringView c, QString& out, const MarkdownToHTML::ImageSource* images = nullptr)
        : m_c(c)
        , m_out(out)
        , m_images(images)
        , m_backtick(c, u"`")
        , m_star(c, u"*")
        , m_stars(c, u"**")
        , m_close(c, u"]")
        , m_paren(c, u")")
        , m_closeLink(c, u"]]")
    {
    }

    void run()
    {
        const QStringView c = m_c;
        int i = 0;
        while (i < c.size()) {
            const QChar ch = c[i];
            if (ch == u'`') {
                if (const auto close = m_backtick.from(i + 1)) {
                    m_out += u"<code>";
                    appendEscaped(m_out, c.mid(i + 1, *close - i - 1), false);
                    m_out += u"</code>";
                    i = *close + 1;
                    continue;
                }
            } else if (ch == u'!' && m_images && c.mid(i + 1).startsWith(u"[[")) {
                if (const auto found = m_closeLink.from(i + 3); found && *found > i + 3) {
                    const int close = *found;
                    // "![[name|size]]": the name before the bar. A picture shows; a note or a file is named.
                    const QStringView name = trimmed(c.mid(i + 3, close - i - 3).split(u'|').front());
                    const QString extension = NoteBlockParser::pathExtension(name.split(u'#').front());
                    if (NoteBlockParser::imageExtensions().contains(extension)) {
                        embedImage(name, name, name);
                    } else if (extension.isEmpty()) {
                        m_out += u"<span class=\"embed\">Embedded note: ";
                        appendEscaped(m_out, linkedNoteText(name), false);
                        m_out += u"</span>";
                    } else {
                        m_out += u"<span class=\"attachment\">Attachment: ";
                        appendEscaped(m_out, name, false);
                        m_out += u"</span>";
                    }
                    i = close + 2;
                    continue;
                }
            } else if (ch == u'[' && m_images && c.mid(i + 1).startsWith(u'[')) {
                // A link to another note: its alias, else its target, as text (the page stands alone).
                if (const auto found = m_closeLink.from(i + 2); found && *found > i + 2) {
                    const int close = *found;
                    const QStringView inner = c.mid(i + 2, close - i - 2);
                    const qsizetype bar = inner.indexOf(u'|');
                    m_out += u"<span class=\"wikilink\">";
                    appendEscaped(m_out, bar >= 0 ? trimmed(inner.mid(bar + 1)).toString() : linkedNoteText(inner), false);
                    m_out += u"</span>";
                    i = close + 2;
                    continue;
                }
            } else if (ch == u'!' && i + 1 < c.size() && c[i + 1] == u'[') {
                if (const auto link = linkAt(c, i + 1, m_close, m_paren)) {
                    if (m_images) {
                        embedImage(link->url, link->text, link->url);
                    } else if (isSafeTarget(link->url)) {
                        m_out += u"<img src=\"";
                        appendEscaped(m_out, link->url, true);
                        m_out += u"\" alt=\"";
                        appendEscaped(m_out, link->text, true);
                        m_out += u"\">";
                    } else {
                        appendEscaped(m_out, c.mid(i, link->end - i), false);
                    }
                    i = link->end;
                    continue;
                }
            } else if (ch == u'[') {
                if (const auto link = linkAt(c, i, m_close, m_paren)) {
                    if (isSafeTarget(link->url)) {
                        m_out += u"<a href=\"";
                        appendEscaped(m_out, link->url, true);
                        m_out += u"\">";
                        InlineScan(link->text, m_out, m_images).run();
                        m_out += u"</a>";
                    } else {
                        // Written as typed, so the page shows the target instead of hiding a link that runs code.
                        appendEscaped(m_out, c.mid(i, link->end - i), false);
                    }
                    i = link->end;
                    continue;
                }
            } else if (ch == u'*' && i + 1 < c.size() && c[i + 1] == u'*') {
                if (const auto close = m_stars.from(i + 2)) {
                    m_out += u"<strong>";
                    InlineScan(c.mid(i + 2, *close - i - 2), m_out, m_images).run();
                    m_out += u"</strong>";
                    i = *close + 2;
                    continue;
                }
                m_out += u'*';
                i += 1;
                continue;
            } else if (ch == u'*') {
                if (const auto close = m_star.from(i + 1)) {
                    m_out += u"<em>";
                    InlineScan(c.mid(i + 1, *close - i - 1), m_out, m_images).run();
                    m_out += u"</em>";
                    i = *close + 1;
                    continue;
                }
            }
            // This character and the plain ones after it, up to the next that may open inline syntax.
            int end = i + 1;
            while (end < c.size() && !opensInline(c[end]))
                ++end;
            appendEscaped(m_out, c.mid(i, end - i), false);
            i = end;
        }
    }

private:
    // An image of a self-contained page: written from the source's data, a web image as a link, anything else as
    // its name in text.
    void embedImage(QStringView target, QStringView alt, QStringView name)
    {
        const QString trimmedTarget = trimmed(target).toString();
        if (auto src = (*m_images)(trimmedTarget)) {
            m_out += u"<img src=\"";
            appendEscaped(m_out, *src, true);
            m_out += u"\" alt=\"";
            appendEscaped(m_out, alt, true);
            m_out += u"\">";
            return;
        }
        const bool web = trimmedTarget.startsWith(u"http://", Qt::CaseInsensitive)
            || trimmedTarget.startsWith(u"https://", Qt::CaseInsensitive);
        if (web && isSafeTarget(trimmedTarget)) {
            m_out += u"<a href=\"";
            appendEscaped(m_out, trimmedTarget, true);
            m_out += u"\">";
            appendEscaped(m_out, alt.isEmpty() ? QStringView(trimmedTarget) : alt, false);
            m_out += u"</a>";
            return;
        }
        m_out += u"Image: ";
        appendEscaped(m_out, name, false);
    }

    QStringView m_c;
    QString& m_out;
    const MarkdownToHTML::ImageSource* m_images = nullptr;
    NextMarker m_backtick;
    NextMarker m_star;
    NextMarker m_stars;
    NextMarker m_close;
    NextMarker m_paren;
    NextMarker m_closeLink; // the "]]" of a link to a note or an embed
};

QString renderTable(const QList<QList<QString>>& rows, const MarkdownToHTML::ImageSource* images)
{
    QString out = u"<table><thead><tr>"_qs;
    if (!rows.isEmpty())
        for (const QString& cell : rows.first()) {
            out += u"<th>";
            InlineScan(cell, out, images).run();
            out += u"</th>";
        }
    out += u"</tr></thead><tbody>"_qs;
    for (int r = 1; r < rows.size(); ++r) {
        out += u"<tr>"_qs;
        for (const QString& cell : rows[r]) {
            out += u"<td>";
            InlineScan(cell, out, images).run();
            out += u"</td>";
        }
        out += u"</tr>"_qs;
    }
    out += u"</tbody></table>"_qs;
    return out;
}

struct Renderer {
    QList<QStringView> lines;
    const MarkdownToHTML::ImageSource* images = nullptr;
    // The shared fence tracking's state before each line, which knows list items the page reads as text.
    std::vector<MarkdownText::FenceTrack> tracks;

    void trackFences()
    {
        tracks.reserve(size_t(lines.size()));
        MarkdownText::FenceTrack track;
        for (QStringView line : lines) {
            tracks.push_back(track);
            track.step(line, true);
        }
    }

    enum class FenceAt { note, item, none };
    // What a line the page's own rule takes for a fence outside its lists is: the note's fence, or, inside a list
    // item the page reads as text ("+ item", "1) item", a bare marker), that item's fence or more of its text.
    FenceAt fenceAt(int i) const
    {
        MarkdownText::FenceTrack next = tracks[size_t(i)];
        const auto kind = next.step(lines[i], true);
        if (next.depth == 0 && next.fenceDepth == 0)
            return FenceAt::note;
        return kind == MarkdownText::FenceTrack::Line::opening && next.fenceDepth > 0 ? FenceAt::item : FenceAt::none;
    }

    bool opensFence(int i) const { return isFenceStart(trimmed(lines[i])) && fenceAt(i) != FenceAt::none; }

    bool isTableStart(int i) const
    {
        return trimmed(lines[i]).startsWith(u'|') && i + 1 < lines.size()
            && MarkdownToHTML::isTableSeparator(lines[i + 1]);
    }

    static bool closesFence(QStringView opener, QStringView line)
    {
        const QStringView c = trimmed(line);
        bool closing = c.size() >= leadingBackticks(opener);
        for (QChar ch : c)
            closing = closing && ch == opener[0];
        return closing;
    }

    QString fence(int& i) const
    {
        const QStringView t = trimmed(lines[i]);
        ++i;
        QStringList code;
        while (i < lines.size()) {
            if (closesFence(t, lines[i])) {
                ++i;
                break;
            }
            code.push_back(lines[i].toString());
            ++i;
        }
        return fenceHTML(t, code);
    }

    static int leadingSpaces(QStringView line)
    {
        int n = 0;
        while (n < line.size() && line[n] == u' ')
            ++n;
        return n;
    }

    // A fence in a list item, its opening line read: its lines, less the item's indentation and the fence's own,
    // up to its closing line or where its item ends (as `track` reads the list: the line that ends it is left to
    // the list).
    QString itemFence(QStringView opener, int fenceIndent, MarkdownText::FenceTrack& track, int& i) const
    {
        QStringList code;
        bool closed = false;
        const int strip = track.fenceColumn() + fenceIndent;
        while (i < lines.size()) {
            MarkdownText::FenceTrack next = track;
            const auto kind = next.step(lines[i], true);
            if (kind != MarkdownText::FenceTrack::Line::code && kind != MarkdownText::FenceTrack::Line::closing)
                break;
            track = next;
            const QStringView line = lines[i++];
            if (kind == MarkdownText::FenceTrack::Line::closing) {
                closed = true;
                break;
            }
            code.push_back(line.mid(std::min(leadingSpaces(line), strip)).toString());
        }
        // Blank lines before the line that ended the item are between blocks, not code.
        while (!closed && !code.isEmpty() && code.back().isEmpty())
            code.pop_back();
        return fenceHTML(opener, code);
    }

    // A line of a list item below its first, neither an item nor a fence: a heading, a rule or a quote, else more of
    // the item's text.
    QString itemLine(QStringView t, bool continuesText) const
    {
        QString out;
        if (const auto level = MarkdownToHTML::headingLevel(t)) {
            const QString k = QString::number(*level);
            out += u"<h"_qs + k + u'>';
            InlineScan(trimmed(t.mid(*level)), out, images).run();
            out += u"</h"_qs + k + u'>';
        } else if (isRule(t)) {
            out += u"<hr>"_qs;
        } else if (t.startsWith(u'>')) {
            out += u"<blockquote>"_qs;
            InlineScan(trimmed(t.mid(1)), out, images).run();
            out += u"</blockquote>"_qs;
        } else {
            out += continuesText ? u"<br>"_qs : u"<p>"_qs;
            InlineScan(t, out, images).run();
            if (!continuesText)
                out += u"</p>"_qs;
        }
        return out;
    }

    static QString fenceHTML(QStringView opener, const QStringList& code)
    {
        const QStringView info = trimmed(opener.mid(leadingBackticks(opener)));
        const QString language = fenceLanguage(info);
        // Whatever of the info line the class does not carry stays readable above the code.
        QString out;
        if (info != language)
            out += u"<p>"_qs + MarkdownToHTML::escapeText(info) + u"</p>"_qs;
        out += u"<pre><code"_qs;
        if (!language.isEmpty())
            out += u" class=\"language-"_qs + language + u'"';
        out += u'>' + MarkdownToHTML::escapeText(code.join(u'\n')) + u"</code></pre>"_qs;
        return out;
    }

    // `blocks` holds, per item, the code blocks it holds after its text.
    std::pair<QString, int> renderList(const std::vector<MarkdownToHTML::ListItem>& items,
        const std::vector<QString>& blocks, int index, int depth) const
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
            InlineScan(item.text, out, images).run();
            out += blocks[size_t(i)];
            ++i;
            if (i < int(items.size()) && items[size_t(i)].depth > depth) {
                auto [nested, next] = renderList(items, blocks, i, depth + 1);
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
        // The page is about as long as the note, and a little more for its tags.
        if (!lines.isEmpty())
            out.reserve((lines.back().data() + lines.back().size() - lines.front().data()) * 9 / 8 + 64);
        int i = 0;
        while (i < lines.size()) {
            const QStringView t = trimmed(lines[i]);
            if (t.isEmpty()) {
                ++i;
            } else if (opensFence(i)) {
                if (fenceAt(i) == FenceAt::note) {
                    out += fence(i);
                } else {
                    MarkdownText::FenceTrack track = tracks[size_t(i)];
                    track.step(lines[i], true);
                    const int fenceIndent = std::max(0, leadingSpaces(lines[i]) - track.fenceColumn());
                    ++i;
                    out += itemFence(t, fenceIndent, track, i);
                }
            } else if (const auto level = MarkdownToHTML::headingLevel(t)) {
                const QString k = QString::number(*level);
                QStringView rest = t;
                while (rest.startsWith(u'#'))
                    rest = rest.mid(1);
                out += u"<h"_qs + k + u'>';
                InlineScan(trimmed(rest), out, images).run();
                out += u"</h"_qs + k + u'>';
                ++i;
            } else if (isRule(t)) {
                out += u"<hr>"_qs;
                ++i;
            } else if (isTableStart(i)) {
                QList<QList<QString>> rows {MarkdownToHTML::tableCells(lines[i])};
                i += 2;
                while (i < lines.size() && trimmed(lines[i]).startsWith(u'|'))
                    rows.push_back(MarkdownToHTML::tableCells(lines[i++]));
                out += renderTable(rows, images);
            } else if (t.startsWith(u'>')) {
                // On a page a callout keeps its kind and its title; the copied flavour stays a plain quote.
                const auto callout = images ? CalloutBlock::parse(t) : std::nullopt;
                bool first = true;
                if (callout) {
                    const QString kind = CalloutBlock::rawValue(callout->type).toString().toLower();
                    out += u"<blockquote class=\"callout callout-"_qs + MarkdownToHTML::escapeAttribute(kind)
                        + u"\"><p class=\"callout-title\">"_qs;
                    const QString title = callout->title.trimmed();
                    InlineScan(title.isEmpty() ? kind.left(1).toUpper() + kind.mid(1) : title, out, images).run();
                    out += u"</p>"_qs;
                    ++i;
                }
                out += callout ? u"<p>"_qs : u"<blockquote>"_qs;
                bool any = false;
                for (; i < lines.size() && trimmed(lines[i]).startsWith(u'>'); first = false, ++i) {
                    QStringView q = trimmed(lines[i]).mid(1);
                    if (q.startsWith(u' '))
                        q = q.mid(1);
                    if (!first && any)
                        out += u"<br>";
                    InlineScan(q, out, images).run();
                    any = true;
                }
                out += callout ? u"</p></blockquote>"_qs : u"</blockquote>"_qs;
            } else if (MarkdownToHTML::listItem(lines[i])) {
                // The list's lines as the shared fence tracking reads them: a line indented into an item, or lazily
                // continuing its text, is the item's, and so is a fence there, after blank lines too.
                std::vector<MarkdownToHTML::ListItem> items;
                std::vector<QString> blocks;
                MarkdownText::FenceTrack track;
                bool continuesText = false; // the last line was the last item's text
                while (i < lines.size()) {
                    const QStringView line = lines[i];
                    MarkdownText::FenceTrack next = track;
                    int itemText = -1;
                    const auto kind = next.step(line, true, &itemText);
                    const QStringView t = trimmed(line);
                    if (auto item = MarkdownToHTML::listItem(line)) {
                        track = next;
                        ++i;
                        QString block;
                        // A task's text is a paragraph after its box: backticks there are text.
                        if (kind == MarkdownText::FenceTrack::Line::opening && itemText >= 0 && !item->checkbox) {
                            block = itemFence(trimmed(line.mid(itemText)), 0, track, i);
                            item->text.clear();
                        }
                        continuesText = block.isEmpty() && !item->text.isEmpty();
                        items.push_back(std::move(*item));
                        blocks.push_back(std::move(block));
                        continue;
                    }
                    if (kind == MarkdownText::FenceTrack::Line::opening && next.fenceDepth > 0) {
                        const int fenceIndent = itemText >= 0 ? 0 : leadingSpaces(line) - next.fenceColumn();
                        track = next;
                        ++i;
                        blocks.back() += itemFence(
                            itemText >= 0 ? trimmed(line.mid(itemText)) : t, std::max(0, fenceIndent), track, i);
                        continuesText = false;
                        continue;
                    }
                    if (t.isEmpty()) {
                        // Blank lines stay in the list only before more of an item that is not an item of its own.
                        MarkdownText::FenceTrack probe = next;
                        int j = i + 1;
                        while (j < lines.size() && trimmed(lines[j]).isEmpty())
                            probe.step(lines[j++], true);
                        if (j >= lines.size() || MarkdownToHTML::listItem(lines[j]))
                            break;
                        probe.step(lines[j], true);
                        if (probe.depth == 0)
                            break;
                        for (; i < j; ++i)
                            track.step(lines[i], true);
                        continuesText = false;
                        continue;
                    }
                    if (next.depth == 0)
                        break;
                    track = next;
                    ++i;
                    blocks.back() += itemLine(t, continuesText);
                    continuesText
                        = continuesText && !MarkdownToHTML::headingLevel(t) && !isRule(t) && !t.startsWith(u'>');
                }
                int next = 0;
                while (next < int(items.size())) {
                    auto [html, after] = renderList(items, blocks, next, items[size_t(next)].depth);
                    out += html;
                    next = after;
                }
            } else {
                out += u"<p>";
                for (const int first = i; i < lines.size(); ++i) {
                    const QStringView p = trimmed(lines[i]);
                    if (p.isEmpty())
                        break;
                    if (i > first
                        && (opensFence(i) || MarkdownToHTML::headingLevel(p) || isRule(p) || p.startsWith(u'>')
                            || MarkdownToHTML::listItem(lines[i]) || isTableStart(i)))
                        break;
                    if (i > first)
                        out += u"<br>";
                    InlineScan(p, out, images).run();
                }
                out += u"</p>";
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
    appendEscaped(out, text, false);
    return out;
}

QString MarkdownToHTML::escapeAttribute(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text, true);
    return out;
}

namespace {

// The note's lines, each without the carriage return of a CRLF line end.
QList<QStringView> renderedLines(const QString& markdown)
{
    QList<QStringView> lines = QStringView(markdown).split(u'\n');
    for (QStringView& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

} // namespace

QString MarkdownToHTML::render(const QString& markdown)
{
    Renderer r;
    r.lines = renderedLines(markdown);
    r.trackFences();
    return r.render();
}

QString MarkdownToHTML::render(const QString& markdown, const ImageSource& images)
{
    Renderer r;
    r.lines = renderedLines(markdown);
    r.trackFences();
    if (images)
        r.images = &images;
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
    return tollvane::renderTable(rows, nullptr);
}

std::optional<MarkdownToHTML::Link> MarkdownToHTML::parseLink(QStringView c, int p)
{
    NextMarker close(c, u"]");
    NextMarker paren(c, u")");
    return linkAt(c, p, close, paren);
}

std::optional<int> MarkdownToHTML::nextRun(QStringView c, QStringView marker, int from)
{
    return NextMarker(c, marker).from(from);
}

QString MarkdownToHTML::renderInline(QStringView c)
{
    QString out;
    out.reserve(c.size() + c.size() / 8);
    InlineScan(c, out).run();
    return out;
}

} // namespace tollvane
