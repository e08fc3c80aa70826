#pragma once
#include <QList>
#include <QString>

namespace tollvane {

// The card the companion shows when nobody has spoken for a while: the nudge, or the pause the idle policy made.
enum class MeetingIdleBanner { stillMeeting, autoPaused };

struct MeetingIdleBannerCopy {
    enum class Action { keepGoing, end, resume };
    static QString title(MeetingIdleBanner banner);
    static QString body(MeetingIdleBanner banner);
    // In the order shown; the first is the primary button.
    static QList<Action> actions(MeetingIdleBanner banner);
    static QString label(Action action);
};

} // namespace tollvane
