#include "meetings/templates/MeetingTemplate.h"

#include <QCollator>
#include <QUuid>
#include <algorithm>

namespace tollvane {

namespace {

const QString nextStepsQuestion = QStringLiteral("What did both sides agree to do, and by when?");

QList<MeetingTemplate::Section> salesCallSections()
{
    return {
        {"Budget", "What budget range did they name?"},
        {"Decision makers", "Who signs, and who influences the decision?"},
        {"Objections", "What objections did they raise?"},
        {"Next steps", nextStepsQuestion},
    };
}

} // namespace

const MeetingTemplate& MeetingTemplate::starter()
{
    static const MeetingTemplate value {
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), "Sales call", salesCallSections()};
    return value;
}

const QList<MeetingTemplate>& MeetingTemplateCatalog::builtins()
{
    static const QList<MeetingTemplate> value {
        {"builtin.one-on-one", "1:1",
            {
                {"Wins", "What went well since the last one to one?"},
                {"Blockers", "What is in their way, and what did they ask for?"},
                {"Feedback", "What feedback did each side give?"},
                {"Next steps", nextStepsQuestion},
            }},
        {"builtin.interview", "Interview",
            {
                {"Background", "What did the candidate say about their past work?"},
                {"Strengths", "Where did the candidate show real depth?"},
                {"Concerns", "What worries came up, and what evidence backs them?"},
                {"Next steps", nextStepsQuestion},
            }},
        {"builtin.sales-call", MeetingTemplate::starter().name, MeetingTemplate::starter().sections},
        {"builtin.standup", "Standup",
            {
                {"Yesterday", "What did each person finish since the last standup?"},
                {"Today", "What does each person plan to do today?"},
                {"Blockers", "What is blocking anyone, and who owns the unblock?"},
            }},
    };
    return value;
}

void MeetingTemplateCatalog::sortByName(QList<MeetingTemplate>& templates)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(templates.begin(), templates.end(),
        [&](const MeetingTemplate& a, const MeetingTemplate& b) { return collator.compare(a.name, b.name) < 0; });
}

QList<MeetingTemplateCatalog::Entry> MeetingTemplateCatalog::merged(
    const QList<MeetingTemplate>& builtins, const QList<MeetingTemplate>& user)
{
    QList<Entry> entries;
    auto add = [&](QList<MeetingTemplate> list, Origin origin) {
        sortByName(list);
        for (const MeetingTemplate& t : list)
            entries.append({t, origin});
    };
    add(builtins, Origin::builtin);
    add(user, Origin::custom);
    return entries;
}

std::optional<MeetingTemplate> MeetingTemplateCatalog::resolve(const QString& id, const QList<MeetingTemplate>& user)
{
    for (const QList<MeetingTemplate>* list : {&user, &builtins()})
        for (const MeetingTemplate& t : *list)
            if (t.id == id)
                return t;
    return std::nullopt;
}

std::optional<MeetingTemplate> MeetingTemplateCatalog::applying(
    const std::optional<QString>& activeID, const std::optional<QString>& defaultID, const QList<MeetingTemplate>& user)
{
    if (activeID)
        if (auto found = resolve(*activeID, user))
            return found;
    if (defaultID && !defaultID->isEmpty())
        return resolve(*defaultID, user);
    return std::nullopt;
}

} // namespace tollvane
