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
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || (u >= 0x80 && c.category() == QChar::Separator_Space);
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

// Where the spaces and tabs from `unit` on end, in units and in columns (a tab runs to the next multiple of four).
struct Indent {
    int unit = 0;
    int column = 0;
};

Indent indentFrom(QStringView line, int unit, int column)
{
    for (; unit < line.size(); ++unit) {
        if (line[unit] == u' ')
            ++column;
        else if (line[unit] == u'\t')
            column += 4 - column % 4;
        else
            break;
    }
    return {unit, column};
}

// A list line's marker as the page reads it, at the start of `rest`: "- " or "* ", a task's "- [ ] " or "- [x] ",
// or numerals and ". ". ("+ " and "1) " are text.)
struct PageMarker {
    bool ordered = false;
    QChar mark; // "-", "*", or "." for a numbered item
    int end = 0; // the unit after the bullet or the number's "."
    int box = -1; // a task's: 0 open, 1 done
    bool mayInterrupt = false; // whether it may end a paragraph: text after it, and a number that is 1
};

std::optional<PageMarker> pageMarker(QStringView rest)
{
    PageMarker m;
    if (rest.startsWith(u"- ") || rest.startsWith(u"* ")) {
        m.mark = rest[0];
        m.end = 1;
        if (rest.startsWith(u"- [ ] "))
            m.box = 0;
        else if (rest.startsWith(u"- [x] ") || rest.startsWith(u"- [X] "))
            m.box = 1;
        m.mayInterrupt = !trimmed(rest.mid(1)).isEmpty();
        return m;
    }
    int n = 0;
    while (n < rest.size() && rest[n].isNumber())
        ++n;
    if (n == 0 || n + 1 >= rest.size() || rest[n] != u'.' || rest[n + 1] != u' ')
        return std::nullopt;
    m.ordered = true;
    m.mark = u'.';
    m.end = n + 1;
    m.mayInterrupt = rest.first(n) == u"1" && !trimmed(rest.mid(n + 1)).isEmpty();
    return m;
}

bool isIndent(QChar c)
{
    return c == u' ' || c == u'\t';
}

// "- - -" or "* * *": the bullet the editor draws with the rest as its text, not items nested on one line.
bool isSpacedMarks(QStringView t)
{
    if (t.isEmpty() || (t[0] != u'-' && t[0] != u'*'))
        return false;
    int marks = 0;
    for (QChar c : t) {
        if (c == t[0])
            ++marks;
        else if (!isIndent(c))
            return false;
    }
    return marks >= 3;
}

void appendHeading(QString& out, int level, QStringView t, const MarkdownToHTML::ImageSource* images)
{
    QStringView rest = t;
    while (rest.startsWith(u'#'))
        rest = rest.mid(1);
    const char16_t k = char16_t(u'0' + level);
    out += u"<h"_qs + QChar(k) + u'>';
    InlineScan(trimmed(rest), out, images).run();
    out += u"</h"_qs + QChar(k) + u'>';
}

QString fenceHTML(QStringView opener, const QString& code)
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
    out += u'>' + MarkdownToHTML::escapeText(code) + u"</code></pre>"_qs;
    return out;
}

// A list as CommonMark reads its lines, with the page's own markers: an item holds the lines indented to its text
// (a tab and four spaces alike), blank lines, and the lazy lines that continue its paragraph; an item there is a
// nested list, a fence, heading, rule or quote there are its blocks. An item's paragraph keeps its lines joined by a
// soft break, and the paragraphs of a list whose items or blocks a blank line parts (a loose list) stand in "<p>".
// The list is written as it is read; where "<p>" would go is kept aside and written once the list is known loose.
class ListReader {
public:
    ListReader(const QList<QStringView>& lines, const MarkdownToHTML::ImageSource* images)
        : m_lines(lines)
        , m_images(images)
    {
    }

    // The list that starts at line `i`, appended to `out`; `i` moves to the first line after it.
    void read(int& i, QString& out)
    {
        m_out = &out;
        const qsizetype start = out.size();
        m_open.assign(1, Container {});
        m_loose.clear();
        m_paragraphEdges.clear();
        m_leaf = Leaf::none;
        m_blankBefore = false;
        m_emptyItem = false;
        while (i < m_lines.size() && take(m_lines[i]))
            ++i;
        closeItemsFrom(0);
        closeList(m_open.back());
        writeParagraphEdges(start);
    }

private:
    // Items nested deeper than the shared fence tracking follows are text of the deepest.
    static constexpr int maxDepth = MarkdownText::FenceTrack::maxDepth;

