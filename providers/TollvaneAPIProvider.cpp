#include "providers/TollvaneAPIProvider.h"

#include "services/AppVersion.h"
#include "services/ShellLog.h"
#include "cleanup/CleanupPrefs.h"
#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/HttpClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

using apiclient::TollvaneAPIClient;
using apiclient::TollvaneAPIConfig;
using apiclient::TollvaneAPIDecision;
using apiclient::TollvaneAPIFailure;

namespace {

std::mutex gHealthMutex;
TollvaneAPIDecision::HealthEffect gHealth = TollvaneAPIDecision::HealthEffect::healthy;

std::mutex gPinnedMutex;
std::optional<QString> gPinnedBaseURL;

TollvaneAPIProvider::Result toResult(const TollvaneAPIClient::Result& r)
{
    return {r.text, r.httpStatus, r.failure, r.latencyMs,
        apiclient::TollvaneAPIResponse::sanitizedErrorCode(r.errorCode), r.urlErrorCode};
}

} // namespace

// One pending token fetch: the first answer is kept until someone takes it.
struct TollvaneAPIProvider::Prefetch {
    std::mutex mutex;
    bool finished = false;
    std::optional<QString> token;
    std::function<void(std::optional<QString>)> waiter;
};

const QSet<QString>& TollvaneAPIProvider::requestKinds()
{
    static const QSet<QString> kinds {"dictation", "meeting", "notes-v3", "ask", "structure", "polish"};
    return kinds;
}

TollvaneAPIProvider::TollvaneAPIProvider(Environment environment)
    : m_env(std::move(environment))
{
}

TollvaneAPIProvider& TollvaneAPIProvider::shared()
{
    static TollvaneAPIProvider provider({&HttpClient::shared(), &apiclient::TollvaneAPISession::shared(),
        [] { return CleanupPrefs::tollvaneAPIBaseURL(); }, [](const QString& line) { ShellLog::write(line); },
        AppVersion::shortVersion(), false, [] {
            std::lock_guard lock(gPinnedMutex);
            return gPinnedBaseURL;
        }});
    return provider;
}

void TollvaneAPIProvider::pinSharedBaseURL(const QString& baseURL)
{
    std::lock_guard lock(gPinnedMutex);
    gPinnedBaseURL = baseURL;
}

QString TollvaneAPIProvider::resolveBaseURL() const
{
    if (m_env.pinnedBaseURL)
        if (const std::optional<QString> pinned = m_env.pinnedBaseURL())
            return *pinned;
    const auto override = m_env.baseURLOverride ? m_env.baseURLOverride() : std::nullopt;
    const auto decision
        = TollvaneAPIConfig::overrideDecision(override.value_or(QString()), m_env.allowLoopbackOverride);
    switch (decision.kind) {
    case TollvaneAPIConfig::OverrideDecision::Kind::accepted:
        return decision.value;
    case TollvaneAPIConfig::OverrideDecision::Kind::rejected:
        if (m_env.log)
            m_env.log(TollvaneAPILog::baseURLRejectedLine(decision.value, TollvaneAPIConfig::defaultBaseURL));
        return TollvaneAPIConfig::defaultBaseURL;
    case TollvaneAPIConfig::OverrideDecision::Kind::useDefault:
        break;
    }
    return TollvaneAPIConfig::defaultBaseURL;
}

QString TollvaneAPIProvider::clientHeader() const
{
    return apiclient::TollvaneAPIRequest::clientHeader(
        QLatin1String(apiclient::TollvaneAPIRequest::clientPlatform), m_env.shortVersion);
}

apiclient::Transport TollvaneAPIProvider::transport() const
{
    return apiclient::httpTransport(*m_env.http);
}

void TollvaneAPIProvider::complete(const QString& text, const QStringList& glossary,
    const std::optional<QString>& token, apiclient::TokenRefresher refresher, const QString& baseURL, double timeout,
    apiclient::Transport transport, std::function<void(Result)> done) const
{
    TollvaneAPIClient::complete(
        text, glossary, token, std::move(refresher), baseURL, clientHeader(), timeout, std::move(transport),
        [this](const TollvaneAPIClient::FailureReport& report) { logFailure(report, "dictation"); },
        [done = std::move(done)](const TollvaneAPIClient::Result& result) { done(toResult(result)); });
}

