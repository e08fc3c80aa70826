#include "meetings/calls/CallMonitor.h"

#include "design/L10n.h"
#include "diagnostics/MarrowbeckLog.h"
#include "meetings/calls/BrowserMeetTabs.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "meetings/session/MeetingController.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>

namespace tollvane {

namespace {

CallMonitor* g_sharedMonitor = nullptr;

} // namespace

std::optional<quint64> SnapshotPollPolicy::requestSnapshot()
{
    if (inFlight) {
        pendingFollowUp = true;
        return std::nullopt;
    }
    inFlight = true;
    return ++nextSeq;
}

SnapshotPollPolicy::Completion SnapshotPollPolicy::snapshotDelivered(quint64 seq)
{
    Completion out;
    out.apply = seq > lastAppliedSeq;
    lastAppliedSeq = std::max(lastAppliedSeq, seq);
    inFlight = false;
    if (pendingFollowUp) {
        pendingFollowUp = false;
        inFlight = true;
        out.followUp = ++nextSeq;
    }
    return out;
}

CallMonitor::CallMonitor(MarrowbeckBar& bar, MeetingController& meeting, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
    , m_meeting(meeting)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.enabled)
        m_hooks.enabled = &CallSources::enabled;
    if (!m_hooks.gatherOn)
        m_hooks.gatherOn = OffMainThread::pool();
    if (!m_hooks.now)
        m_hooks.now = [] {
            static QElapsedTimer clock = [] {
                QElapsedTimer c;
                c.start();
                return c;
            }();
            return double(clock.elapsed()) / 1000.0;
        };
    if (!m_hooks.tabs)
        m_hooks.tabs = [](quint16 port) { return BrowserTabCache::shared().tabs(port); };
    m_pollTimer.setInterval(m_hooks.pollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &CallMonitor::requestSnapshot);
    QPointer<CallMonitor> guard(this);
    // The bar passes its own source back; the detector's offer decides what starts.
    m_bar.onMeetingStart = [guard](CallSource) {
        if (guard)
            guard->perform(guard->m_detector.accept());
    };
    m_bar.onMeetingIgnore = [guard](CallSource) {
        if (!guard)
            return;
        guard->m_detector.ignore();
        guard->m_bar.set(BarState::idle(), QString());
    };
    m_meeting.onCaptureStopped = [guard] {
        if (!guard)
            return;
        guard->m_detector.captureStopped();
        guard->m_boundary.reset();
    };
    m_meeting.onCaptureStarted = [guard](const std::optional<CallSource>& source) {
        if (guard && source)
            guard->m_boundary.track(*source);
    };
    if (!g_sharedMonitor)
        g_sharedMonitor = this;
}

CallMonitor::~CallMonitor()
{
    m_bar.onMeetingStart = {};
    m_bar.onMeetingIgnore = {};
    m_meeting.onCaptureStopped = {};
    m_meeting.onCaptureStarted = {};
    if (g_sharedMonitor == this)
        g_sharedMonitor = nullptr;
}

CallMonitor* CallMonitor::shared()
{
    return g_sharedMonitor;
}

void CallMonitor::write(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
    else
        MarrowbeckLog::write(line);
}

void CallMonitor::start()
{
    if (m_installed)
        return;
    m_installed = true;
    write(QStringLiteral("huddle-detect: watching for Slack huddles"));
    m_pollTimer.start();
    requestSnapshot();
}

void CallMonitor::requestSnapshot()
{
    if (!m_installed)
        return;
    if (const std::optional<quint64> seq = m_pollPolicy.requestSnapshot())
        startSnapshot(*seq);
}

void CallMonitor::startSnapshot(quint64 seq)
{
    using Snapshot = std::optional<CallSnapshot>;
    // A browser call the detector captures is watched through its tab.
    std::optional<CallSource> diagnosing;
    if (m_detector.state.kind == HuddleDetector::Kind::capturing
        && (m_detector.state.source == CallSource::teams || m_detector.state.source == CallSource::googleMeet))
        diagnosing = m_detector.state.source;
    auto gather = m_hooks.gather;
    OffMainThread::run<Snapshot>(
        m_hooks.gatherOn, this, [gather]() -> Snapshot { return gather ? gather() : Snapshot {}; },
        [this, seq, diagnosing](Snapshot snapshot) { deliver(seq, snapshot, diagnosing); });
}

