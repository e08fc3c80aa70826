// Structured notes: the filing reply parsed, rendered with its frontmatter, and filed as a new note; the two
// frontmatter rewrites applied to existing notes.
#include "foundation/TextChars.h"
#include "tasks/ActionItem.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultNote.h"
#include "vault/VaultText.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriteStep.h"
#include "vault/notes/VaultWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {


QStringList stringList(const QJsonValue& value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            continue;
        const QString s = trimSpacesAndTabs(item.toString());
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

QString trimmedString(const QJsonValue& value)
{
    return value.isString() ? VaultText::trimWhite(value.toString()).toString() : QString();
}

// A frontmatter value stays on its line: line breaks become spaces.
QString oneLine(const QString& value)
{
    return NoteEditPlan::collapseNewlines(value);
}

QString quoted(const QString& value)
{
    return QLatin1Char('"') + oneLine(value).replace(u'"', u'\'') + QLatin1Char('"');
}

QString wikilink(const QString& name)
{
    return QStringLiteral("[[") + name + QStringLiteral("]]");
}

bool isQuoteWrapped(const QString& s)
{
    return s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front();
}

// The reader splits an inline list at every comma before it unquotes, so a value holding a comma (or one that is
// itself wrapped in quotes) is written as a block list of quoted items, which reads back whole.
void appendList(QStringList& lines, const QString& key, const QStringList& values, bool quoteInline)
{
    bool block = false;
    for (const QString& v : values)
        block = block || v.contains(u',') || isQuoteWrapped(v);
    if (block) {
        lines << key + u':';
        for (const QString& v : values)
            lines << QStringLiteral("  - \"") + v + u'"';
        return;
    }
    QStringList items;
    for (const QString& v : values)
        items << (quoteInline ? QLatin1Char('"') + v + QLatin1Char('"') : v);
    lines << key + QStringLiteral(": [") + items.join(QLatin1String(", ")) + u']';
}

bool isAgentMarker(const QString& value)
{
    if (value.isEmpty() || value.size() > 32)
        return false;
    for (QChar c : value) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    }
    return true;
}

QString lineEndOf(const QString& line)
{
    return line.endsWith(u'\r') ? QStringLiteral("\r") : QString();
}

