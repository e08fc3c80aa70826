#include "meetings/calls/tests/MonitorRig.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace tollvane;
using calltest::MonitorRig;

namespace {

const QStringList kZoom = {QStringLiteral("us.zoom.Zoom")};

TEST(CallMonitor, ACallIsOfferedStartedAfterStartAndEndsWithTheCall)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::zoom));
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-detect: input sources = [zoom]")));
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-detect: prompting for zoom")));
    EXPECT_EQ(rig.controller->state(), MeetingState::idle) << "nothing records before Start";

    rig.bar.meetingStart(CallSource::zoom);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    EXPECT_EQ(rig.controller->activeSource(), CallSource::zoom);
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
    EXPECT_EQ(rig.monitor->boundaryDetector().state.kind, MeetingBoundaryDetector::Kind::capturing);

    rig.snapshot(QStringList {});
    rig.snapshot(QStringList {});
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    rig.snapshot(QStringList {});
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-detect: source ended → stopping capture")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.monitor->detector().state.kind, HuddleDetector::Kind::idle);
}

TEST(CallMonitor, AnUnreadableProcessListIsNoEndOfTheCall)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    rig.bar.meetingStart(CallSource::zoom);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    for (int i = 0; i < 5; ++i)
        rig.snapshot(std::nullopt);
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.monitor->detector().capturingMissCount, 0);
}

TEST(CallMonitor, AnotherCallBesideTheCapturedOneEndsItAndIsOfferedNotRecorded)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    rig.bar.meetingStart(CallSource::zoom);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    rig.snapshot(QStringList {QStringLiteral("us.zoom.Zoom"), QStringLiteral("teams")});
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting-boundary: call boundary detected — splitting (next=microsoft-teams)")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::teams));
    EXPECT_FALSE(rig.controller->pendingStartAfterCurrentEnds()) << "no capture of the new call before Start";
    // Ignore leaves the bar idle, and the ignored call is not offered again while it runs.
    rig.bar.meetingIgnore(CallSource::teams);
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
    rig.snapshot(QStringList {QStringLiteral("us.zoom.Zoom"), QStringLiteral("teams")});
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
}

TEST(CallMonitor, APromptHeldBackBehindABusyBarIsEscalatedOnceAfterThirtySeconds)
{
    MonitorRig rig;
    rig.bar.set(BarState::listening(), QString());
    rig.monitor->start();
    rig.snapshot(kZoom);
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-prompt: deferred (zoom, bar=listening)")));
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-prompt: anomaly, bar wedged at listening with no active dictation")));
    rig.seconds = 29;
    rig.snapshot(kZoom);
    EXPECT_TRUE(rig.notified.isEmpty());
    rig.seconds = 30;
    rig.snapshot(kZoom);
    rig.seconds = 90;
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.notified, QStringList {QStringLiteral("Tollvane found a meeting|Zoom looks like it's using your "
                                                        "microphone. Open Tollvane to start capturing it.")});
    // The bar comes free: the prompt shows.
    rig.bar.set(BarState::idle(), QString());
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::zoom));
}

// Without a debugging port only the browser's window title is seen, which is its active tab's: another tab in
// front says nothing of the call, which lasts while the browser records.
TEST(CallMonitor, AMeetCallSeenInTheWindowTitleSurvivesATabSwitch)
{
    MonitorRig rig;
    const QStringList chrome = {QStringLiteral("google-chrome")};
    rig.windowTitle = QStringLiteral("Meet - abc-defg-hij - Google Chrome");
    rig.monitor->start();
    rig.snapshot(chrome);
    ASSERT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet));
    EXPECT_FALSE(rig.monitor->callURL(CallSource::googleMeet)) << "a window title has no address";
    rig.bar.meetingStart(CallSource::googleMeet);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    rig.windowTitle = QStringLiteral("Inbox (3) - Google Chrome");
    for (int i = 0; i < 5; ++i)
        rig.snapshot(chrome);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    for (int i = 0; i < 3; ++i)
        rig.snapshot(QStringList {});
    EXPECT_NE(rig.controller->state(), MeetingState::recording) << "the browser let the microphone go";
}

TEST(CallMonitor, CallURLComesOnlyFromATabAddress)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    EXPECT_FALSE(rig.monitor->callURL(CallSource::zoom)) << "an application's evidence has no address";
    EXPECT_FALSE(rig.monitor->callURL(CallSource::teams));
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij?authuser=0");
    rig.tabs = {{meet, QStringLiteral("Meet - abc-defg-hij"), {}}};
    rig.snapshot(QStringList {QStringLiteral("chromium")});
    EXPECT_EQ(rig.monitor->callURL(CallSource::googleMeet), QUrl(meet));
}

