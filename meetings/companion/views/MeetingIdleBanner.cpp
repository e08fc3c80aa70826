#include "meetings/companion/views/MeetingIdleBanner.h"

#include "design/L10n.h"

namespace tollvane {

namespace {
QString library(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}
} // namespace

QString MeetingIdleBannerCopy::title(MeetingIdleBanner banner)
{
    return banner == MeetingIdleBanner::stillMeeting ? library("library.meeting_idle.still_title", "Still meeting?")
                                                     : library("library.meeting_idle.paused_title", "Capture paused");
}

QString MeetingIdleBannerCopy::body(MeetingIdleBanner banner)
{
    return banner == MeetingIdleBanner::stillMeeting
        ? library("library.meeting_idle.still_body",
              "No one has spoken for 5 minutes. The capture pauses in 5 minutes if you do not answer.")
        : library("library.meeting_idle.paused_body",
              "No one spoke for 10 minutes, so the capture paused. Nothing is lost.");
}

QList<MeetingIdleBannerCopy::Action> MeetingIdleBannerCopy::actions(MeetingIdleBanner banner)
{
    if (banner == MeetingIdleBanner::stillMeeting)
        return {Action::keepGoing, Action::end};
    return {Action::resume};
}

QString MeetingIdleBannerCopy::label(Action action)
{
    switch (action) {
    case Action::keepGoing:
        return library("library.meeting_idle.keep_going", "Keep going");
    case Action::end:
        return library("library.meeting_idle.end", "End");
    case Action::resume:
        return library("library.meeting_idle.resume", "Resume");
    }
    return {};
}

} // namespace tollvane