qsizetype findPrefix(const QStringList& lines, qsizetype end, QStringView prefix)
{
    for (qsizetype i = 1; i < end; ++i) {
        if (lines[i].startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

QString VaultWriter::noteType(const QString& folder)
{
    if (folder == QLatin1String("meetings"))
        return QStringLiteral("meeting");
    if (folder == QLatin1String("projects"))
        return QStringLiteral("project");
    if (folder == QLatin1String("people"))
        return QStringLiteral("person");
    if (folder == QLatin1String("journal"))
        return QStringLiteral("daily");
    return QStringLiteral("note");
}

std::optional<VaultNote> VaultWriter::parseNoteJSON(
    const QString& raw, const QString& body, const QSet<QString>& allowedFolders)
{
    const qsizetype first = raw.indexOf(QLatin1Char('{'));
    const qsizetype last = raw.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < 0 || first > last)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(raw.mid(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();

    VaultNote note;
    note.title = trimmedString(object.value(QLatin1String("title")));
    if (note.title.isEmpty())
        return std::nullopt;
    note.folder = trimmedString(object.value(QLatin1String("folder"))).toLower();
    if (!allowedFolders.contains(note.folder))
        note.folder = QStringLiteral("dictations");
    note.tags = stringList(object.value(QLatin1String("tags")));
    note.links = stringList(object.value(QLatin1String("links")));
    note.people = stringList(object.value(QLatin1String("people")));
    note.summary = trimmedString(object.value(QLatin1String("summary")));
    note.project = trimmedString(object.value(QLatin1String("project")));
    note.actionItems = ActionItem::parseArray(object.contains(QLatin1String("action_items"))
            ? object.value(QLatin1String("action_items"))
            : object.value(QLatin1String("actionItems")));
    note.body = body;
    return note;
}

QString VaultWriter::markdown(const VaultNote& note, const QString& createdISO, const QUuid& id,
    const std::optional<QString>& updatedISO, const std::optional<QString>& origin,
    const std::optional<QString>& device, const std::optional<QString>& cleanedBy,
    const std::optional<QString>& agentWriter)
{
    QStringList lines;
    lines << QStringLiteral("---");
    lines << QStringLiteral("title: ") + quoted(note.title);
    lines << QStringLiteral("type: ") + noteType(note.folder);
    lines << QStringLiteral("id: ") + id.toString(QUuid::WithoutBraces).toUpper();
    lines << QStringLiteral("created: ") + oneLine(createdISO);
    lines << QStringLiteral("updated: ") + oneLine(updatedISO.value_or(createdISO));
    lines << QStringLiteral("source: marrowbeck");
    if (origin)
        lines << QStringLiteral("origin: ") + oneLine(*origin);
    if (device)
        lines << QStringLiteral("device: ") + quoted(*device);
    if (cleanedBy)
        lines << QStringLiteral("cleaned_by: ") + oneLine(*cleanedBy);
    if (agentWriter) {
        const QString agent = VaultText::trimWhite(*agentWriter).toString();
        if (isAgentMarker(agent)) {
            lines << QStringLiteral("created_by: ") + agent;
            lines << QStringLiteral("edited_by: ") + agent;
        }
    }
    if (!note.project.isEmpty())
        lines << QStringLiteral("project: ") + quoted(wikilink(note.project));
    if (!note.people.isEmpty()) {
        QStringList people;
        for (const QString& name : note.people)
            people << oneLine(wikilink(name)).replace(u'"', u'\'');
        appendList(lines, QStringLiteral("people"), people, true);
    }
    if (!note.tags.isEmpty()) {
        QStringList tags;
        for (const QString& tag : note.tags)
            tags << oneLine(tag).replace(u' ', u'-');
        appendList(lines, QStringLiteral("tags"), tags, false);
    }
    if (!note.summary.isEmpty())
        lines << QStringLiteral("summary: ") + quoted(note.summary);
    lines << QStringLiteral("---");

    QString text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    if (!note.summary.isEmpty())
        text += QStringLiteral("> ") + note.summary + QStringLiteral("\n\n");
    text += VaultText::trimWhite(note.body).toString() + QLatin1Char('\n');
    if (!note.actionItems.empty()) {
        text += QStringLiteral("\n## Action items\n\n");
        for (const ActionItem& item : note.actionItems)
            text += item.renderLine(false) + QLatin1Char('\n');
    }
    QStringList links;
    for (const QString& link : note.links) {
        if (!VaultText::trimWhite(link).isEmpty())
            links << wikilink(link);
    }
    if (!links.isEmpty())
        text += QStringLiteral("\nRelated: ") + links.join(QLatin1Char(' ')) + QLatin1Char('\n');
    return text;
}

std::optional<QString> VaultWriter::writeLocal(const VaultNote& note, const QString& vaultRoot,
    const QString& createdISO, const QString& collisionSuffix, const std::optional<QString>& origin,
    const std::optional<QString>& device, const std::optional<QString>& cleanedBy)
{
    const VaultWriteStep::Messages messages {QStringLiteral("note_write_failed"),
        QStringLiteral("VaultWriter.writeLocal failed: "),
        QStringLiteral("VaultWriter.writeLocal refused a write into a locked vault")};
    const std::optional<QString> folder = VaultWritePath::existingFolder(vaultRoot, note.folder);
    if (!folder) {
        VaultWriteStep::reportFailure(messages, QLatin1String(VaultWritePath::invalidPathDetail));
        return std::nullopt;
    }
    const QString stem = safeFilename(note.title);
    const QString suffix = VaultText::trimWhite(collisionSuffix).toString();
    const auto nameFor = [&](int attempt) -> std::optional<QString> {
        if (attempt == 0)
            return stem;
        if (suffix.isEmpty())
            return stem + QLatin1Char(' ') + QString::number(attempt + 1);
        if (attempt == 1)
            return stem + QLatin1Char(' ') + suffix;
        return stem + QLatin1Char(' ') + suffix + QLatin1Char(' ') + QString::number(attempt);
    };
    const QString text = markdown(note, createdISO, QUuid::createUuid(), std::nullopt, origin, device, cleanedBy);
    return VaultWriteStep::create(text.toUtf8(), *folder, true, nameFor, vaultRoot, messages);
}

QString VaultWriter::withRefreshedSyncFields(
    const QString& text, const QString& updatedISO, const QUuid& newID, const std::optional<QString>& editedBy)
{
    const FrontmatterBlock block = FrontmatterBlock::locate(text);
    if (!block.present || !block.closed)
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype closing = block.closingLine;
    const QString cr = lineEndOf(lines.first());

    const qsizetype editedAt = findPrefix(lines, closing, u"edited_by:");
    if (editedBy) {
        const QString line = QStringLiteral("edited_by: ") + oneLine(*editedBy) + cr;
        if (editedAt >= 0) {
            lines[editedAt] = line;
        } else {
            lines.insert(closing, line);
            ++closing;
        }
    } else if (editedAt >= 0) {
        lines.remove(editedAt);
        --closing;
    }

    const QString updatedLine = QStringLiteral("updated: ") + updatedISO + cr;
    if (const qsizetype at = findPrefix(lines, closing, u"updated:"); at >= 0) {
        lines[at] = updatedLine;
    } else {
        const qsizetype created = findPrefix(lines, closing, u"created:");
        lines.insert(created >= 0 ? created + 1 : closing, updatedLine);
        ++closing;
    }

    if (findPrefix(lines, closing, u"id:") < 0) {
        const QString idLine = QStringLiteral("id: ") + newID.toString(QUuid::WithoutBraces).toUpper() + cr;
        qsizetype at = findPrefix(lines, closing, u"created:");
        if (at < 0) {
            at = findPrefix(lines, closing, u"type:");
            if (at < 0)
                at = findPrefix(lines, closing, u"title:");
            at = at < 0 ? 1 : at + 1;
        }
        lines.insert(at, idLine);
    }
    return lines.join(QLatin1Char('\n'));
}

QString VaultWriter::withFrontmatterType(const QString& text, const QString& folder)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!FrontmatterBlock::isDelimiter(lines.first(), true))
        return text;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (FrontmatterBlock::isDelimiter(lines[i], false))
            return text;
        if (VaultText::trimBlanks(lines[i]).startsWith(u"type:")) {
            lines[i] = QStringLiteral("type: ") + noteType(folder) + lineEndOf(lines[i]);
            return lines.join(QLatin1Char('\n'));
        }
    }
    return text;
}

} // namespace tollvane
