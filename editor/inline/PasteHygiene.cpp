#include "editor/inline/PasteHygiene.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>

namespace tollvane {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isSpaceOrNewline(QChar c)
{
    return isHorizontalSpace(c) || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085'
        || c == u'\u2028' || c == u'\u2029';
}

template <typename Pred>
QString trim(QStringView text, Pred pred)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && pred(text[start]))
        ++start;
    while (end > start && pred(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

QString trimH(QStringView text) { return trim(text, isHorizontalSpace); }
QString trimAll(QStringView text) { return trim(text, isSpaceOrNewline); }

bool inSet(QStringView name, std::initializer_list<QStringView> set)
{
    return std::find(set.begin(), set.end(), name) != set.end();
}

bool isBlockTag(QStringView name)
{
    return inSet(name, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"p", u"ul", u"ol", u"li", u"blockquote", u"pre",
        u"table", u"thead", u"tbody", u"tr", u"th", u"td", u"div", u"hr", u"section", u"article", u"main",
        u"header", u"footer"});
}

bool isContainerTag(QStringView name)
{
    return inSet(name, {u"div", u"body", u"html", u"article", u"section", u"main", u"header", u"footer", u"b",
        u"span", u"font", u"center", u"figure"});
}

bool containsBlockLevel(const QList<HTMLNode>& nodes)
{
    return std::any_of(nodes.begin(), nodes.end(), [](const HTMLNode& n) { return n.isElement && isBlockTag(n.name); });
}

// A container counts as structure when a direct child is block-level, or is itself a container holding
// structure: a page's html and body wrappers must not flatten the page into one line.
bool holdsStructure(const QList<HTMLNode>& nodes, int depth = 0)
{
    if (containsBlockLevel(nodes))
        return true;
    if (depth >= 32)
        return false;
    return std::any_of(nodes.begin(), nodes.end(), [&](const HTMLNode& n) {
        return n.isElement && isContainerTag(n.name) && holdsStructure(n.children, depth + 1);
    });
}

bool containsAny(const QString& s, std::initializer_list<QStringView> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](QStringView n) { return s.contains(n); });
}

bool isBold(const HTMLNode& e, bool honorStyle)
{
    const QString style = e.attrs.value(u"style"_qs).toLower();
    if (containsAny(style, {u"font-weight:normal", u"font-weight: normal"}))
        return false;
    if (e.name == u"strong" || e.name == u"b")
        return true;
    return honorStyle
        && containsAny(style, {u"font-weight:700", u"font-weight: 700", u"font-weight:600", u"font-weight: 600",
            u"font-weight:800", u"font-weight: 800", u"font-weight:bold", u"font-weight: bold"});
}

bool isItalic(const HTMLNode& e, bool honorStyle)
{
    const QString style = e.attrs.value(u"style"_qs).toLower();
    if (containsAny(style, {u"font-style:normal", u"font-style: normal"}))
        return false;
    if (e.name == u"em" || e.name == u"i")
        return true;
    return honorStyle && containsAny(style, {u"font-style:italic", u"font-style: italic"});
}

QString emphasisMarker(bool bold, bool italic)
{
    if (bold && italic)
        return u"***"_qs;
    if (bold)
        return u"**"_qs;
    if (italic)
        return u"*"_qs;
    return {};
}

QString renderInline(const QList<HTMLNode>& nodes, bool honorStyle);

QString renderInlineNode(const HTMLNode& node, bool honorStyle)
{
    if (!node.isElement)
        return PasteHygiene::collapseWhitespace(node.text);
    if (node.name == u"br")
        return u"\n"_qs;
    if (node.name == u"img")
        return u"!["_qs + node.attrs.value(u"alt"_qs) + u"]("_qs + node.attrs.value(u"src"_qs) + u')';
    if (node.name == u"input")
        return {};
    const QString inner = renderInline(node.children, honorStyle);
    if (node.name == u"a") {
        const QString href = node.attrs.value(u"href"_qs);
        return href.isEmpty() ? inner : u'[' + inner + u"]("_qs + href + u')';
    }
    if (node.name == u"code")
        return inner.isEmpty() ? QString() : u'`' + inner + u'`';
    const QString marker = emphasisMarker(isBold(node, honorStyle), isItalic(node, honorStyle));
    return marker.isEmpty() ? inner : PasteHygiene::wrapEmphasis(inner, marker);
}