void TollvaneAPIProvider::send(const QByteArray& body, const std::optional<QString>& token,
    apiclient::TokenRefresher refresher, const QString& baseURL, double timeout, apiclient::Transport transport,
    std::function<void(Result)> done) const
{
    const QString kind = requestKind(body);
    TollvaneAPIClient::send(
        body, token, std::move(refresher), baseURL, clientHeader(), timeout, std::move(transport),
        [this, kind](const TollvaneAPIClient::FailureReport& report) { logFailure(report, kind); },
        [done = std::move(done)](const TollvaneAPIClient::Result& result) { done(toResult(result)); });
}

void TollvaneAPIProvider::clean(
    const QString& text, const QStringList& glossary, std::function<void(std::optional<QString>)> done)
{
    m_env.session->accessToken([this, text, glossary, done = std::move(done)](std::optional<QString> token) {
        complete(text, glossary, token, m_env.session->refresher(), resolveBaseURL(), cleanupTimeout, transport(),
            [done](Result result) {
                TollvaneAPIHealthReport::record(result.failure);
                done(result.text);
            });
    });
}

void TollvaneAPIProvider::cleanDetailed(
    const QString& text, const QStringList& glossary, std::function<void(DetailedResult)> done)
{
    QElapsedTimer clock;
    clock.start();
    prefetchedAccessToken([this, clock, text, glossary, done = std::move(done)](std::optional<QString> token) {
        const qint64 clientMs = clock.elapsed();
        // The transport keeps the last response for the telemetry; a retry after a refresh overwrites it.
        struct Capture {
            std::optional<QByteArray> body;
            std::optional<HttpResponse> response;
        };
        auto capture = std::make_shared<Capture>();
        apiclient::Transport capturing
            = [capture, inner = transport()](const HttpRequest& request, std::function<void(HttpOutcome)> completion) {
                  inner(request, [capture, completion = std::move(completion)](HttpOutcome outcome) {
                      if (outcome) {
                          capture->body = outcome.value().body;
                          capture->response = outcome.value().response;
                      }
                      completion(std::move(outcome));
                  });
              };
        complete(text, glossary, token, m_env.session->refresher(), resolveBaseURL(), cleanupTimeout, capturing,
            [capture, clientMs, done](Result result) {
                TollvaneAPIHealthReport::record(result.failure);
                DetailedResult detailed;
                detailed.text = result.text;
                if (capture->body)
                    detailed.telemetry = TollvaneCleanupTelemetryParse::parseBody(*capture->body);
                detailed.telemetry.totalMs = result.latencyMs;
                detailed.telemetry.clientMs = clientMs;
                detailed.telemetry.serverTiming
                    = TollvaneCleanupTelemetryParse::parseServerTiming(serverTimingHeader(capture->response));
                done(detailed);
            });
    });
}

void TollvaneAPIProvider::probe(std::function<void(Result)> done)
{
    m_env.session->accessToken([this, done = std::move(done)](std::optional<QString> token) {
        complete(QStringLiteral("ping"), {}, token, m_env.session->refresher(), resolveBaseURL(), cleanupTimeout,
            transport(), done);
    });
}

void TollvaneAPIProvider::process(const QByteArray& body, double timeout, std::function<void(Result)> done) const
{
    apiclient::TollvaneAPISession* session = m_env.session;
    session->accessToken([this, body, timeout, session, done = std::move(done)](std::optional<QString> token) {
        send(body, token, session->refresher(), resolveBaseURL(), timeout, transport(), done);
    });
}

void TollvaneAPIProvider::prefetchAccessToken()
{
    auto prefetch = std::make_shared<Prefetch>();
    {
        std::lock_guard lock(m_prefetchMutex);
        m_prefetch = prefetch; // an earlier one is dropped, not cancelled
    }
    m_env.session->accessToken([prefetch](std::optional<QString> token) {
        std::function<void(std::optional<QString>)> waiter;
        {
            std::lock_guard lock(prefetch->mutex);
            prefetch->finished = true;
            prefetch->token = token;
            waiter = std::move(prefetch->waiter);
        }
        if (waiter)
            waiter(token);
    });
}

void TollvaneAPIProvider::prefetchedAccessToken(std::function<void(std::optional<QString>)> done)
{
    std::shared_ptr<Prefetch> prefetch;
    {
        std::lock_guard lock(m_prefetchMutex);
        prefetch.swap(m_prefetch); // used at most once
    }
    auto fresh = [this, done](std::optional<QString> token) {
        if (token)
            done(token);
        else
            m_env.session->accessToken(done);
    };
    if (!prefetch) {
        m_env.session->accessToken(done);
        return;
    }
    std::unique_lock lock(prefetch->mutex);
    if (!prefetch->finished) {
        prefetch->waiter = fresh;
        return;
    }
    const auto token = prefetch->token;
    lock.unlock();
    fresh(token);
}

