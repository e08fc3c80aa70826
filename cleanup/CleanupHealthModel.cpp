#include "cleanup/CleanupHealthModel.h"
#include "cleanup/CleanupPrefs.h"
#include "cleanup/CleanupProviderStatus.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/OffMainThread.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/keychain/Keychain.h"
#include "platform/notify/DesktopNotifications.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUuid>
#include <mutex>

namespace tollvane {

using Provider = CleanupHealth::Provider;
using State = CleanupHealth::State;

namespace {

struct ProbeHook {
    std::mutex lock;
    CleanupHealthRetry::Probe probe;
};

ProbeHook& probeHook()
{
    static ProbeHook hook;
    return hook;
}

QString reportCode(const State& state)
{
    if (state.kind == State::Kind::dead)
        return QStringLiteral("no_credential");
    switch (state.degradedReason) {
    case CleanupHealth::DegradedReason::providerUnreachable:
        return QStringLiteral("provider_unreachable");
    case CleanupHealth::DegradedReason::structuringFailed:
        return QStringLiteral("structuring_failed");
    case CleanupHealth::DegradedReason::fellBackToRaw:
        break;
    }
    return QStringLiteral("fell_back_to_raw");
}

} // namespace

void CleanupHealthRetry::setProbe(Probe probe)
{
    std::lock_guard lock(probeHook().lock);
    probeHook().probe = std::move(probe);
}

CleanupHealthRetry::Probe CleanupHealthRetry::probe()
{
    std::lock_guard lock(probeHook().lock);
    return probeHook().probe;
}

CleanupHealthModel::Sources CleanupHealthModel::defaultSources()
{
    return {&CleanupPrefs::useClaude, &CleanupPrefs::cleanupProvider, &CleanupPrefs::localOnlyAI,
        [] { return apiclient::TollvaneAPISession::shared().isSignedIn(); },
        [] { return std::optional<apiclient::TollvaneAPIDecision::HealthEffect>(); },
        [] {
            const auto loaded = Keychain::shared().loadData(
                QStringLiteral("com.omberlyn.tollvane.openrouter-key"), QStringLiteral("openRouterAPIKey"));
            if (!loaded.isOk() || !loaded.value())
                return QString();
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString key = utf8.decode(*loaded.value());
            return utf8.hasError() ? QString() : key;
        }};
}

CleanupHealthModel& CleanupHealthModel::shared()
{
    static auto* model = [] {
        auto* made = new CleanupHealthModel(defaultSources(), CleanupProviderStatus::shared());
        // The switch and the local-only choice change what is healthy at once: the Home banner and the menu follow.
        QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, made, [made](const QString& key) {
            static const QStringList keys {QLatin1String(PrefsKey::useClaude), QLatin1String(PrefsKey::localOnlyAI),
                QLatin1String(PrefsKey::cleanupProvider)};
            if (keys.contains(key))
                made->reapplyCachedSignal();
        });
        return made;
    }();
    return *model;
}

