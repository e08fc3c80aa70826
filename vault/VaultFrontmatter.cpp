#include "vault/VaultFrontmatter.h"

#include "markdown/icons/PageIcon.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultText.h"

namespace tollvane::VaultLibrary {

namespace {

bool quotedBy(QStringView s, QChar q)
{
    return s.size() >= 2 && s.front() == q && s.back() == q;
}

QString unquote(QStringView value)
{
    value = VaultText::trimBlanks(value);
    if (quotedBy(value, u'"') || quotedBy(value, u'\''))
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

QString withoutWikilinkBrackets(QStringView value)
{
    value = VaultText::trimBlanks(value);
    while (value.startsWith(u'['))
        value = value.mid(1);
    while (value.endsWith(u']'))
        value.chop(1);
    return VaultText::trimBlanks(value).toString();
}

QStringList inlineList(QStringView value)
{
    if (value.startsWith(u'['))
        value = value.mid(1);
    if (value.endsWith(u']'))
        value.chop(1);
    QStringList out;
    for (QStringView piece : value.split(u',', Qt::SkipEmptyParts)) {
        piece = VaultText::trimBlanks(piece);
        if (quotedBy(piece, u'"') || quotedBy(piece, u'\''))
            piece = piece.mid(1, piece.size() - 2);
        if (!piece.isEmpty())
            out << piece.toString();
    }
    return out;
}

std::optional<QString> marker(QStringView value)
{
    const QString v = VaultText::trimWhite(unquote(value)).toString();
    if (v.isEmpty() || v.size() > 32)
        return std::nullopt;
    for (QChar c : v) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
        if (!ok)
            return std::nullopt;
    }
    return v;
}

// Decodes the status value: a double-quoted text with backslash escapes, or an apostrophe-quoted one with doubled
// apostrophes, or the bare text.
QString decodedStatus(QStringView v)
{
    if (quotedBy(v, u'"')) {
        const QStringView inner = v.mid(1, v.size() - 2);
        QString out;
        out.reserve(inner.size());
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == u'\\' && i + 1 < inner.size())
                ++i;
            out += inner[i];
        }
        return out;
    }
    if (quotedBy(v, u'\''))
        return v.mid(1, v.size() - 2).toString().replace(QLatin1String("''"), QLatin1String("'"));
    return v.toString();
}

} // namespace

Front parseFrontmatter(const QString& text)
{
    Front front;
    const FrontmatterBlock block = FrontmatterBlock::locate(text);
    bool tagsOpen = false, peopleOpen = false, aliasesOpen = false;
    block.forEachLine(text, [&](QStringView line) {
        const QStringView t = VaultText::trimBlanks(line);
        if (tagsOpen && t.startsWith(u"- ")) {
            front.tags << unquote(t.mid(2));
            return true;
        }
        if (peopleOpen && t.startsWith(u"- ")) {
            const QString name = withoutWikilinkBrackets(unquote(t.mid(2)));
            if (!name.isEmpty())
                front.people << name;
            return true;
        }
        if (aliasesOpen && t.startsWith(u"- ")) {
            if (const QString name = withoutWikilinkBrackets(unquote(t.mid(2))); !name.isEmpty())
                front.aliases << name;
            return true;
        }
        tagsOpen = peopleOpen = aliasesOpen = false;
        const qsizetype colon = t.indexOf(u':');
        if (colon < 0)
            return true;
        const QStringView key = VaultText::trimBlanks(t.left(colon));
        const QStringView value = VaultText::trimBlanks(t.mid(colon + 1));
        if (key == u"title")
            front.title = unquote(value);
        else if (key == u"created")
            front.created = unquote(value);
        else if (key == u"id")
            front.id = unquote(value);
        else if (key == u"source")
            front.source = unquote(value);
        else if (key == u"origin")
            front.origin = unquote(value);
        else if (key == u"updated")
            front.updated = unquote(value);
        else if (key == u"phone-id")
            front.phoneID = unquote(value);
        else if (key == u"type")
            front.type = unquote(value);
        else if (key == u"icon")
            front.icon = PageIcon::normalized(unquote(value));
        else if (key == u"created_by")
            front.createdBy = marker(value);
        else if (key == u"edited_by")
            front.editedBy = marker(value);
        else if (key == u"project")
            front.project = withoutWikilinkBrackets(unquote(value));
        else if (key == u"people") {
            if (value.isEmpty()) {
                peopleOpen = true;
            } else {
                QStringList people;
                for (const QString& item : inlineList(value)) {
                    const QString name = withoutWikilinkBrackets(item);
                    if (!name.isEmpty())
                        people << name;
                }
                front.people = people;
            }
        } else if (key == u"aliases" || key == u"alias") {
            front.aliases.clear();
            if (value.isEmpty())
                aliasesOpen = true;
            for (const QString& item : inlineList(value))
                if (const QString name = withoutWikilinkBrackets(item); !name.isEmpty())
                    front.aliases << name;
        } else if (key == u"tags") {
            if (value.isEmpty())
                tagsOpen = true;
            else
                front.tags = inlineList(value);
        }
        return true;
    });
    return front;
}

