#pragma once
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

class AnalyticsClient;
class AnalyticsEvent;

// The thin facade over the product-analytics client: configured once at launch, honouring the user's opt-out,
// and the one way events leave the application. Only the closed vocabulary of AnalyticsEvent is sent, and the
// only identity is the account's opaque id: no e-mail address or other personal data ever reaches the client.
// capture() may be called from any thread; isConfigured changes once, early, on the main thread.
class Analytics {
public:
    // Settings that hold the project key and the ingestion endpoint. None is built in: while the key is empty,
    // analytics stays off.
    static constexpr const char* projectKeySetting = "analyticsProjectKey";
    static constexpr const char* ingestionEndpointSetting = "analyticsIngestionEndpoint";

    struct Configuration {
        QString projectKey;
        QUrl ingestionEndpoint;
    };

    static Analytics& shared();
    // A facade over `client`, for tests; shared() makes its own over the platform client.
    explicit Analytics(std::shared_ptr<AnalyticsClient> client);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // The two settings, trimmed.
    static Configuration configurationFromSettings();

    // Installs the error reporter's hooks (capture through this facade, the crash sentinel's area), then, once
    // per process, sets up the client from the configuration and the "analyticsOptOut" preference.
    void configure();
    void configure(const Configuration& configuration);
    bool isConfigured() const { return m_isConfigured.load(std::memory_order_acquire); }

    // Hands the event to the client when configured; otherwise does nothing.
    void capture(const AnalyticsEvent& event);
    // Sign-in: later events carry the account's opaque id. Nothing else about the user is sent; the client
    // offers no user properties, so the e-mail address never leaves with an event.
    void identify(const QString& userId);
    // Sign-out: later events are no longer tied to the account.
    void reset();
    // The privacy switch: the toggle event is captured while the client still accepts it, then the preference
    // is written (always) and the client told (when configured).
    void setSharingEnabled(bool enabled);
    // Termination: appTerminated, then onboardingAbandoned when onboarding was left at `abandonedStep`, then a
    // flush; all only when configured.
    void recordTermination(const std::optional<QString>& abandonedStep);
    void flush();

private:
    std::shared_ptr<AnalyticsClient> m_client;
    std::mutex m_configureMutex;
    std::atomic<bool> m_isConfigured {false};
};

} // namespace tollvane
