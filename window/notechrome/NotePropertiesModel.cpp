#include "window/notechrome/NotePropertiesModel.h"
#include "markdown/icons/PageIcon.h"
#include "reader/ReaderDecisions.h"
#include "vault/VaultFrontmatter.h"
#include "vault/folders/FolderDisplayName.h"
#include "window/notechrome/LibraryCopy.h"
#include "design/L10n.h"

#include <QRegularExpression>
#include <QSet>

namespace tollvane {

namespace {

// The agents the vault knows by name; others show their stamp with a capital first letter.
QString knownAgentName(const QString& stamp)
{
    static const QList<std::pair<QString, QString>> names = {{"claude", "Claude"}, {"codex", "Codex"},
        {"cursor", "Cursor"}, {"gemini", "Gemini"}, {"chatgpt", "ChatGPT"}, {"tollvane", "Tollvane"}};
    for (const auto& [raw, shown] : names)
        if (raw == stamp)
            return shown;
    return stamp.left(1).toUpper() + stamp.mid(1);
}

QString normalizedFolder(const QString& identity)
{
    return identity.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

QString NotePropertiesModel::Row::id() const
{
    switch (kind) {
    case RowKind::folder:
        return QStringLiteral("folder");
    case RowKind::tags:
        return QStringLiteral("tags");
    case RowKind::created:
        return QStringLiteral("created");
    case RowKind::source:
        break;
    }
    return QStringLiteral("source");
}

std::optional<QString> NotePropertiesModel::agentDisplayName(const std::optional<QString>& stamp)
{
    if (!stamp)
        return std::nullopt;
    const QString name = stamp->trimmed();
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9-]{1,32}$"));
    if (!rule.match(name).hasMatch())
        return std::nullopt;
    return knownAgentName(name);
}

std::optional<QDateTime> NotePropertiesModel::parseInternetDate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(*text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QList<NotePropertiesModel::Row> NotePropertiesModel::rows(const QString& folderIdentity, const QStringList& tags,
    const std::optional<QString>& createdISO, const std::optional<QString>& source, const QTimeZone& timeZone,
    const std::optional<QString>& folderEmoji)
{
    QList<Row> out;
    const QString folder = normalizedFolder(folderIdentity);
    if (!folder.isEmpty())
        out.append({RowKind::folder, LibraryCopy::text("library.note.prop_folder", "Folder"),
            FolderValue{folder, FolderDisplayName::title(folder), PageIcon::normalized(folderEmoji)}});
    QStringList kept;
    for (const QString& tag : tags) {
        const QString t = tag.trimmed();
        if (!t.isEmpty() && !kept.contains(t))
            kept.append(t);
    }
    if (!kept.isEmpty())
        out.append({RowKind::tags, LibraryCopy::text("library.note.prop_tags", "Tags"), kept});
    if (const auto created = ReaderDateLine::resolve(createdISO, timeZone))
        out.append({RowKind::created, LibraryCopy::text("library.note.prop_created", "Created"), *created});
    if (const auto text = sourceText(source))
        out.append({RowKind::source, LibraryCopy::text("library.note.prop_source", "Source"), *text});
    return out;
}

std::optional<QString> NotePropertiesModel::sourceText(const std::optional<QString>& source)
{
    if (!source)
        return std::nullopt;
    const QString trimmed = source->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    if (lower == QLatin1String("marrowbeck"))
        return std::nullopt;
    if (lower == QLatin1String("ios-note") || lower == QLatin1String("ios-capture")
        || lower == QLatin1String("ios-meeting"))
        return LibraryCopy::text("library.note.source_iphone", "iPhone");
    return trimmed;
}

std::optional<QString> NotePropertiesModel::editedLine(const std::optional<QString>& updatedISO, const QDateTime& now)
{
    const auto date = parseInternetDate(updatedISO);
    if (!date)
        return std::nullopt;
    const qint64 age = date->secsTo(now);
    if (age < 60)
        return LibraryCopy::text("library.note.edited_just_now", "Edited just now");
    if (age < 3600)
        return L10n::format(LibraryCopy::text("library.note.edited_minutes", "Edited %dm ago"), {age / 60});
    if (age < 86400)
        return L10n::format(LibraryCopy::text("library.note.edited_hours", "Edited %dh ago"), {age / 3600});
    return L10n::format(LibraryCopy::text("library.note.edited_days", "Edited %dd ago"), {age / 86400});
}

std::optional<NotePropertiesModel::EditedLine> NotePropertiesModel::editedLine(
    const std::optional<QString>& updatedISO, const std::optional<QString>& editedBy,
    const std::optional<QDateTime>& modified, const QDateTime& now)
{
    const auto date = parseInternetDate(updatedISO);
    if (!date)
        return std::nullopt;
    const bool attributed = editedBy && (!modified || *modified <= date->addSecs(120));
    const auto name = attributed ? agentDisplayName(editedBy) : std::nullopt;
    if (name) {
        const qint64 age = date->secsTo(now);
        QString text;
        if (age < 60)
            text = L10n::format(
                LibraryCopy::text("library.note.edited_just_now_by", "Edited just now by %@"), {*name});
        else if (age < 3600)
            text = L10n::format(LibraryCopy::text("library.note.edited_minutes_by", "Edited %1$dm ago by %2$@"),
                {age / 60, *name});
        else if (age < 86400)
            text = L10n::format(LibraryCopy::text("library.note.edited_hours_by", "Edited %1$dh ago by %2$@"),
                {age / 3600, *name});
        else
            text = L10n::format(LibraryCopy::text("library.note.edited_days_by", "Edited %1$dd ago by %2$@"),
                {age / 86400, *name});
        return EditedLine{text, true};
    }
    if (const auto plain = editedLine(updatedISO, now))
        return EditedLine{*plain, false};
    return std::nullopt;
}

QList<NotePropertiesModel::Collaborator> NotePropertiesModel::collaborators(const std::optional<QString>& createdBy,
    const std::optional<QString>& editedBy, const std::optional<AccountRow>& account)
{
    QStringList names;
    for (const auto& stamp : {createdBy, editedBy})
        if (agentDisplayName(stamp) && !names.contains(stamp->trimmed()))
            names.append(stamp->trimmed());
    QList<Collaborator> out;
    if (names.isEmpty())
        return out;
    if (account && account->isSignedIn)
        out.append({QStringLiteral("account"), account->label, account->initials, false});
    for (const QString& name : names)
        out.append({QStringLiteral("agent:") + name, knownAgentName(name), QString(), true});
    return out;
}

NotePropertiesModel::Stamps NotePropertiesModel::stamps(const QString& rawNoteText)
{
    if (!rawNoteText.startsWith(QLatin1String("---\n")))
        return {};
    const QStringView window = QStringView(rawNoteText).left(16384);
    qsizetype pos = 4;
    qsizetype closeEnd = -1;
    for (int line = 0; line < 200 && pos <= window.size(); ++line) {
        qsizetype end = window.indexOf(QLatin1Char('\n'), pos);
        const bool last = end < 0;
        if (last)
            end = window.size();
        if (window.mid(pos, end - pos) == QLatin1String("---")) {
            closeEnd = end;
            break;
        }
        if (last)
            break;
        pos = end + 1;
    }
    if (closeEnd < 0)
        return {};
    const VaultLibrary::Front front = VaultLibrary::parseFrontmatter(rawNoteText.left(closeEnd));
    return {front.source, front.updated, front.createdBy, front.editedBy};
}

} // namespace tollvane