std::optional<QString> frontmatterStatus(const QString& text)
{
    const QStringView prefix = QStringView(text).left(16384);
    const FrontmatterBlock block = FrontmatterBlock::locate(prefix);
    if (!block.present || !block.closed)
        return std::nullopt;
    std::optional<QString> status;
    block.forEachLine(prefix, [&](QStringView line) {
        if (!line.startsWith(u"status"))
            return true;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || VaultText::trimBlanks(line.left(colon)) != u"status")
            return true;
        const QString value = decodedStatus(VaultText::trimWhite(line.mid(colon + 1)));
        if (!value.isEmpty())
            status = value;
        return false; // only the first status line counts
    });
    return status;
}

namespace {

// Where the body lies in the text: none for a block that never closes.
std::optional<std::pair<qsizetype, qsizetype>> bodyRange(QStringView text)
{
    const FrontmatterBlock block = FrontmatterBlock::locate(text);
    if (!block.present)
        return std::make_pair(qsizetype(0), text.size());
    if (!block.closed)
        return std::nullopt;
    qsizetype b = block.bodyBegin, e = text.size();
    while (b < e && VaultText::isWhite(text[b]))
        ++b;
    while (e > b && VaultText::isWhite(text[e - 1]))
        --e;
    return std::make_pair(b, e);
}

} // namespace

QString body(const QString& text)
{
    const auto range = bodyRange(text);
    if (!range)
        return QString();
    if (range->first == 0 && range->second == text.size())
        return text;
    return text.mid(range->first, range->second - range->first);
}

QString body(QString&& text)
{
    const auto range = bodyRange(text);
    if (!range)
        return QString();
    text.truncate(range->second);
    text.remove(0, range->first);
    return std::move(text);
}

qsizetype bodyStartLine(const QStringList& lines)
{
    qsizetype start = 0;
    if (!lines.isEmpty() && FrontmatterBlock::isDelimiter(lines.first(), true)) {
        start = lines.size();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (FrontmatterBlock::isDelimiter(lines[i], false)) {
                start = i + 1;
                break;
            }
        }
    }
    while (start < lines.size() && VaultText::trimWhite(lines[start]).isEmpty())
        ++start;
    return start;
}

QString replacingBody(const QString& raw, const QString& newBody)
{
    const QString trimmed = VaultText::trimWhite(newBody).toString();
    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    if (!block.present)
        return trimmed + QLatin1Char('\n');
    if (block.closed)
        return raw.left(block.closingEnd) + QLatin1String("\n\n") + trimmed + QLatin1Char('\n');
    // The block never closed, so every line of it was read as frontmatter: keep them all and close the block.
    if (trimmed.isEmpty())
        return raw;
    QString out = raw;
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out + QLatin1String("---\n\n") + trimmed + QLatin1Char('\n');
}

} // namespace tollvane::VaultLibrary