QString TollvaneAPIProvider::requestKind(const QByteArray& body)
{
    const auto doc = QJsonDocument::fromJson(body);
    const auto task = doc.object().value(QStringLiteral("task"));
    if (!doc.isObject() || !task.isString())
        return QStringLiteral("unknown");
    if (task.toString() == QLatin1String("meeting")
        && doc.object().value(QStringLiteral("format")).toString() == QLatin1String("notes-v3"))
        return QStringLiteral("notes-v3");
    return requestKinds().contains(task.toString()) ? task.toString() : QStringLiteral("unknown");
}

QString TollvaneAPIProvider::failureLine(const TollvaneAPIClient::FailureReport& report, const QString& kind)
{
    const auto code = apiclient::TollvaneAPIResponse::sanitizedErrorCode(report.errorCode);
    const QString host = report.host && !report.host->isEmpty() ? *report.host : QStringLiteral("-");
    return QStringLiteral("[tollvane.request_failed kind=%1 failure=%2 status=%3 error=%4 url_error=%5 host=%6 "
                          "latency_ms=%7]")
        .arg(requestKinds().contains(kind) ? kind : QStringLiteral("unknown"), apiclient::toRaw(report.failure))
        .arg(report.httpStatus)
        .arg(code.value_or(QStringLiteral("-")),
            report.urlErrorCode ? QString::number(*report.urlErrorCode) : QStringLiteral("-"), host)
        .arg(report.latencyMs);
}

void TollvaneAPIProvider::logFailure(const TollvaneAPIClient::FailureReport& report, const QString& kind) const
{
    if (m_env.log)
        m_env.log(failureLine(report, kind));
}

std::optional<QByteArray> TollvaneAPIProvider::serverTimingHeader(const std::optional<HttpResponse>& response)
{
    if (!response)
        return std::nullopt;
    return response->header("Server-Timing");
}

apiclient::TollvaneAPIDecision::HealthEffect TollvaneAPIHealthReport::stored()
{
    std::lock_guard lock(gHealthMutex);
    return gHealth;
}

void TollvaneAPIHealthReport::record(const std::optional<TollvaneAPIFailure>& failure)
{
    std::lock_guard lock(gHealthMutex);
    gHealth = TollvaneAPIDecision::healthEffect(failure);
}

void TollvaneAPIHealthReport::reset()
{
    std::lock_guard lock(gHealthMutex);
    gHealth = TollvaneAPIDecision::HealthEffect::healthy;
}

ProviderConnectionTest::Outcome TollvaneAPIConnectionTest::outcome(
    const TollvaneAPIProvider::Result& result, const Localize& localize)
{
    const auto text = [&](const char* key, const char* defaultText) {
        const QString fallback = QString::fromUtf8(defaultText);
        return localize ? localize(QString::fromLatin1(key), QStringLiteral("Settings"), fallback) : fallback;
    };
    if (result.failure == TollvaneAPIFailure::needsSignIn)
        return ProviderConnectionTest::Failure {ProviderConnectionTest::FailureReason::needsSignIn,
            text("settings.cleanup.tollvane_not_signed_in", "Not signed in to your Tollvane account.")};
    if (!result.failure && result.text)
        return ProviderConnectionTest::Success {result.latencyMs};
    return ProviderConnectionTest::Failure {ProviderConnectionTest::FailureReason::unreachable,
        text("settings.cleanup.tollvane_unreachable", "Tollvane Cloud did not respond. Try again.")};
}

QString TollvaneAPILog::baseURLRejectedLine(const QString& host, const QString& fallback)
{
    return QStringLiteral("[tollvane.base_url_rejected host=%1 fallback=%2]")
        .arg(host.isEmpty() ? QStringLiteral("-") : host, fallback);
}

QString TollvaneAPILog::meetingNotSentLine(apiclient::TollvaneMeeting::Refusal reason)
{
    return QStringLiteral("[tollvane.meeting_not_sent reason=%1]").arg(apiclient::TollvaneMeeting::toRaw(reason));
}

} // namespace tollvane