QString renderInline(const QList<HTMLNode>& nodes, bool honorStyle)
{
    QString out;
    for (const HTMLNode& node : nodes)
        out += renderInlineNode(node, honorStyle);
    return out;
}

QString renderListItemInline(const QList<HTMLNode>& nodes)
{
    QString out;
    for (const HTMLNode& node : nodes) {
        if (!node.isElement)
            out += PasteHygiene::collapseWhitespace(node.text);
        else if (node.name == u"input")
            continue;
        else if (node.name == u"p" || node.name == u"div")
            out += renderInline(node.children, true);
        else
            out += renderInlineNode(node, true);
    }
    return out;
}

std::optional<bool> checkboxState(const QList<HTMLNode>& children)
{
    for (const HTMLNode& c : children)
        if (c.isElement && c.name == u"input" && c.attrs.value(u"type"_qs).compare(u"checkbox", Qt::CaseInsensitive) == 0)
            return c.attrs.contains(u"checked"_qs);
    return std::nullopt;
}

QString renderList(const QList<HTMLNode>& children, bool ordered, int depth, int start)
{
    const QString indent(2 * depth, u' ');
    QStringList lines;
    int counter = start;
    for (const HTMLNode& li : children) {
        if (!li.isElement || li.name != u"li")
            continue;
        const auto checked = checkboxState(li.children);
        QString marker;
        if (checked)
            marker = *checked ? u"- [x] "_qs : u"- [ ] "_qs;
        else
            marker = ordered ? QString::number(counter) + u". "_qs : u"- "_qs;
        QList<HTMLNode> inlineChildren;
        for (const HTMLNode& c : li.children)
            if (!(c.isElement && (c.name == u"ul" || c.name == u"ol")))
                inlineChildren << c;
        lines << indent + marker + trimH(renderListItemInline(inlineChildren));
        for (const HTMLNode& c : li.children) {
            if (!c.isElement || (c.name != u"ul" && c.name != u"ol"))
                continue;
            const QString nested = renderList(c.children, c.name == u"ol", depth + 1, PasteHygiene::orderedStart(c.attrs));
            if (!nested.isEmpty())
                lines << nested;
        }
        ++counter;
    }
    return lines.join(u'\n');
}

QString rawText(const QList<HTMLNode>& nodes)
{
    QString out;
    for (const HTMLNode& node : nodes) {
        if (!node.isElement)
            out += HTMLText::decodeEntities(node.text);
        else if (node.name == u"br")
            out += u'\n';
        else
            out += rawText(node.children);
    }
    return out;
}

void languageFromClass(const QList<HTMLNode>& nodes, QString& language)
{
    for (const HTMLNode& node : nodes) {
        if (!node.isElement)
            continue;
        if (node.attrs.contains(u"class"_qs)) {
            for (const QString& token : node.attrs.value(u"class"_qs).split(u' '))
                if (token.startsWith(u"language-"))
                    language = token.mid(9);
        }
        languageFromClass(node.children, language);
    }
}

