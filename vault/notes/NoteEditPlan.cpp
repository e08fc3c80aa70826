#include "vault/notes/NoteEditPlan.h"

#include "markdown/icons/PageIcon.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultText.h"

#include <QSet>

namespace tollvane {

namespace {

QStringView withoutCR(QStringView line)
{
    return FrontmatterBlock::withoutCarriageReturn(line);
}

QString trimmedWhite(const QString& s)
{
    return VaultText::trimWhite(s).toString();
}

// The lines of a text that has a closed frontmatter block, and the index of its closing line. A text without a block
// gets an empty one in front, so a title or tags given to a plain note have lines to go on; a block that never
// closes gives none.
std::optional<std::pair<QStringList, qsizetype>> frontmatterLines(const QString& raw)
{
    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    if (!block.present)
        return std::make_pair((QStringLiteral("---\n---\n") + raw).split(QLatin1Char('\n')), qsizetype(1));
    if (!block.closed)
        return std::nullopt;
    return std::make_pair(raw.split(QLatin1Char('\n')), block.closingLine);
}

} // namespace

const QString NoteEditPlan::disallowedTagCharacters = QStringLiteral("\n\r,[]\"");

QString NoteEditPlan::collapseNewlines(const QString& title)
{
    QString out;
    out.reserve(title.size());
    bool inBreak = false;
    for (QChar c : title) {
        const bool lineBreak = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B)
            || c == QChar(0x0C) || c == QChar(0x85);
        if (lineBreak) {
            if (!inBreak)
                out += QLatin1Char(' ');
            inBreak = true;
            continue;
        }
        inBreak = false;
        out += c;
    }
    return out;
}

QStringList NoteEditPlan::sanitizedTags(const QStringList& tags)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        QString t;
        for (QChar c : tag) {
            if (!disallowedTagCharacters.contains(c))
                t += c;
        }
        t = trimmedWhite(t);
        while (t.startsWith(QLatin1Char('#')))
            t.remove(0, 1);
        t = trimmedWhite(t);
        if (t.isEmpty() || seen.contains(t.toLower()))
            continue;
        seen.insert(t.toLower());
        kept << t;
    }
    return kept;
}

std::optional<std::pair<qsizetype, qsizetype>> NoteEditPlan::tagsLineRange(
    const QStringList& lines, qsizetype frontmatterEnd)
{
    for (qsizetype i = 1; i < frontmatterEnd && i < lines.size(); ++i) {
        const QStringView t = VaultText::trimBlanks(withoutCR(lines[i]));
        if (!t.startsWith(u"tags:"))
            continue;
        if (!VaultText::trimBlanks(t.mid(5)).isEmpty() || i == frontmatterEnd - 1)
            return std::make_pair(i, i + 1);
        qsizetype j = i + 1;
        while (j < frontmatterEnd && VaultText::trimBlanks(withoutCR(lines[j])).startsWith(u"- "))
            ++j;
        return std::make_pair(i, j);
    }
    return std::nullopt;
}

NoteEditPlanResult NoteEditPlan::plan(const QString& raw, const QString& newTitle, const QStringList& newTags)
{
    auto found = frontmatterLines(raw);
    if (!found)
        return NoteEditPlanResult::unchanged();
    auto& [lines, closing] = *found;

    const QString title = trimmedWhite(collapseNewlines(newTitle));
    if (!title.isEmpty()) {
        const QString line = QStringLiteral("title: \"") + QString(title).replace(u'"', u'\'') + u'"';
        qsizetype at = -1;
        for (qsizetype i = 1; i < closing; ++i) {
            if (lines[i].startsWith(u"title:")) {
                at = i;
                break;
            }
        }
        if (at >= 0) {
            lines[at] = line;
        } else {
            lines.insert(1, line);
            ++closing;
        }
    }

    const QStringList tags = sanitizedTags(newTags);
    qsizetype insertAt = closing;
    if (const auto range = tagsLineRange(lines, closing)) {
        lines.remove(range->first, range->second - range->first);
        closing -= range->second - range->first;
        insertAt = range->first;
    } else {
        for (qsizetype i = 1; i < closing; ++i) {
            if (lines[i].startsWith(u"summary:")) {
                insertAt = i;
                break;
            }
        }
    }
    if (!tags.isEmpty()) {
        QStringList written;
        for (const QString& t : tags)
            written << QString(t).replace(u' ', u'-');
        lines.insert(insertAt, QStringLiteral("tags: [") + written.join(QLatin1String(", ")) + u']');
    }

    // A plain note given neither a title nor tags stays as it is, without an empty block.
    if (title.isEmpty() && tags.isEmpty() && !FrontmatterBlock::locate(raw).present)
        return NoteEditPlanResult::unchanged();
    const QString result = lines.join(QLatin1Char('\n'));
    return result == raw ? NoteEditPlanResult::unchanged() : NoteEditPlanResult::changed(result);
}

NoteEditPlanResult NoteEditPlan::planIcon(const QString& raw, const std::optional<QString>& icon)
{
    std::optional<QString> normalized;
    if (icon) {
        normalized = PageIcon::normalized(icon);
        if (!normalized)
            return NoteEditPlanResult::unchanged();
    }
    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    if (!block.present) {
        if (!normalized)
            return NoteEditPlanResult::unchanged();
        return NoteEditPlanResult::changed(
            QStringLiteral("---\nicon: ") + *normalized + QStringLiteral("\n---\n") + raw);
    }
    if (!block.closed)
        return NoteEditPlanResult::unchanged();
    QStringList lines = raw.split(QLatin1Char('\n'));
    const qsizetype closing = block.closingLine;
    const QString lineEnd = lines.first().endsWith(u'\r') ? QStringLiteral("\r") : QString();

    qsizetype iconLine = -1;
    for (qsizetype i = 1; i < closing; ++i) {
        const QStringView t = VaultText::trimBlanks(withoutCR(lines[i]));
        const qsizetype colon = t.indexOf(u':');
        if (colon >= 0 && VaultText::trimBlanks(t.left(colon)) == u"icon") {
            iconLine = i;
            break;
        }
    }

    if (normalized) {
        const QString line = QStringLiteral("icon: ") + *normalized + lineEnd;
        if (iconLine >= 0)
            lines[iconLine] = line;
        else
            lines.insert(closing, line);
    } else {
        if (iconLine < 0)
            return NoteEditPlanResult::unchanged();
        const QStringView t = withoutCR(lines[iconLine]);
        const QStringView value = VaultText::trimQuotesAndSpaces(VaultText::trimWhite(t.mid(t.indexOf(u':') + 1)));
        if (!PageIcon::normalized(value.toString()))
            return NoteEditPlanResult::unchanged();
        lines.remove(iconLine);
    }
    const QString result = lines.join(QLatin1Char('\n'));
    return result == raw ? NoteEditPlanResult::unchanged() : NoteEditPlanResult::changed(result);
}

} // namespace tollvane