void CallMonitor::deliver(quint64 seq, const std::optional<CallSnapshot>& snapshot, std::optional<CallSource> diagnosing)
{
    if (!m_installed)
        return;
    const SnapshotPollPolicy::Completion done = m_pollPolicy.snapshotDelivered(seq);
    // A list that could not be read says nothing about the calls: treating it as empty would end every meeting
    // at a reconnect of the sound server.
    if (done.apply && snapshot) {
        m_latest = CallResolution::resolve(snapshot->processes, m_hooks.enabled,
            {snapshot->debugPorts, m_hooks.tabs, diagnosing, snapshot->windowOwners, m_hooks.windowTitles,
                snapshot->storedTabs, snapshot->storedTabsWrittenMs});
        m_latestDiagnosing = diagnosing;
        const QStringList lines = m_latest.appBundleLines;
        if (m_appBundleGate.shouldEmit(QSet<QString>(lines.begin(), lines.end())))
            for (const QString& line : lines)
                write(line);
        evaluate();
    }
    if (done.followUp)
        startSnapshot(*done.followUp);
}

std::optional<QUrl> CallMonitor::callURL(CallSource source) const
{
    const auto it = m_latest.evidence.constFind(source);
    if (it == m_latest.evidence.constEnd())
        return std::nullopt;
    const qsizetype colon = it->match.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString rest = it->match.mid(colon + 1);
    if (!rest.contains(QStringLiteral("://")))
        return std::nullopt;
    return QUrl(rest);
}

void CallMonitor::evaluate()
{
    CallSourceSet running = m_latest.running;
    if (m_inputSourcesGate.shouldEmit(running))
        write(QStringLiteral("huddle-detect: input sources = [%1]").arg(CallSources::slugList(running)));

    for (auto it = m_latest.evidence.constBegin(); it != m_latest.evidence.constEnd(); ++it)
        m_promptDiagnostics.evidence.insert(it.key(), it.value());

    const std::optional<CallSource> d = m_latestDiagnosing;
    // A tab from a session file has no title of its own: the window's, where it is the tab's.
    std::optional<BrowserGateDiagnostics::MatchedTab> match = m_latest.diagMatch;
    const std::optional<QString> windowTitle
        = m_frontTitle.observe(d && match && match->title.isEmpty() ? m_latest.diagWindowTitle : std::nullopt,
            m_latest.diagTabsWrittenMs, QDateTime::currentMSecsSinceEpoch(), m_hooks.now());
    if (match && windowTitle)
        match->title = *windowTitle;
    if (const auto line = m_gateDiagnostics.tick(d.has_value(), m_latest.diagIsRunningInput, match))
        write(*line);
    const std::optional<QString> title = match ? std::optional<QString>(match->title) : std::nullopt;
    const BrowserCallLiveness::Verdict verdict = m_liveness.observe(d.has_value(), title);
    ++(verdict == BrowserCallLiveness::Verdict::live    ? m_promptDiagnostics.live
            : verdict == BrowserCallLiveness::Verdict::ended ? m_promptDiagnostics.ended
                                                             : m_promptDiagnostics.unknown);
    if (verdict == BrowserCallLiveness::Verdict::ended && m_lastLivenessVerdict != verdict && d)
        write(BrowserCallLiveness::endedLogLine(*d, m_liveness.fingerprint, title));
    m_lastLivenessVerdict = verdict;
    // The tab now shows something else: the call it carried has ended, though its address may still match.
    if (verdict == BrowserCallLiveness::Verdict::ended && d)
        running.remove(*d);

    const BarState bar = m_bar.model().state();
    const bool promptVisible = m_detector.state.kind == HuddleDetector::Kind::prompting
        && bar == BarState::meetingDetected(m_detector.state.source);
    const bool recording = m_meeting.state() == MeetingState::recording;
    const bool camera = m_hooks.cameraActive && m_hooks.cameraActive();
    const std::optional<HuddleDetector::Effect> effect = m_detector.update(running, recording, promptVisible, camera);
    perform(effect);
    // The tab that said the call ended still shows its address while the browser records: that call is not offered
    // again until it stops running.
    if (effect && effect->kind == HuddleDetector::EffectKind::stopCapture
        && verdict == BrowserCallLiveness::Verdict::ended && d == effect->source)
        m_detector.state = HuddleDetector::State::of(HuddleDetector::Kind::ignored, effect->source);
    performBoundary(m_boundary.update(running));

    if (m_detector.state.kind == HuddleDetector::Kind::prompting && m_bar.model().state().is(BarState::Kind::idle))
        m_bar.set(BarState::meetingDetected(m_detector.state.source), QString());
    logPromptPresentation();
    emit evaluated();
}