int longestBacktickRun(QStringView code)
{
    int best = 0;
    int run = 0;
    for (QChar c : code) {
        run = c == u'`' ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

QString renderCodeFence(const QList<HTMLNode>& children)
{
    QString language;
    languageFromClass(children, language);
    QString code = rawText(children);
    code.remove(u'\r');
    if (code.startsWith(u'\n'))
        code.remove(0, 1);
    if (code.endsWith(u'\n'))
        code.chop(1);
    const QString fence(std::max(3, longestBacktickRun(code) + 1), u'`');
    return fence + language + u'\n' + code + u'\n' + fence;
}

void collectRows(const QList<HTMLNode>& nodes, QList<QStringList>& rows)
{
    for (const HTMLNode& node : nodes) {
        if (!node.isElement)
            continue;
        if (node.name == u"tr") {
            QStringList cells;
            for (const HTMLNode& cell : node.children)
                if (cell.isElement && (cell.name == u"th" || cell.name == u"td"))
                    cells << trimH(renderInline(cell.children, true)).replace(u"|"_qs, u"\\|"_qs);
            if (!cells.isEmpty())
                rows << cells;
        } else if (node.name == u"thead" || node.name == u"tbody" || node.name == u"tfoot") {
            collectRows(node.children, rows);
        }
    }
}

QString renderTable(const QList<HTMLNode>& children)
{
    QList<QStringList> rows;
    collectRows(children, rows);
    if (rows.isEmpty())
        return {};
    const qsizetype width = rows.first().size();
    const auto line = [&](QStringList cells) {
        while (cells.size() < width)
            cells << QString();
        return u"| "_qs + cells.mid(0, width).join(u" | "_qs) + u" |"_qs;
    };
    QStringList out {line(rows.first())};
    QStringList separator;
    for (qsizetype i = 0; i < width; ++i)
        separator << u"---"_qs;
    out << u"| "_qs + separator.join(u" | "_qs) + u" |"_qs;
    for (qsizetype r = 1; r < rows.size(); ++r)
        out << line(rows[r]);
    return out.join(u'\n');
}

QStringList renderBlocks(const QList<HTMLNode>& nodes, int depth);

QStringList blocksFor(const HTMLNode& e, int depth)
{
    const QString& name = e.name;
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6') {
        const QString text = trimH(renderInline(e.children, false));
        if (text.isEmpty())
            return {};
        return {QString(name[1].unicode() - '0', u'#') + u' ' + text};
    }
    if (name == u"ul" || name == u"ol") {
        const QString list = renderList(e.children, name == u"ol", depth, PasteHygiene::orderedStart(e.attrs));
        return list.isEmpty() ? QStringList {} : QStringList {list};
    }
    if (name == u"blockquote") {
        const auto quoted = [](const QString& text) {
            QStringList lines = text.split(u'\n');
            for (QString& l : lines)
                l.prepend(u"> "_qs);
            return lines.join(u'\n');
        };
        const QString flat = trimAll(renderInline(e.children, true));
        if (!flat.isEmpty())
            return {quoted(flat)};
        const QString blocks = renderBlocks(e.children, depth).join(u'\n');
        if (blocks.isEmpty())
            return {};
        return {quoted(blocks)};
    }
    if (name == u"pre")
        return {renderCodeFence(e.children)};
    if (name == u"table") {
        const QString table = renderTable(e.children);
        return table.isEmpty() ? QStringList {} : QStringList {table};
    }
    if (name == u"hr")
        return {u"---"_qs};
    if (name == u"p") {
        if (containsBlockLevel(e.children))
            return renderBlocks(e.children, depth);
        const QString text = trimH(renderInline(e.children, true));
        return text.isEmpty() ? QStringList {} : QStringList {text};
    }
    if (isContainerTag(name) && holdsStructure(e.children))
        return renderBlocks(e.children, depth);
    const QString text = trimH(renderInlineNode(e, true));
    return text.isEmpty() ? QStringList {} : QStringList {text};
}

QStringList renderBlocks(const QList<HTMLNode>& nodes, int depth)
{
    QStringList blocks;
    for (const HTMLNode& node : nodes) {
        if (node.isElement) {
            blocks << blocksFor(node, depth);
        } else {
            const QString text = trimH(PasteHygiene::collapseWhitespace(node.text));
            if (!text.isEmpty())
                blocks << text;
        }
    }
    return blocks;
}

} // namespace

