#include "dictation/filing/ConversationNote.h"

#include <QRegularExpression>

namespace tollvane {

namespace {

// The closing "---" line's offset (its leading line feed), or -1 when the note has no frontmatter block.
qsizetype closingBoundary(const QString& note)
{
    if (!note.startsWith(QLatin1String("---\n")))
        return -1;
    return note.indexOf(QLatin1String("\n---\n"), 3);
}

QString headerSection(
    const QString& summary, const QStringList& decisions, const std::vector<std::pair<ActionItem, bool>>& items)
{
    QString out = QStringLiteral("\n## Summary\n\n");
    if (!summary.isEmpty())
        out += summary + QStringLiteral("\n\n");
    out += QStringLiteral("## Open decisions\n\n");
    if (!decisions.isEmpty()) {
        QStringList lines;
        for (const QString& d : decisions)
            lines << QStringLiteral("- ") + d;
        out += lines.join(u'\n') + QStringLiteral("\n\n");
    }
    out += QStringLiteral("## Action items\n\n");
    if (!items.empty()) {
        QStringList lines;
        for (const auto& [item, done] : items)
            lines << item.renderLine(done);
        out += lines.join(u'\n') + QStringLiteral("\n\n");
    }
    return out;
}

// Replaces the frontmatter line of `key` (and the block items under it) by `lines`, literally. A note without
// frontmatter, or without that key, is returned unchanged.
QString replaceKey(const QString& note, const QString& key, const QStringList& lines)
{
    const qsizetype closing = closingBoundary(note);
    if (closing < 0)
        return note;
    QStringList front = note.mid(4, closing - 4).split(u'\n');
    const QString prefix = key + u':';
    for (qsizetype i = 0; i < front.size(); ++i) {
        if (!front[i].startsWith(prefix))
            continue;
        qsizetype end = i + 1;
        while (end < front.size() && (front[end].startsWith(u' ') || front[end].startsWith(u'\t')))
            ++end;
        front.remove(i, end - i);
        for (qsizetype j = 0; j < lines.size(); ++j)
            front.insert(i + j, lines[j]);
        return QStringLiteral("---\n") + front.join(u'\n') + note.mid(closing);
    }
    return note;
}

bool isYamlWord(const QString& lower)
{
    static const QStringList words {"true", "false", "yes", "no", "on", "off", "null", "~", "y", "n"};
    return words.contains(lower);
}

} // namespace

ConversationNote::Identity ConversationNote::Identity::of(const ActionItem& item)
{
    if (const auto parsed = ActionItem::parseLine(item.renderLine(false)))
        return {parsed->first.text, parsed->first.owner, parsed->first.due};
    return {item.text, item.owner, item.due};
}

QString ConversationNote::yamlQuoted(const QString& value)
{
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85)
                || c == QChar(0xFEFF))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

QString ConversationNote::yamlScalar(const QString& value)
{
    // Plain only for words a YAML reader cannot take for anything else: letters, digits, hyphens, underscores,
    // dots and inner spaces, starting with a letter, and no special word.
    static const QRegularExpression plain(QStringLiteral("^[\\p{L}][\\p{L}\\p{N}_.\\- ]*$"));
    if (value.isEmpty() || value.endsWith(u' ') || !plain.match(value).hasMatch() || isYamlWord(value.toLower()))
        return yamlQuoted(value);
    return value;
}

QStringList ConversationNote::yamlListLines(const QString& key, const QStringList& values)
{
    bool block = false;
    for (const QString& v : values)
        block = block || v.contains(u',');
    if (block) {
        QStringList lines {key + u':'};
        for (const QString& v : values)
            lines << QStringLiteral("  - ") + yamlQuoted(v);
        return lines;
    }
    QStringList items;
    for (const QString& v : values)
        items << yamlScalar(v);
    return {key + QStringLiteral(": [") + items.join(QStringLiteral(", ")) + u']'};
}

QString ConversationNote::newNote(
    const QString& app, const std::optional<QString>& thread, const QStringList& people, const QString& createdISO)
{
    QStringList lines {QStringLiteral("---")};
    lines << QStringLiteral("title: ") + yamlQuoted(thread ? app + QStringLiteral(": ") + *thread : app);
    lines << QStringLiteral("type: conversation") << QStringLiteral("origin: dictation");
    lines << QStringLiteral("app: ") + yamlScalar(app);
    if (thread)
        lines << QStringLiteral("thread: ") + yamlScalar(*thread);
    if (!people.isEmpty())
        lines << yamlListLines(QStringLiteral("people"), people);
    lines << QStringLiteral("project: \"\"") << QStringLiteral("tags: []");
    lines << QStringLiteral("created: ") + createdISO << QStringLiteral("updated: ") + createdISO;
    lines << QStringLiteral("---");
    return lines.join(u'\n') + u'\n' + headerSection({}, {}, {}) + QLatin1String(logMarker)
        + QStringLiteral("\n## Log\n");
}

QString ConversationNote::replaceHeader(const QString& note, const QString& summary, const QStringList& decisions,
    const std::vector<ActionItem>& actionItems)
{
    const qsizetype closing = closingBoundary(note);
    if (closing < 0)
        return note;
    const qsizetype headerStart = closing + 5; // after "\n---\n"
    const qsizetype marker = note.indexOf(QLatin1String(logMarker), headerStart);
    if (marker < 0)
        return note;

    // Items the user checked off stay checked when the new list holds the same item.
    QList<Identity> done;
    for (const QString& line : note.mid(headerStart, marker - headerStart).split(u'\n', Qt::SkipEmptyParts)) {
        if (const auto parsed = ActionItem::parseLine(line); parsed && parsed->second)
            done << Identity::of(parsed->first);
    }
    std::vector<std::pair<ActionItem, bool>> merged;
    for (const ActionItem& item : actionItems)
        merged.emplace_back(item, done.contains(Identity::of(item)));
    return note.left(headerStart) + headerSection(summary, decisions, merged) + note.mid(marker);
}

QString ConversationNote::setTags(const QString& note, const QStringList& tags)
{
    QStringList hyphenated;
    for (const QString& tag : tags)
        hyphenated << QString(tag).replace(u' ', u'-');
    return replaceKey(note, QStringLiteral("tags"), yamlListLines(QStringLiteral("tags"), hyphenated));
}

QString ConversationNote::setProject(const QString& note, const QString& project)
{
    const QString value = project.isEmpty() ? QStringLiteral("\"\"")
                                            : yamlQuoted(QStringLiteral("[[") + project + QStringLiteral("]]"));
    return replaceKey(note, QStringLiteral("project"), {QStringLiteral("project: ") + value});
}

QString ConversationNote::setUpdated(const QString& note, const QString& updatedISO)
{
    return replaceKey(note, QStringLiteral("updated"), {QStringLiteral("updated: ") + updatedISO});
}

QString ConversationNote::appendEntry(const QString& note, const QString& time, const QString& day, const QString& text)
{
    QString out = note;
    if (!out.endsWith(u'\n'))
        out += u'\n';
    return out + QStringLiteral("\n### ") + time + QStringLiteral(": ") + day + QStringLiteral("\n\n") + text + u'\n';
}

QString ConversationNote::logText(const QString& note)
{
    const qsizetype marker = note.indexOf(QLatin1String(logMarker));
    if (marker < 0)
        return QString();
    QString log = note.mid(marker + qsizetype(qstrlen(logMarker)));
    if (const qsizetype heading = log.indexOf(QLatin1String("## Log")); heading >= 0)
        log = log.mid(heading + 6);
    return log.trimmed();
}

} // namespace tollvane
