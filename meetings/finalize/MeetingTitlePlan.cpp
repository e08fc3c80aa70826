#include "meetings/finalize/MeetingTitlePlan.h"

namespace tollvane {

QString MeetingTitlePlan::decide(
    const QString& llmTitle, const std::optional<QString>& windowTitle, const std::optional<QString>& calendarTitle)
{
    if (calendarTitle && !calendarTitle->trimmed().isEmpty())
        return calendarTitle->trimmed();
    const QString model = llmTitle.trimmed();
    if (!model.isEmpty() && model.compare(QStringLiteral("Meeting"), Qt::CaseInsensitive) != 0)
        return model;
    // The window title was cleaned already; it goes in as it stands.
    if (windowTitle && !windowTitle->trimmed().isEmpty())
        return *windowTitle;
    return QStringLiteral("Meeting");
}

} // namespace tollvane
