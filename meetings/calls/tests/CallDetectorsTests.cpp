#include "meetings/calls/CallDetectors.h"
#include "meetings/calls/CallMonitor.h"
#include "meetings/calls/CallResolution.h"
#include "meetings/calls/HuddlePromptDiagnostics.h"
#include "meetings/session/MeetingController.h"

#include "platform/settings/UserDefaults.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using HK = HuddleDetector::Kind;
using HE = HuddleDetector::EffectKind;
constexpr CallSource zoom = CallSource::zoom;
constexpr CallSource meet = CallSource::googleMeet;
constexpr CallSource teams = CallSource::teams;

CallSourceSet set(std::initializer_list<CallSource> sources)
{
    return CallSourceSet(sources.begin(), sources.end());
}

TEST(HuddleDetector, OffersTheFirstSourceBySlugAndDismissesWhenItEnds)
{
    struct Row {
        CallSourceSet running;
        CallSource offered;
    };
    const Row rows[] = {{set({zoom, meet}), meet}, {set({CallSource::slackHuddle, CallSource::slackWeb}), CallSource::slackHuddle},
        {set({zoom, CallSource::zoomWeb}), zoom}, {set({CallSource::discordWeb, CallSource::discordCall}), CallSource::discordCall}};
    for (const Row& row : rows) {
        HuddleDetector d;
        EXPECT_EQ(d.update(row.running, false, false, false), (HuddleDetector::Effect {HE::prompt, row.offered}));
        EXPECT_EQ(d.state, HuddleDetector::State::of(HK::prompting, row.offered));
    }
    // A source that stops while offered ends the offer with the ticks reached; the other is offered next time.
    HuddleDetector d;
    d.update(set({meet, zoom}), false, false, false);
    d.update(set({meet, zoom}), false, true, false);
    d.update(set({meet, zoom}), false, true, false);
    EXPECT_EQ(d.update(set({zoom}), false, true, false)->kind, HE::dismissPrompt);
    EXPECT_EQ(d.lastDismissal, (HuddleDetector::Dismissal {meet, HuddleDetector::Dismissal::Reason::sourceEnded, 2}));
    EXPECT_EQ(d.update(set({zoom}), false, true, false), (HuddleDetector::Effect {HE::prompt, zoom}));
}

TEST(HuddleDetector, AHiddenPromptNeverExpiresAVisibleOneDoesAtSixty)
{
    HuddleDetector hidden;
    hidden.update(set({zoom}), false, false, false);
    for (int i = 0; i < 500; ++i)
        ASSERT_FALSE(hidden.update(set({zoom}), false, false, false));
    EXPECT_EQ(hidden.state.kind, HK::prompting);

    HuddleDetector d;
    d.update(set({zoom}), false, false, false);
    for (int i = 0; i < 59; ++i)
        ASSERT_FALSE(d.update(set({zoom}), false, true, false));
    EXPECT_EQ(d.update(set({zoom}), false, true, false)->kind, HE::dismissPrompt);
    EXPECT_EQ(d.lastDismissal, (HuddleDetector::Dismissal {zoom, HuddleDetector::Dismissal::Reason::expired, 60}));
    EXPECT_EQ(d.state.kind, HK::ignored);
    // Not offered again until it has stopped once.
    EXPECT_FALSE(d.update(set({zoom}), false, true, false));
    EXPECT_FALSE(d.update(set({}), false, true, false));
    EXPECT_EQ(d.update(set({zoom}), false, true, false)->kind, HE::prompt);
}

TEST(HuddleDetector, ACaptureEndsAfterThreeMissesInARow)
{
    HuddleDetector d;
    EXPECT_FALSE(d.accept());
    d.update(set({zoom}), false, true, false);
    EXPECT_EQ(d.accept(), (HuddleDetector::Effect {HE::startCapture, zoom}));
    EXPECT_FALSE(d.accept());
    EXPECT_FALSE(d.update(set({}), true, false, false));
    EXPECT_FALSE(d.update(set({}), true, false, false));
    EXPECT_FALSE(d.update(set({zoom}), true, false, false));
    EXPECT_EQ(d.capturingMissCount, 0);
    EXPECT_FALSE(d.update(set({}), true, false, false));
    EXPECT_FALSE(d.update(set({}), true, false, false));
    EXPECT_EQ(d.update(set({}), true, false, false)->kind, HE::stopCapture);
    EXPECT_EQ(d.state.kind, HK::idle);
    // The user's own stop: no new offer while the call keeps running.
    HuddleDetector u;
    u.update(set({zoom}), false, true, false);
    u.accept();
    u.captureStopped();
    EXPECT_EQ(u.state, HuddleDetector::State::of(HK::ignored, zoom));
    EXPECT_FALSE(u.update(set({zoom}), false, true, false));
}

