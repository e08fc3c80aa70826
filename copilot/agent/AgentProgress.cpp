#include "copilot/agent/AgentProgress.h"
#include "vault/notes/NoteNameText.h"

#include <QJsonObject>
#include <QStringList>

namespace tollvane {

namespace {
std::optional<QString> cut60(const AgentJSONValue& arguments, const QString& key)
{
    const QJsonValue value = arguments.toObject().value(key);
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return NoteNameText::firstCharacters(text, 60);
}

CopilotAgentEvent labelled(CopilotAgentEvent::Kind kind, const std::optional<QString>& label)
{
    if (!label)
        return {CopilotAgentEvent::Kind::exploringNotes, {}};
    return {kind, *label};
}
} // namespace

std::optional<QString> CopilotAgentEvent::displayName(const QString& relativePath)
{
    const QStringList pieces = relativePath.trimmed().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QString name = pieces.last();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString extension = name.mid(dot + 1).toLower();
        if (extension == QLatin1String("md") || extension == QLatin1String("mdlock"))
            name = name.left(dot);
    }
    name = name.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> CopilotAgentEvent::noteTitle(const AgentJSONValue& arguments)
{
    const QJsonValue path = arguments.toObject().value(QStringLiteral("relative_path"));
    if (!arguments.isObject() || !path.isString())
        return std::nullopt;
    return displayName(path.toString());
}

CopilotAgentEvent CopilotAgentEvent::forTool(const QString& name, const AgentJSONValue& arguments)
{
    using K = Kind;
    if (name == QLatin1String("search_vault")) {
        if (const auto query = cut60(arguments, QStringLiteral("query")))
            return {K::searchingNotesFor, *query};
        return {K::searchingNotes, {}};
    }
    if (name == QLatin1String("list_recent"))
        return {K::listingRecentNotes, {}};
    if (name == QLatin1String("list_action_items"))
        return {K::checkingActionItems, {}};
    if (name == QLatin1String("read_note") || name == QLatin1String("read_transcript"))
        return labelled(K::readingNote, noteTitle(arguments));
    if (name == QLatin1String("find_note_by_session"))
        return {K::findingMeetingNote, {}};
    if (name == QLatin1String("create_note"))
        return labelled(K::creatingNote, cut60(arguments, QStringLiteral("title")));
    const std::pair<const char*, K> byNote[] = {{"append_to_note", K::appendingToNote}, {"edit_note", K::editingNote},
        {"move_note", K::movingNote}, {"rename_note", K::renamingNote}, {"set_tags", K::taggingNote},
        {"backlinks", K::checkingBacklinks}, {"related_1hop", K::checkingRelatedNotes}};
    for (const auto& [tool, kind] : byNote)
        if (name == QLatin1String(tool))
            return labelled(kind, noteTitle(arguments));
    if (name == QLatin1String("project_cluster"))
        return labelled(K::checkingProject, cut60(arguments, QStringLiteral("project")));
    return {K::exploringNotes, {}};
}

CopilotAgentActionOutcome CopilotAgentActionOutcome::of(const CopilotToolResult& result)
{
    if (result.status != CopilotToolResult::Status::ok || !result.payload.isObject())
        return {Kind::noResult, 0};
    const QJsonObject object = result.payload.toObject();
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys)
        if (object.value(key).isArray())
            return {Kind::items, object.value(key).toArray().size()};
    return {Kind::done, 0};
}

} // namespace tollvane