// A Google Meet call captured from its tab ends when the tab's own title changes, not when another tab comes to
// the front: the tab list gives each tab its own title.
TEST(CallMonitor, ABrowserCallEndsWhenItsTabsTitleChanges)
{
    MonitorRig rig;
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
    const BrowserTab call {meet, QStringLiteral("Meet - abc-defg-hij"), {}};
    const BrowserTab mail {QStringLiteral("https://mail.example.com/"), QStringLiteral("Inbox (3)"), {}};
    const QStringList chromium = {QStringLiteral("chromium")};
    rig.tabs = {call};
    rig.monitor->start();
    rig.snapshot(chromium);
    ASSERT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet));
    rig.bar.meetingStart(CallSource::googleMeet);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    rig.tabs = {mail, call}; // the user reads mail beside the call
    for (int i = 0; i < 5; ++i)
        rig.snapshot(chromium);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_TRUE(rig.logged(QStringLiteral(
        "huddle-detect[diag]: transition isRunningInput=true url=https://meet.google.com/abc-defg-hij title=Meet - abc-defg-hij")));
    rig.tabs = {mail, {meet, QStringLiteral("You left the meeting"), {}}};
    rig.snapshot(chromium);
    rig.snapshot(chromium);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    rig.snapshot(chromium);
    EXPECT_TRUE(rig.logged(QStringLiteral(
        "huddle-detect: call ended by tab title (google-meet) in-call=\"meet - abc-defg-hij\" now=\"you left the meeting\"")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
}

// Without a debugging port a Chromium browser's tabs come from its session file, which keeps no titles, and its
// window's title is the title of the tab in front. The file tells a switch of tabs a few seconds after the window
// does: a title the window has shown for less time than that, with no newer file, is nobody's yet.
TEST(CallMonitor, ABrowserCallFromItsSessionFileEndsWithItsWindowsTitleNotWithATabSwitch)
{
    MonitorRig rig;
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
    const QString mail = QStringLiteral("https://mail.example.com/");
    QList<BrowserTab> tabs {{meet, {}, {}, 1, true}};
    qint64 written = QDateTime::currentMSecsSinceEpoch() - 60000;
    const auto poll = [&] {
        CallSnapshot s;
        TapScopePolicy::AudioProcess chromium;
        chromium.objectID = 100;
        chromium.bundleID = QStringLiteral("chromium");
        chromium.isRunningInput = true;
        s.processes = {chromium};
        s.windowOwners.insert(100, 1000);
        s.storedTabs.insert(100, tabs);
        s.storedTabsWrittenMs.insert(100, written);
        rig.deliver(s);
        rig.seconds += 2;
    };
    const QString inCall = QStringLiteral("Meet - abc-defg-hij - Chromium");
    const auto seenAs = [&](const QString& title) {
        return rig.logged(
            QStringLiteral("huddle-detect[diag]: transition isRunningInput=true url=%1 title=%2").arg(meet, title));
    };
    rig.windowTitle = inCall;
    rig.monitor->start();
    poll();
    ASSERT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet));
    rig.bar.meetingStart(CallSource::googleMeet);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    for (int i = 0; i < 5; ++i)
        poll();
    EXPECT_TRUE(seenAs(inCall)) << "the call's title, once it has held";

    // Another tab comes to the front: the window's title at once, the file later.
    rig.windowTitle = QStringLiteral("Inbox (3) - Chromium");
    poll();
    poll();
    tabs = {{meet, {}, {}, 1, false}, {mail, {}, {}, 1, true}};
    written = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 6; ++i)
        poll();
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_FALSE(seenAs(rig.windowTitle));
    // Back on the call: a file written since the window's title changed says the call's tab is in front.
    rig.windowTitle = inCall;
    tabs = {{meet, {}, {}, 1, true}, {mail, {}, {}, 1, false}};
    poll();
    written = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard lock(rig.mutex);
        rig.lines.clear();
    }
    poll();
    EXPECT_TRUE(seenAs(inCall)) << rig.lines.join(u'\n').toStdString();

    // The call's page says the user left: the file, which changes only when a tab goes elsewhere, stays.
    rig.windowTitle = QStringLiteral("You left the meeting - Chromium");
    for (int i = 0; i < 6; ++i)
        poll();
    EXPECT_EQ(rig.controller->state(), MeetingState::recording) << "a title held for less than 8 s and three polls";
    poll();
    EXPECT_TRUE(rig.logged(
        QStringLiteral("huddle-detect: call ended by tab title (google-meet) "
                       "in-call=\"meet - abc-defg-hij - chromium\" now=\"you left the meeting - chromium\"")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
    // The tab still shows the meeting's address and the browser still records: the call that ended is not offered
    // again until it stops.
    poll();
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
    rig.snapshot(QStringList {});
    poll();
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet)) << "a call again";
}

} // namespace