QString PasteHygiene::collapseWhitespace(QStringView raw)
{
    const QString text = HTMLText::decodeEntities(raw);
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u00A0';
        if (space) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

int PasteHygiene::orderedStart(const QMap<QString, QString>& attrs)
{
    const auto it = attrs.constFind(u"start"_qs);
    if (it == attrs.constEnd())
        return 1;
    QString value = trimH(*it);
    if (value.startsWith(u'+'))
        value.remove(0, 1);
    bool ok = false;
    for (QChar c : value.startsWith(u'-') ? QStringView(value).mid(1) : QStringView(value))
        if (c < u'0' || c > u'9')
            return 1;
    const int number = value.toInt(&ok, 10);
    return ok ? number : 1;
}

QString PasteHygiene::wrapEmphasis(const QString& text, QStringView marker)
{
    const auto edge = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && edge(text[start]))
        ++start;
    while (end > start && edge(text[end - 1]))
        --end;
    if (start == end)
        return text;
    return text.left(start) + marker.toString() + text.mid(start, end - start) + marker.toString() + text.mid(end);
}

std::optional<QString> PasteHygiene::markdown(QStringView html)
{
    const QList<HTMLNode> root = HTMLParse::parse(HTMLText::stripNonContent(html));
    const QString out = trimAll(renderBlocks(root, 0).join(u"\n\n"_qs));
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString PasteHygiene::markdown(const QTextDocument& richText)
{
    QString out;
    bool firstBlock = true;
    for (QTextBlock block = richText.begin(); block.isValid(); block = block.next()) {
        if (!firstBlock)
            out += u'\n';
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QString text = fragment.text();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                out += u'[' + text + u"]("_qs + format.anchorHref() + u')';
                continue;
            }
            const QString marker = emphasisMarker(format.fontWeight() >= QFont::Bold, format.fontItalic());
            out += marker.isEmpty() ? text : wrapEmphasis(text, marker);
        }
    }
    return out;
}

std::optional<QString> PasteHygiene::normalizedList(QStringView text)
{
    static const QStringView glyphs = u"\u2022\u25E6\u25AA\u2023\u2043\u00B7\u25CF\u25CB\u25A0";
    bool changed = false;
    QStringList out;
    for (QStringView line : text.split(u'\n')) {
        qsizetype i = 0;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        const QStringView rest = line.mid(i);
        const auto skipBlanks = [](QStringView s) {
            qsizetype k = 0;
            while (k < s.size() && (s[k] == u' ' || s[k] == u'\t'))
                ++k;
            return s.mid(k);
        };
        if (rest.isEmpty()) {
            out << line.toString();
            continue;
        }
        if (glyphs.contains(rest[0])) {
            out << u"- "_qs + skipBlanks(rest.mid(1)).toString();
            changed = true;
            continue;
        }
        qsizetype digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
            ++digits;
        if (digits == 0 || digits == rest.size() || (rest[digits] != u'.' && rest[digits] != u')')) {
            out << line.toString();
            continue;
        }
        const QString rewritten = rest.left(digits + 1).toString() + u' ' + skipBlanks(rest.mid(digits + 1)).toString();
        if (rewritten != line)
            changed = true;
        out << rewritten;
    }
    if (!changed)
        return std::nullopt;
    return out.join(u'\n');
}

std::optional<QString> PasteHygiene::gfmTable(QStringView tsv)
{
    QList<QStringView> lines = tsv.split(u'\n');
    if (lines.size() >= 2 && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 2)
        return std::nullopt;
    const qsizetype columns = lines.first().split(u'\t').size();
    if (columns < 2)
        return std::nullopt;
    const auto row = [](QStringView line) {
        QStringList cells;
        for (QStringView cell : line.split(u'\t'))
            cells << cell.toString().replace(u"|"_qs, u"\\|"_qs);
        return u"| "_qs + cells.join(u" | "_qs) + u" |"_qs;
    };
    QStringList out;
    for (QStringView line : lines)
        if (line.split(u'\t').size() != columns)
            return std::nullopt;
    out << row(lines.first());
    QStringList separator;
    for (qsizetype i = 0; i < columns; ++i)
        separator << u"---"_qs;
    out << u"| "_qs + separator.join(u" | "_qs) + u" |"_qs;
    for (qsizetype i = 1; i < lines.size(); ++i)
        out << row(lines[i]);
    return out.join(u'\n');
}

} // namespace tollvane
