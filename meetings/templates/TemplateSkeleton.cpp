#include "meetings/templates/TemplateSkeleton.h"
#include "foundation/TextChars.h"

#include <QSet>

namespace tollvane {

namespace {

QStringList headings(const MeetingTemplate& meetingTemplate)
{
    QStringList out;
    for (const MeetingTemplate::Section& section : meetingTemplate.sections)
        out.append(QStringLiteral("### ") + section.header);
    return out;
}

} // namespace

QString TemplateSkeleton::text(const MeetingTemplate& meetingTemplate)
{
    if (meetingTemplate.sections.isEmpty())
        return {};
    return headings(meetingTemplate).join(QStringLiteral("\n\n")) + u'\n';
}

QStringList TemplateSkeleton::significantLines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(u'\n'))
        if (const QString trimmed = trimSpacesAndTabs(line); !trimmed.isEmpty())
            out.append(trimmed);
    return out;
}

bool TemplateSkeleton::isUntouched(const QString& text, const MeetingTemplate& meetingTemplate)
{
    return significantLines(text) == headings(meetingTemplate);
}

bool TemplateSkeleton::shouldSeed(const QString& existing, const std::optional<MeetingTemplate>& previous, bool carried)
{
    if (carried || existing.trimmed().isEmpty())
        return true;
    return previous && isUntouched(existing, *previous);
}

QString TemplateSkeleton::EffectiveTextMemo::effective(const QString& text, const std::optional<QString>& seeded)
{
    if (m_cache && m_cache->text == text && m_cache->seeded == seeded)
        return m_cache->value;
    ++m_computeCount;
    QString value = text;
    if (seeded) {
        const QStringList lines = significantLines(text);
        const QStringList seededLines = significantLines(*seeded);
        const QSet<QString> seededSet(seededLines.begin(), seededLines.end());
        const bool onlySeeded = !seededLines.isEmpty()
            && std::all_of(lines.begin(), lines.end(), [&](const QString& l) { return seededSet.contains(l); });
        if (lines.isEmpty() || onlySeeded)
            value.clear();
    }
    m_cache = Cache {text, seeded, value};
    return value;
}

MeetingTemplateApplyPlan::Decision MeetingTemplateApplyPlan::decide(const QString& buffer,
    const std::optional<MeetingTemplate>& previous, const std::optional<MeetingTemplate>& next, bool carried)
{
    const QString skeleton = next ? TemplateSkeleton::text(*next) : QString();
    if (TemplateSkeleton::shouldSeed(buffer, previous, carried))
        return Set {skeleton, skeleton};
    if (!next || next->sections.isEmpty())
        return Keep {};
    QSet<QString> present;
    for (const QString& line : buffer.split(u'\n'))
        present.insert(trimSpacesAndTabs(line));
    QStringList missing;
    for (const QString& heading : headings(*next))
        if (!present.contains(heading))
            missing.append(heading);
    if (missing.isEmpty())
        return Keep {};
    QString text = buffer;
    while (text.endsWith(u'\n'))
        text.chop(1);
    return Append {text + QStringLiteral("\n\n") + missing.join(QStringLiteral("\n\n")) + u'\n', skeleton};
}

MeetingTemplatePickerPlan::Plan MeetingTemplatePickerPlan::items(const QList<MeetingTemplateCatalog::Entry>& entries,
    const std::optional<QString>& defaultID, const std::optional<QString>& preselectID)
{
    Plan plan;
    plan.rowTitles.append(QStringLiteral("No template"));
    plan.rowTemplateIDs.append(std::nullopt);
    int defaultRow = 0;
    for (const MeetingTemplateCatalog::Entry& entry : entries) {
        const bool isDefault = defaultID && entry.meetingTemplate.id == *defaultID;
        QString suffix;
        if (entry.origin == MeetingTemplateCatalog::Origin::builtin)
            suffix = isDefault ? QStringLiteral(" (built in, default)") : QStringLiteral(" (built in)");
        else if (isDefault)
            suffix = QStringLiteral(" (default)");
        if (isDefault)
            defaultRow = int(plan.rowTitles.size());
        plan.rowTitles.append(entry.meetingTemplate.name + suffix);
        plan.rowTemplateIDs.append(entry.meetingTemplate.id);
    }
    plan.selectedRow = defaultRow;
    if (preselectID) {
        const auto row = std::find(plan.rowTemplateIDs.begin(), plan.rowTemplateIDs.end(), preselectID);
        if (row != plan.rowTemplateIDs.end())
            plan.selectedRow = int(row - plan.rowTemplateIDs.begin());
    }
    return plan;
}

} // namespace tollvane