CleanupHealthModel::CleanupHealthModel(Sources sources, CleanupProviderStatus& status, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_status(status)
{
    QPointer<CleanupHealthModel> self(this);
    // Path resolution may post from any thread; the flag is the model's, so it lands on the main thread.
    m_authObservation = NotificationObservation(
        QLatin1String(ClaudePathSearch::authChangedNotification), [self](const Notification& n) {
            const bool expired = n.userInfo.value(QStringLiteral("expired")).toBool();
            MainThread::async([self, expired] {
                if (!self || self->m_claudeExpired == expired)
                    return;
                self->m_claudeExpired = expired;
                self->refresh();
            });
        });
    connect(&m_status, &CleanupProviderStatus::degradedChanged, this, &CleanupHealthModel::refresh);
    refresh();
}

void CleanupHealthModel::refresh()
{
    if (m_keyLoaded)
        applySignal(m_cachedOpenRouterKey);
    QPointer<CleanupHealthModel> self(this);
    // On the pool kept for waiting work: a keychain read waits on another process. At the end of the process it gives
    // up, and the end waits for it a bounded moment, never for the store's answer.
    OffMainThread::waitingPool().start([self, load = m_sources.loadOpenRouterKey] {
        const QString key = load ? load() : QString();
        QMetaObject::invokeMethod(
            qApp,
            [self, key] {
                if (self)
                    self->reloadOpenRouterKey(key);
            },
            Qt::QueuedConnection);
    });
}

void CleanupHealthModel::reapplyCachedSignal()
{
    if (m_keyLoaded)
        applySignal(m_cachedOpenRouterKey);
}

void CleanupHealthModel::reloadOpenRouterKey(const QString& key)
{
    if (m_keyLoaded && key == m_cachedOpenRouterKey)
        return;
    m_keyLoaded = true;
    m_cachedOpenRouterKey = key;
    applySignal(key);
}

void CleanupHealthModel::applySignal(const QString& openRouterKey)
{
    const QString effective = m_sources.localOnlyAI() ? QStringLiteral("builtin") : m_sources.cleanupProvider();
    const Provider p = CleanupHealth::selected(m_sources.useClaude(), effective);

    std::optional<CleanupHealth::Signal> signal;
    bool credential = true;
    if (p == Provider::claude)
        credential = !m_claudeExpired;
    else if (p == Provider::openrouter)
        credential = !openRouterKey.isEmpty();
    else if (p == Provider::tollvane) {
        credential = m_sources.cloudSignedIn();
        if (credential)
            if (const auto effect = m_sources.cloudHealthEffect())
                signal = CleanupHealth::hostedEffectSignal(*effect);
    }
    if (!signal) {
        const auto degraded = m_status.degradedProvider();
        signal = CleanupHealth::Signal {p, credential,
            degraded && *degraded == effective ? CleanupHealth::CallOutcome::unreachable
                                               : CleanupHealth::CallOutcome::unknown};
    }
    const State next = CleanupHealth::reduce(*signal);

    bool changedAnything = false;
    if (p != m_provider) {
        m_provider = p;
        changedAnything = true;
    }
    if (CleanupHealth::shouldNotify(m_previousState, next)) {
        if (const auto body = CleanupHealthCopy::degradationNotificationBody(next, p))
            DesktopNotifications::shared().post({QUuid::createUuid().toString(QUuid::WithoutBraces),
                CleanupHealthCopy::notificationTitle(), *body, true});
        const QString line = QStringLiteral("cleanup health: ") + CleanupHealth::describe(next);
        if (next.kind == State::Kind::dead || next.kind == State::Kind::degraded)
            ErrorReporter::report(ErrorArea::cleanup, reportCode(next), line);
        else
            MarrowbeckLog::write(line);
    }
    m_previousState = next;
    if (!(next == m_state)) {
        m_state = next;
        changedAnything = true;
    }
    if (changedAnything)
        emit changed();
}

void CleanupHealthModel::probeAndReportNow(Provider provider, std::function<void()> done)
{
    QPointer<CleanupHealthModel> self(this);
    auto apply = [self, provider, done](CleanupHealthRetry::ProbeOutcome outcome) {
        if (self) {
            // A probe that sent nothing learned nothing: the provider's status stays as it was.
            if (outcome != CleanupHealthRetry::ProbeOutcome::skipped)
                self->m_status.report(
                    CleanupHealth::identifier(provider), outcome == CleanupHealthRetry::ProbeOutcome::unreachable);
            self->refresh();
        }
        if (done)
            done();
    };
    if (const auto probe = CleanupHealthRetry::probe())
        probe(provider, apply);
    else
        apply(CleanupHealthRetry::ProbeOutcome::unreachable);
}

void CleanupHealthModel::retry()
{
    if (m_probeState == CleanupHealthRetry::ProbeState::probing)
        return;
    m_probeState = CleanupHealthRetry::ProbeState::probing;
    emit changed();
    QPointer<CleanupHealthModel> self(this);
    probeAndReportNow(m_provider, [self] {
        if (!self)
            return;
        self->m_probeState = self->m_status.degraded() ? CleanupHealthRetry::ProbeState::idleFailed
                                                       : CleanupHealthRetry::ProbeState::idle;
        emit self->changed();
    });
}

} // namespace tollvane