void CallMonitor::perform(const std::optional<HuddleDetector::Effect>& effect)
{
    if (!effect)
        return;
    using K = HuddleDetector::EffectKind;
    switch (effect->kind) {
    case K::prompt:
        write(QStringLiteral("huddle-detect: prompting for %1").arg(CallSourceSlug::of(effect->source)));
        m_promptDiagnostics.live = m_promptDiagnostics.ended = m_promptDiagnostics.unknown = 0;
        m_promptDiagnostics.shownSource.reset();
        return;
    case K::startCapture: {
        write(QStringLiteral("huddle-detect: accepted → starting capture (%1)").arg(CallSourceSlug::of(effect->source)));
        const auto& probe = m_meeting.hooks().probeAppContext;
        const std::optional<MeetingAppContext> context = probe ? probe(effect->source) : std::nullopt;
        m_bar.set(BarState::idle(), QString());
        m_meeting.startWithCapturedAppContext(
            effect->source, ConsentSurface::huddle, MeetingCaptureMode::call, context);
        return;
    }
    case K::stopCapture:
        write(QStringLiteral("huddle-detect: source ended → stopping capture"));
        m_meeting.setPendingEndReason(MeetingContinuation::EndReason::sourceEnded);
        m_meeting.stop();
        return;
    case K::dismissPrompt:
        if (const auto& d = m_detector.lastDismissal)
            write(m_promptDiagnostics.dismissedLine(*d));
        if (m_bar.model().state().is(BarState::Kind::meetingDetected))
            m_bar.set(BarState::idle(), QString());
        return;
    }
}

void CallMonitor::performBoundary(const std::optional<MeetingBoundaryDetector::Effect>& effect)
{
    if (!effect)
        return;
    if (effect->kind == MeetingBoundaryDetector::EffectKind::resume) {
        write(QStringLiteral("meeting-boundary: tracked source reconnected within grace — resuming"));
        return;
    }
    write(QStringLiteral("meeting-boundary: call boundary detected — splitting (next=%1)")
              .arg(effect->next ? CallSourceSlug::of(*effect->next) : QStringLiteral("none")));
    m_meeting.stop();
    // Another call is the user's to start: it is offered on the bar, never recorded unasked.
    if (effect->next)
        perform(m_detector.offer(*effect->next));
}

void CallMonitor::logPromptPresentation()
{
    const BarState bar = m_bar.model().state();
    std::optional<HuddlePromptPresentation> presentation;
    std::optional<HuddlePromptAnomaly> anomaly;
    if (m_detector.state.kind == HuddleDetector::Kind::prompting) {
        const CallSource s = m_detector.state.source;
        if (bar == BarState::meetingDetected(s)) {
            presentation = HuddlePromptPresentation {HuddlePromptPresentation::Kind::shown, s, {}};
        } else {
            presentation = HuddlePromptPresentation {HuddlePromptPresentation::Kind::deferred, s, bar};
            const bool claimsDictation = bar.is(BarState::Kind::listening) || bar.is(BarState::Kind::transcribing)
                || bar.is(BarState::Kind::cleaning);
            if (claimsDictation && m_hooks.dictationBusy && !m_hooks.dictationBusy())
                anomaly = HuddlePromptAnomaly {bar};
        }
    }
    for (const QString& line : m_promptGate.shouldEmit(presentation, anomaly))
        write(line);
    if (const auto line = m_promptDiagnostics.shownLine(presentation, m_detector.promptTicks))
        write(*line);

    std::optional<PromptPresentation<CallSource>> observed;
    if (presentation)
        observed = PromptPresentation<CallSource> {presentation->kind == HuddlePromptPresentation::Kind::shown
                ? PromptPresentation<CallSource>::Kind::shown
                : PromptPresentation<CallSource>::Kind::deferred,
            presentation->source};
    const std::optional<CallSource> starved = m_starvation.observe(observed, m_hooks.now());
    if (!starved)
        return;
    write(QStringLiteral("huddle-prompt: escalated to notification (%1)").arg(CallSourceSlug::of(*starved)));
    if (m_hooks.notify)
        m_hooks.notify(L10n::string(QStringLiteral("huddle_prompt.escalation.title"), QStringLiteral("HuddlePrompt"),
                           QStringLiteral("Tollvane found a meeting")),
            L10n::format(L10n::string(QStringLiteral("huddle_prompt.escalation.body"), QStringLiteral("HuddlePrompt"),
                             QStringLiteral("%@ looks like it's using your microphone. Open Tollvane to start capturing it.")),
                {CallSourceInfo::displayName(*starved)}));
}

} // namespace tollvane