TEST(HuddleDetector, ConfidenceFollowsTheCamera)
{
    HuddleDetector d;
    d.update(set({}), false, false, true);
    EXPECT_EQ(d.confidence, HuddleDetector::Confidence::none);
    d.update(set({zoom}), false, false, false);
    EXPECT_EQ(d.confidence, HuddleDetector::Confidence::weak);
    d.update(set({zoom}), false, false, true);
    EXPECT_EQ(d.confidence, HuddleDetector::Confidence::strong);
}

TEST(MeetingBoundaryDetector, SplitsForAnotherSourceAndEndsAfterTheGrace)
{
    using BK = MeetingBoundaryDetector::EffectKind;
    MeetingBoundaryDetector idle;
    EXPECT_FALSE(idle.update(set({zoom, teams})));

    MeetingBoundaryDetector b;
    b.track(zoom);
    EXPECT_EQ(b.update(set({zoom, teams})), (MeetingBoundaryDetector::Effect {BK::split, teams}));
    EXPECT_EQ(b.state.kind, MeetingBoundaryDetector::Kind::idle);

    // Missing for ten evaluations and back on the eleventh resumes.
    b.track(zoom);
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(b.update(set({})));
    EXPECT_EQ(b.update(set({zoom})), (MeetingBoundaryDetector::Effect {BK::resume, std::nullopt}));
    // Missing for eleven ends it on the eleventh.
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(b.update(set({})));
    EXPECT_EQ(b.update(set({})), (MeetingBoundaryDetector::Effect {BK::split, std::nullopt}));
    // While suspecting, the first other source by slug.
    b.track(zoom);
    b.update(set({}));
    EXPECT_EQ(b.update(set({teams, meet})), (MeetingBoundaryDetector::Effect {BK::split, meet}));
}

TEST(SnapshotPollPolicy, CoalescesRequestsAndDropsStaleSnapshots)
{
    SnapshotPollPolicy p;
    EXPECT_EQ(p.requestSnapshot(), 1u);
    EXPECT_FALSE(p.requestSnapshot());
    EXPECT_FALSE(p.requestSnapshot());
    EXPECT_FALSE(p.requestSnapshot());
    const SnapshotPollPolicy::Completion first = p.snapshotDelivered(1);
    EXPECT_TRUE(first.apply);
    EXPECT_EQ(first.followUp, 2u);
    EXPECT_FALSE(p.snapshotDelivered(2).followUp);
    // A snapshot not above the last applied one is not applied, and a pending follow-up still starts.
    EXPECT_EQ(p.requestSnapshot(), 3u);
    EXPECT_FALSE(p.requestSnapshot());
    const SnapshotPollPolicy::Completion stale = p.snapshotDelivered(2);
    EXPECT_FALSE(stale.apply);
    EXPECT_EQ(stale.followUp, 4u);
}

TEST(CallResolution, RecordingCallAppsAreLiveWhileTheirSwitchIsOn)
{
    const auto process = [](std::optional<QString> id, std::optional<QString> root, bool input) {
        TapScopePolicy::AudioProcess p;
        p.objectID = 7;
        p.bundleID = std::move(id);
        p.appBundleRoot = std::move(root);
        p.isRunningInput = input;
        return p;
    };
    const std::vector<TapScopePolicy::AudioProcess> processes = {
        process(QStringLiteral("us.zoom.Zoom"), std::nullopt, true),
        process(QStringLiteral("slack"), std::nullopt, false), // plays only
        process(QStringLiteral("electron"), QStringLiteral("/opt/teams"), true),
        process(QStringLiteral("firefox"), std::nullopt, true),
    };
    const CallResolution all = CallResolution::resolve(processes, [](CallSource) { return true; });
    EXPECT_EQ(all.running, set({zoom, teams}));
    EXPECT_EQ(all.evidence.value(zoom), (CallResolution::Evidence {QStringLiteral("us.zoom.Zoom"), QStringLiteral("bundle-id")}));
    EXPECT_EQ(all.appBundleLines,
        QStringList {QStringLiteral("huddle-detect: source microsoft-teams via app bundle teams (bundle=electron)")});

    const CallResolution noZoom
        = CallResolution::resolve(processes, [](CallSource s) { return s != CallSource::zoom; });
    EXPECT_EQ(noZoom.running, set({teams}));
    EXPECT_EQ(CallSources::appBundleDetectionLine(zoom, QStringLiteral("/opt/zoom"), std::nullopt),
        QStringLiteral("huddle-detect: source zoom via app bundle zoom (bundle=?)"));
}