    // The place outside every item, or an open item.
    struct Container {
        int column = 0; // where the item's text starts
        int list = -1; // the list the item is in
        bool holdsBlock = false;
        int childList = -1; // the list open in it, which an item of its kind continues
        bool childOrdered = false;
        QChar childMark;
    };
    enum class Leaf { none, paragraph, fence, quote };
    // Where a paragraph of a list's item starts or ends, for its "<p>" or "</p>".
    struct ParagraphEdge {
        qsizetype at;
        int list;
        bool start;
    };

    int depth() const { return int(m_open.size()) - 1; }

    void closeLeaf()
    {
        QString& out = *m_out;
        switch (m_leaf) {
        case Leaf::none:
            return;
        case Leaf::paragraph:
            m_paragraphEdges.push_back({out.size(), m_paragraphList, false});
            break;
        case Leaf::quote:
            out += u"</blockquote>";
            break;
        case Leaf::fence:
            out += u"</code></pre>";
            break;
        }
        m_leaf = Leaf::none;
    }

    void closeList(Container& c)
    {
        if (c.childList < 0)
            return;
        *m_out += c.childOrdered ? u"</ol>" : u"</ul>";
        c.childList = -1;
    }

    void closeItemsFrom(int count)
    {
        while (depth() > count) {
            closeLeaf();
            closeList(m_open.back());
            *m_out += u"</li>";
            m_open.pop_back();
        }
        m_emptyItem = false;
    }

    // A block other than an item in the innermost open item: it ends the list open there, and after a blank line
    // in an item that holds a block already it makes the item's list loose.
    void startBlock(Leaf leaf)
    {
        closeLeaf();
        Container& c = m_open.back();
        closeList(c);
        if (m_blankBefore && c.holdsBlock && c.list >= 0)
            m_loose[size_t(c.list)] = true;
        c.holdsBlock = true;
        m_blankBefore = false;
        m_leaf = leaf;
    }

    void text(QStringView t)
    {
        if (m_leaf == Leaf::paragraph) {
            *m_out += u'\n';
        } else {
            startBlock(Leaf::paragraph);
            m_paragraphList = m_open.back().list;
            m_paragraphEdges.push_back({m_out->size(), m_paragraphList, true});
        }
        InlineScan(t, *m_out, m_images).run();
    }

    void writeBox(int box) { *m_out += box ? u"<input type=\"checkbox\" checked>" : u"<input type=\"checkbox\">"; }

    // A line of an open fence: what lies past the item's text and the fence's own indentation. Blank lines wait
    // for the next line of code, so those before the line that ends an unclosed fence's item stay out of it.
    void codeLine(QStringView line)
    {
        const int strip = m_fenceColumn + m_fenceIndent;
        int unit = 0;
        int column = 0;
        for (; unit < line.size() && column < strip && isIndent(line[unit]); ++unit)
            column = line[unit] == u'\t' ? column + 4 - column % 4 : column + 1;
        QString& out = *m_out;
        for (; m_blankCode > 0; --m_blankCode)
            if (m_codeLines++ > 0)
                out += u'\n';
        if (m_codeLines++ > 0)
            out += u'\n';
        for (int pad = column - strip; pad > 0; --pad)
            out += u' ';
        appendEscaped(out, line.mid(unit), false);
    }

    // Whether a line less indented than the open items ends them instead of continuing their paragraph lazily.
    bool startsBlock(QStringView rest, int indent) const
    {
        if (indent >= 4)
            return false;
        const QStringView t = trimmed(rest);
        return isFenceStart(t) || MarkdownToHTML::headingLevel(t) || isRule(t) || t.startsWith(u'>')
            || pageMarker(rest);
    }

