#pragma once
#include "cleanup/TollvaneCleanupTelemetry.h"
#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"
#include "packages/TollvaneAPIClient/TollvaneAPIDecision.h"
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"
#include "providers/OpenRouterProvider.h"

#include <QSet>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace apiclient {
class TollvaneAPISession;
}

namespace tollvane {

class HttpClient;

// The application's side of the cloud text service: token hooks, the base URL with the user's override, the
// client header, the transport (no cookies, cache or credentials; no redirect followed), the failure log line
// and the health report. Every outcome is a value. Calls may run from any thread; completions run where the
// transport answered (the HTTP client's thread).
class TollvaneAPIProvider {
public:
    struct Result {
        std::optional<QString> text;
        int httpStatus = 0;
        std::optional<apiclient::TollvaneAPIFailure> failure;
        qint64 latencyMs = 0;
        std::optional<QString> errorCode; // sanitized
        std::optional<int> urlErrorCode;
        friend bool operator==(const Result&, const Result&) = default;
    };
    struct DetailedResult {
        std::optional<QString> text;
        TollvaneCleanupTelemetry telemetry;
    };

    struct Environment {
        HttpClient* http = nullptr;
        apiclient::TollvaneAPISession* session = nullptr;
        std::function<std::optional<QString>()> baseURLOverride; // the "tollvaneAPIBaseURL" preference
        std::function<void(const QString&)> log; // the application log
        QString shortVersion;
        // Only tests point the service at a loopback server.
        bool allowLoopbackOverride = false;
        // An address used as it stands, ahead of the preference: a development cloud on this machine.
        std::function<std::optional<QString>()> pinnedBaseURL;
    };

    static constexpr double cleanupTimeout = 15;
    static const QSet<QString>& requestKinds();

    explicit TollvaneAPIProvider(Environment environment);
    static TollvaneAPIProvider& shared();
    // The shared provider's service address from now on, whatever the preference says; set once at start when the
    // preference names this machine beside an accounts backend on this machine (which the preference alone may not).
    static void pinSharedBaseURL(const QString& baseURL);

    // The override when accepted; else the default base URL, logging a rejected override each time.
    QString resolveBaseURL() const;
    QString clientHeader() const;
    apiclient::Transport transport() const;

    void clean(const QString& text, const QStringList& glossary, std::function<void(std::optional<QString>)> done);
    // The form the dictation uses: the prefetched token, and the call's timing figures.
    void cleanDetailed(const QString& text, const QStringList& glossary, std::function<void(DetailedResult)> done);
    // A cleanup of "ping"; records no health effect.
    void probe(std::function<void(Result)> done);

    void complete(const QString& text, const QStringList& glossary, const std::optional<QString>& token,
        apiclient::TokenRefresher refresher, const QString& baseURL, double timeout, apiclient::Transport transport,
        std::function<void(Result)> done) const;
    void send(const QByteArray& body, const std::optional<QString>& token, apiclient::TokenRefresher refresher,
        const QString& baseURL, double timeout, apiclient::Transport transport, std::function<void(Result)> done) const;
    // One task body with the session's token and refresh, the resolved base URL and this provider's transport.
    void process(const QByteArray& body, double timeout, std::function<void(Result)> done) const;

    // Starts fetching a token while the user is still speaking; the next cleanDetailed takes it.
    void prefetchAccessToken();
    // The prefetched token (at most once), or a fresh one from the session.
    void prefetchedAccessToken(std::function<void(std::optional<QString>)> done);

    static QString requestKind(const QByteArray& body);
    static QString failureLine(const apiclient::TollvaneAPIClient::FailureReport& report, const QString& kind);
    void logFailure(const apiclient::TollvaneAPIClient::FailureReport& report, const QString& kind) const;
    static std::optional<QByteArray> serverTimingHeader(const std::optional<HttpResponse>& response);

private:
    struct Prefetch;
    Environment m_env;
    std::mutex m_prefetchMutex;
    std::shared_ptr<Prefetch> m_prefetch;
};

// The last health effect of a cleanup call, read by the cleanup health model. Guarded by its own mutex.
struct TollvaneAPIHealthReport {
    static apiclient::TollvaneAPIDecision::HealthEffect stored();
    static void record(const std::optional<apiclient::TollvaneAPIFailure>& failure);
    static void reset(); // at sign-out
};

struct TollvaneAPIConnectionTest {
    // key, table, English default to the text shown; the default when the caller has no lookup.
    using Localize = std::function<QString(const QString& key, const QString& table, const QString& defaultText)>;
    static ProviderConnectionTest::Outcome outcome(
        const TollvaneAPIProvider::Result& result, const Localize& localize = {});
};

struct TollvaneAPILog {
    static QString baseURLRejectedLine(const QString& host, const QString& fallback);
    static QString meetingNotSentLine(apiclient::TollvaneMeeting::Refusal reason);
};

} // namespace tollvane
