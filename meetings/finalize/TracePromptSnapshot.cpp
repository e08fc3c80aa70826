#include "meetings/finalize/TracePromptSnapshot.h"

#include "cleanup/MeetingPrompts.h"
#include "meetings/finalize/MeetingStructuring.h"

namespace tollvane {

std::pair<QString, QString> TracePromptSnapshot::meetingStructuring(
    const QString& provider, const QString& transcript, const QString& today, const QStringList& glossary)
{
    const QString system
        = provider == u"claude" ? MeetingPrompts::meetingSystemPrompt() : MeetingPrompts::genericSystemPrompt;
    // The single-shot request as the trace shows it: no existing projects or tags.
    MeetingStructuring::Request request;
    request.transcript = transcript;
    request.today = today;
    request.glossary = glossary;
    return {system, MeetingStructuring::singleShotPrompt(request)};
}

} // namespace tollvane