    // One line of the list, or false where the list ended before it.
    bool take(QStringView line)
    {
        const Indent lead = indentFrom(line, 0, 0);
        const bool blank = trimmed(line).isEmpty();
        if (m_leaf == Leaf::fence) {
            if (blank) {
                ++m_blankCode;
                return true;
            }
            if (lead.column >= m_fenceColumn) {
                const QStringView rest = trimmed(line.mid(lead.unit));
                if (lead.column - m_fenceColumn <= 3 && rest.size() >= m_fenceRun
                    && leadingBackticks(rest) == rest.size() && rest[0] == m_fenceMark) {
                    // A closed fence keeps its last blank lines.
                    for (; m_blankCode > 0; --m_blankCode)
                        if (m_codeLines++ > 0)
                            *m_out += u'\n';
                    closeLeaf();
                } else {
                    codeLine(line);
                }
                return true;
            }
            closeLeaf(); // the fence's item ends here, and the fence with it
        }
        if (blank) {
            closeLeaf();
            if (m_emptyItem)
                closeItemsFrom(depth() - 1); // an item begins with one blank line at most
            m_blankBefore = true;
            return true;
        }

        // The open items this line is indented into; a less indented line continues the innermost paragraph
        // lazily unless it starts a block of its own, and ends the other items otherwise.
        int within = 0;
        while (within < depth() && m_open[size_t(within) + 1].column <= lead.column)
            ++within;
        if (within < depth()) {
            const int base = m_open[size_t(within)].column;
            if (m_leaf == Leaf::paragraph && !startsBlock(line.mid(lead.unit), lead.column - base)) {
                *m_out += u'\n';
                InlineScan(trimmed(line), *m_out, m_images).run();
                return true;
            }
            closeItemsFrom(within);
        }
        if (depth() == 0 && !pageMarker(line.mid(lead.unit)))
            return false;
        m_emptyItem = false;
        readBlocks(line, lead, isSpacedMarks(trimmed(line)));
        return true;
    }

    // The blocks a line starts in the innermost open item (or, outside every item, the list's next item), from
    // `at` on: an item's line goes on with what follows its marker.
    void readBlocks(QStringView line, Indent at, bool spacedMarks)
    {
        for (;;) {
            const QStringView rest = line.mid(at.unit);
            const QStringView t = trimmed(rest);
            const int indent = at.column - m_open.back().column;
            if (depth() > 0) {
                if (indent >= 4) {
                    text(t);
                    return;
                }
                if (isFenceStart(t)) {
                    startBlock(Leaf::fence);
                    const QStringView info = trimmed(t.mid(leadingBackticks(t)));
                    const QString language = fenceLanguage(info);
                    // Whatever of the info line the class does not carry stays readable above the code.
                    if (info != language)
                        *m_out += u"<p>"_qs + MarkdownToHTML::escapeText(info) + u"</p>"_qs;
                    *m_out += language.isEmpty() ? u"<pre><code>"_qs
                                                 : u"<pre><code class=\"language-"_qs + language + u"\">"_qs;
                    m_fenceMark = t[0];
                    m_fenceRun = leadingBackticks(t);
                    m_fenceColumn = m_open.back().column;
                    m_fenceIndent = indent;
                    m_codeLines = 0;
                    m_blankCode = 0;
                    return;
                }
                if (const auto level = MarkdownToHTML::headingLevel(t)) {
                    startBlock(Leaf::none);
                    appendHeading(*m_out, *level, t, m_images);
                    return;
                }
                if (isRule(t)) {
                    startBlock(Leaf::none);
                    *m_out += u"<hr>";
                    return;
                }
                if (t.startsWith(u'>')) {
                    if (m_leaf == Leaf::quote) {
                        *m_out += u"<br>";
                    } else {
                        startBlock(Leaf::quote);
                        *m_out += u"<blockquote>";
                    }
                    QStringView q = t.mid(1);
                    if (q.startsWith(u' '))
                        q = q.mid(1);
                    InlineScan(q, *m_out, m_images).run();
                    return;
                }
            }
            const auto marker = pageMarker(rest);
            if (!marker || (m_leaf == Leaf::paragraph && !marker->mayInterrupt) || depth() >= maxDepth) {
                text(t);
                return;
            }
            openItem(*marker);
            const Indent after = indentFrom(line, at.unit + marker->end, at.column + marker->end);
            const QStringView content = line.mid(after.unit);
            const bool empty = trimmed(content).isEmpty();
            const bool indentedCode = !empty && after.column - (at.column + marker->end) >= 5;
            m_open.back().column = empty || indentedCode ? at.column + marker->end + 1 : after.column;
            if (empty) {
                m_emptyItem = true;
                return;
            }
            if (marker->box >= 0) {
                // A task's text is a paragraph after its box: backticks there are text.
                const QStringView boxed = trimmed(line.mid(after.unit + 4));
                if (boxed.isEmpty()) {
                    writeBox(marker->box);
                    return;
                }
                startBlock(Leaf::paragraph);
                m_paragraphList = m_open.back().list;
                m_paragraphEdges.push_back({m_out->size(), m_paragraphList, true});
                writeBox(marker->box);
                InlineScan(boxed, *m_out, m_images).run();
                return;
            }
            if (indentedCode || spacedMarks) {
                text(trimmed(content));
                return;
            }
            at = after;
        }
    }