TEST(CallSources, SlugsParseBackExactly)
{
    for (CallSource source : CallSourceInfo::all)
        EXPECT_EQ(CallSources::fromSlug(CallSourceSlug::of(source)), source);
    EXPECT_EQ(CallSources::fromSlug(QStringLiteral("slack-huddle-web")), CallSource::slackWeb);
    EXPECT_FALSE(CallSources::fromSlug(QStringLiteral("Slack-Huddle-Web")));
    EXPECT_FALSE(CallSources::fromSlug(QString()));
}

TEST(MeetingPlatformCatalog, EachSwitchGovernsItsPlatformAndItsWebForm)
{
    const QList<MeetingPlatformCatalog::Platform>& platforms = MeetingPlatformCatalog::platforms();
    ASSERT_EQ(platforms.size(), 5);
    EXPECT_EQ(platforms[3].id, QStringLiteral("googleMeet"));
    for (const MeetingPlatformCatalog::Platform& p : platforms)
        EXPECT_TRUE(p.isEnabled()) << "a switch never written is on: " << p.id.toStdString();
    UserDefaults::standard().set(QStringLiteral("detectZoom"), false);
    EXPECT_FALSE(platforms[1].isEnabled());
    EXPECT_FALSE(CallSources::enabled(CallSource::zoomWeb));
    EXPECT_TRUE(CallSources::enabled(CallSource::slackWeb));
    UserDefaults::standard().set(QStringLiteral("detectZoom"), true);
}

} // namespace

namespace {

TEST(HuddlePromptDiagnostics, LinesAreWrittenOncePerChangeWithTheirEvidence)
{
    using P = HuddlePromptPresentation;
    HuddlePromptLogGate gate;
    const P shownZoom {P::Kind::shown, zoom, {}};
    EXPECT_EQ(gate.shouldEmit(shownZoom, std::nullopt), QStringList {QStringLiteral("huddle-prompt: shown (zoom)")});
    EXPECT_TRUE(gate.shouldEmit(shownZoom, std::nullopt).isEmpty());
    EXPECT_EQ(gate.shouldEmit(shownZoom, HuddlePromptAnomaly {BarState::listening()}),
        (QStringList {QStringLiteral("huddle-prompt: shown (zoom)"),
            QStringLiteral("huddle-prompt: anomaly, bar wedged at listening with no active dictation")}));
    EXPECT_TRUE(gate.shouldEmit(std::nullopt, std::nullopt).isEmpty());
    EXPECT_EQ(gate.shouldEmit(shownZoom, std::nullopt).size(), 1) << "the same presentation coming back is logged";
    EXPECT_EQ((P {P::Kind::deferred, teams, BarState::meetingDetected(zoom)}).logLine(),
        QStringLiteral("huddle-prompt: deferred (microsoft-teams, bar=meetingDetected(zoom))"));

    HuddlePromptDiagnostics d;
    d.evidence.insert(CallSource::slackHuddle, {QStringLiteral("com.slack.Slack"), QStringLiteral("bundle-id")});
    const P shownSlack {P::Kind::shown, CallSource::slackHuddle, {}};
    EXPECT_EQ(d.shownLine(shownSlack, 3), QStringLiteral("huddle-prompt: shown detail (slack-huddle) "
                                                         "bundle=\"com.slack.Slack\" match=\"bundle-id\" ticks=3 "
                                                         "verdicts=live:0/ended:0/unknown:0"));
    EXPECT_FALSE(d.shownLine(shownSlack, 4));
    EXPECT_FALSE(d.shownLine(P {P::Kind::deferred, CallSource::slackHuddle, BarState::listening()}, 4));
    EXPECT_TRUE(d.shownLine(shownSlack, 5));
    EXPECT_EQ(d.dismissedLine({teams, HuddleDetector::Dismissal::Reason::sourceEnded, 7}),
        QStringLiteral("huddle-prompt: auto-dismissed (microsoft-teams, source-ended) bundle=\"unknown\" "
                       "match=\"unknown\" ticks=7 verdicts=live:0/ended:0/unknown:0"));
    // A tab's address keeps its escapes in the line.
    d.evidence.insert(teams, {QStringLiteral("chromium"), QStringLiteral("https://teams.example/l/19%3ameeting")});
    EXPECT_EQ(d.dismissedLine({teams, HuddleDetector::Dismissal::Reason::expired, 2}),
        QStringLiteral("huddle-prompt: auto-dismissed (microsoft-teams, expired) bundle=\"chromium\" "
                       "match=\"https://teams.example/l/19%3ameeting\" ticks=2 verdicts=live:0/ended:0/unknown:0"));
}

} // namespace
