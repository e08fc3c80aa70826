#pragma once
#include "cleanup/CleanupHealth.h"
#include "foundation/NotificationCenter.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tollvane {

class CleanupProviderStatus;

struct CleanupHealthRetry {
    // skipped: nothing was sent (local-only mode), so nothing was learned about the provider.
    enum class ProbeOutcome { reachable, unreachable, skipped };
    enum class ProbeState { idle, probing, idleFailed };
    // Answers on the main thread. Installed by the application at start-up; with none, every probe is unreachable.
    using Probe = std::function<void(CleanupHealth::Provider, std::function<void(ProbeOutcome)> done)>;
    static void setProbe(Probe probe);
    static Probe probe();
};

// The health of the configured cleanup provider for the menu, the Home banner and the settings. Publishes one
// state and provider; on each change writes one log line or failure report and, for dead and degraded, posts
// one desktop notification. Main thread only; the OpenRouter key is read on the thread pool and handed back.
class CleanupHealthModel : public QObject {
    Q_OBJECT
public:
    // Where the signals come from. The defaults read the preferences, the keychain and the cloud session's
    // sign-in (whose hook the account sets); the last health effect is the application's to wire (none until then).
    struct Sources {
        std::function<bool()> useClaude;
        std::function<QString()> cleanupProvider;
        std::function<bool()> localOnlyAI;
        std::function<bool()> cloudSignedIn;
        std::function<std::optional<apiclient::TollvaneAPIDecision::HealthEffect>()> cloudHealthEffect;
        std::function<QString()> loadOpenRouterKey; // off the main thread; empty when missing or unreadable
    };
    static Sources defaultSources();

    static CleanupHealthModel& shared();
    CleanupHealthModel(Sources sources, CleanupProviderStatus& status, QObject* parent = nullptr);

    CleanupHealth::State state() const { return m_state; }
    CleanupHealth::Provider provider() const { return m_provider; }
    CleanupHealthRetry::ProbeState probeState() const { return m_probeState; }

    void refresh();
    // Evaluates again with the key read last, when it was read: after a sign-in, a sign-out or a provider commit.
    void reapplyCachedSignal();
    // Probes one provider, records the answer in the provider status, then refreshes; `done` after that.
    void probeAndReportNow(CleanupHealth::Provider provider, std::function<void()> done = {});
    // The Home banner's retry: probes the current provider unless a probe is already running.
    void retry();

signals:
    void changed();

private:
    void applySignal(const QString& openRouterKey);
    void reloadOpenRouterKey(const QString& key);

    Sources m_sources;
    CleanupProviderStatus& m_status;
    CleanupHealth::State m_state;
    CleanupHealth::Provider m_provider = CleanupHealth::Provider::claude;
    std::optional<CleanupHealth::State> m_previousState;
    QString m_cachedOpenRouterKey;
    bool m_keyLoaded = false;
    bool m_claudeExpired = false; // the last "marrowbeckAuthChanged": no usable Claude Code found
    CleanupHealthRetry::ProbeState m_probeState = CleanupHealthRetry::ProbeState::idle;
    NotificationObservation m_authObservation;
};

} // namespace tollvane