    // An item in the innermost open item, or outside every item: in the list open there when it takes this marker,
    // else in a new list.
    void openItem(const PageMarker& marker)
    {
        closeLeaf();
        Container& c = m_open.back();
        if (c.childList >= 0 && c.childOrdered == marker.ordered && c.childMark == marker.mark) {
            if (m_blankBefore)
                m_loose[size_t(c.childList)] = true; // items parted by a blank line
        } else {
            closeList(c);
            if (m_blankBefore && c.holdsBlock && c.list >= 0)
                m_loose[size_t(c.list)] = true;
            c.holdsBlock = true;
            c.childList = int(m_loose.size());
            c.childOrdered = marker.ordered;
            c.childMark = marker.mark;
            m_loose.push_back(false);
            *m_out += marker.ordered ? u"<ol>" : u"<ul>";
        }
        m_blankBefore = false;
        *m_out += u"<li>";
        Container item;
        item.list = c.childList;
        m_open.push_back(item);
    }

    // The "<p>" and "</p>" of the paragraphs of loose lists, into what the list wrote from `start` on.
    void writeParagraphEdges(qsizetype start)
    {
        QString& out = *m_out;
        if (std::none_of(m_loose.begin(), m_loose.end(), [](bool loose) { return loose; }))
            return;
        const QString written = out.mid(start);
        out.truncate(start);
        qsizetype from = start;
        for (const ParagraphEdge& edge : m_paragraphEdges) {
            if (!m_loose[size_t(edge.list)])
                continue;
            out += QStringView(written).mid(from - start, edge.at - from);
            out += edge.start ? u"<p>" : u"</p>";
            from = edge.at;
        }
        out += QStringView(written).mid(from - start);
    }

    const QList<QStringView>& m_lines;
    const MarkdownToHTML::ImageSource* m_images;
    QString* m_out = nullptr;
    std::vector<Container> m_open; // the place outside every item, then the open items, outermost first
    std::vector<bool> m_loose; // per list the list holds, whether it is loose
    std::vector<ParagraphEdge> m_paragraphEdges;
    Leaf m_leaf = Leaf::none; // the open block of the innermost open item
    int m_paragraphList = -1; // the list of the open paragraph's item
    bool m_blankBefore = false; // a blank line since the last block
    bool m_emptyItem = false; // the innermost item holds only its marker's line
    QChar m_fenceMark;
    int m_fenceRun = 0;
    int m_fenceColumn = 0; // where the open fence's item's text starts
    int m_fenceIndent = 0; // the fence's own indentation past it
    int m_codeLines = 0; // of the open fence, written
    int m_blankCode = 0; // of the open fence, waiting for a line of code after them
};

struct Renderer {
    QList<QStringView> lines;
    const MarkdownToHTML::ImageSource* images = nullptr;

    // The shared fence tracking, run from the last line that ends every list item it knows, as far as a line the
    // page's own rule takes for a fence asks: under a list item the page reads as text ("+ item", "1) item", a
    // bare marker) such a fence is the item's. Each line is stepped once at most.
    int safeLine = 0;
    int trackStart = 0;
    int trackLine = 0;
    MarkdownText::FenceTrack track;

    MarkdownText::FenceTrack trackBefore(int i)
    {
        if (trackStart != safeLine || trackLine > i) {
            track = {};
            trackStart = trackLine = safeLine;
        }
        for (; trackLine < i; ++trackLine)
            track.step(lines[trackLine], true);
        return track;
    }

    // A line at the margin where every item of the shared fence tracking ends: a heading, a rule or a quote, or
    // text after a blank line that no item marker starts.
    void noteBlockStart(int i)
    {
        const QStringView line = lines[i];
        if (line.isEmpty() || isHorizontalSpace(line[0]))
            return;
        const QStringView t = trimmed(line);
        // No item marker of any reader ("-", "+", "*", numerals) starts the text.
        const bool plain = t[0] != u'-' && t[0] != u'+' && t[0] != u'*' && !t[0].isNumber() && !isFenceStart(t);
        if (MarkdownToHTML::headingLevel(t) || isRule(t) || t.startsWith(u'>')
            || (plain && i > 0 && trimmed(lines[i - 1]).isEmpty()))
            safeLine = std::max(safeLine, i);
    }

    enum class FenceAt { note, item, none };
    // What a line the page's own rule takes for a fence outside its lists is: the note's fence, or, inside a list
    // item the page reads as text, that item's fence or more of its text.
    FenceAt fenceAt(int i)
    {
        MarkdownText::FenceTrack next = trackBefore(i);
        const auto kind = next.step(lines[i], true);
        if (next.depth == 0 && next.fenceDepth == 0)
            return FenceAt::note;
        return kind == MarkdownText::FenceTrack::Line::opening && next.fenceDepth > 0 ? FenceAt::item : FenceAt::none;
    }

    bool opensFence(int i) { return isFenceStart(trimmed(lines[i])) && fenceAt(i) != FenceAt::none; }

    bool isTableStart(int i) const
    {
        return trimmed(lines[i]).startsWith(u'|') && i + 1 < lines.size()
            && MarkdownToHTML::isTableSeparator(lines[i + 1]);
    }

    // A list line that may end a paragraph, as CommonMark has it: "- " with text, or "1. " with text, indented
    // less than four columns. "2. " continues the paragraph, as every other reader of the note takes it.
    bool interruptsParagraph(QStringView line) const
    {
        const Indent lead = indentFrom(line, 0, 0);
        const auto marker = pageMarker(line.mid(lead.unit));
        return marker && marker->mayInterrupt && lead.column < 4;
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
        QString code;
        for (bool first = true; i < lines.size(); first = false) {
            if (closesFence(t, lines[i])) {
                ++i;
                break;
            }
            if (!first)
                code += u'\n';
            code += lines[i++];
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

    // A fence in a list item the page reads as text, its opening line read: its lines, less the item's indentation
    // and the fence's own, up to its closing line or where its item ends (as `track` reads the list: the line that
    // ends it is left to the page).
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
        return fenceHTML(opener, code.join(u'\n'));
    }

    QString render()
    {
        QString out;
        // The page is about as long as the note, and a little more for its tags.
        if (!lines.isEmpty())
            out.reserve((lines.back().data() + lines.back().size() - lines.front().data()) * 9 / 8 + 64);
        ListReader lists(lines, images);
        int i = 0;
        while (i < lines.size()) {
            const QStringView t = trimmed(lines[i]);
            if (t.isEmpty()) {
                ++i;
                continue;
            }
            noteBlockStart(i);
            if (opensFence(i)) {
                if (fenceAt(i) == FenceAt::note) {
                    out += fence(i);
                } else {
                    MarkdownText::FenceTrack at = trackBefore(i);
                    at.step(lines[i], true);
                    const int fenceIndent = std::max(0, leadingSpaces(lines[i]) - at.fenceColumn());
                    ++i;
                    out += itemFence(t, fenceIndent, at, i);
                }
            } else if (const auto level = MarkdownToHTML::headingLevel(t)) {
                appendHeading(out, *level, t, images);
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
            } else if (pageMarker(lines[i].mid(indentFrom(lines[i], 0, 0).unit))) {
                lists.read(i, out);
            } else {
                out += u"<p>";
                for (const int first = i; i < lines.size(); ++i) {
                    const QStringView p = trimmed(lines[i]);
                    if (p.isEmpty())
                        break;
                    if (i > first
                        && ((isFenceStart(p) && opensFence(i)) || MarkdownToHTML::headingLevel(p) || isRule(p)
                            || p.startsWith(u'>') || interruptsParagraph(lines[i]) || isTableStart(i)))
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
    return r.render();
}

QString MarkdownToHTML::render(const QString& markdown, const ImageSource& images)
{
    Renderer r;
    r.lines = renderedLines(markdown);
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
    const Indent lead = indentFrom(line, 0, 0);
    const QStringView rest = line.mid(lead.unit);
    ListItem item;
    item.depth = lead.column / 2;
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
