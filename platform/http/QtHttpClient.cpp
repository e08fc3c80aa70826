#include "platform/http/QtHttpClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

namespace tollvane {

namespace {

int urlErrorCodeFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return UrlError::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return UrlError::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return UrlError::cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return UrlError::timedOut;
    case QNetworkReply::OperationCanceledError:
        return UrlError::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return UrlError::secureConnectionFailed;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return UrlError::notConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return UrlError::httpTooManyRedirects;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return UrlError::userAuthenticationRequired;
    case QNetworkReply::ProtocolUnknownError:
        return UrlError::unsupportedURL;
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return UrlError::badServerResponse;
    default:
        return UrlError::unknown;
    }
}

// Once a status line has arrived, QtNetwork reports error statuses as errors too (400 as an invalid operation,
// 5xx as server errors); only a broken connection or a broken protocol means the body did not arrive whole.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return (error >= 1 && error <= 199) || error == QNetworkReply::ProtocolFailure;
}

bool isSafeHeaderText(const QByteArray& text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// Requests refused before anything is sent: other schemes (file:, data:) would read local resources, and a
// line break in a header field would let a value write further fields.
std::optional<HttpError> refusal(const HttpRequest& request)
{
    const QString scheme = request.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return HttpError::urlLoading(UrlError::unsupportedURL, QStringLiteral("only http and https are supported"));
    if (!request.url.isValid() || request.url.host().isEmpty())
        return HttpError::urlLoading(UrlError::badURL, QStringLiteral("the address is not a usable URL"));
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || !isSafeHeaderText(name) || !isSafeHeaderText(value) || name.contains(':'))
            return HttpError::urlLoading(UrlError::badURL, QStringLiteral("a header field is malformed"));
    }
    return std::nullopt;
}

struct StreamControl {
    std::mutex mutex;
    QObject* transfer = nullptr; // guarded by mutex; cleared when the transfer goes away
    std::atomic<bool> cancelRequested = false;
};

class Transfer : public QObject {
public:
    Transfer(QObject* parent, HttpRequest request, HttpClient::Completion done)
        : QObject(parent)
        , m_request(std::move(request))
        , m_done(std::move(done))
    {
    }

    Transfer(QObject* parent, HttpRequest request, HttpClient::StreamHandlers handlers,
        std::shared_ptr<StreamControl> control)
        : QObject(parent)
        , m_request(std::move(request))
        , m_handlers(std::move(handlers))
        , m_control(std::move(control))
        , m_streaming(true)
    {
        std::lock_guard lock(m_control->mutex);
        m_control->transfer = this;
    }

    ~Transfer() override
    {
        if (m_control) {
            std::lock_guard lock(m_control->mutex);
            m_control->transfer = nullptr;
        }
        if (m_reply) {
            QObject::disconnect(m_reply, nullptr, this, nullptr);
            m_reply->abort();
            delete m_reply;
        }
    }

    void start(QNetworkAccessManager* manager)
    {
        if (m_control && m_control->cancelRequested) {
            fail(HttpError::urlLoading(UrlError::cancelled, QStringLiteral("cancelled")));
            return;
        }
        if (const auto error = refusal(m_request)) {
            fail(*error);
            return;
        }

        QNetworkRequest request(m_request.url);
        for (const auto& [name, value] : m_request.headers)
            request.setRawHeader(name, value);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
            m_request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                      : QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

        const QByteArray method = m_request.method.toUpper();
        const QByteArray& body = m_request.body;
        if (method == "GET" && body.isEmpty())
            m_reply = manager->get(request);
        else if (method == "HEAD" && body.isEmpty())
            m_reply = manager->head(request);
        else if (method == "DELETE" && body.isEmpty())
            m_reply = manager->deleteResource(request);
        else if (method == "POST")
            m_reply = manager->post(request, body);
        else if (method == "PUT")
            m_reply = manager->put(request, body);
        else
            m_reply = manager->sendCustomRequest(request, method, body);

        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { timeOut(); });
        restartIdle();
        if (m_request.resourceTimeout > 0) {
            m_total.setSingleShot(true);
            connect(&m_total, &QTimer::timeout, this, [this] { timeOut(); });
            m_total.start(toMs(m_request.resourceTimeout));
        }

        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            restartIdle();
            deliverResponse();
        });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            restartIdle();
            if (m_streaming)
                deliverData();
        });
        connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { restartIdle(); });
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this] { restartIdle(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { finished(); });
    }

    void cancel()
    {
        if (m_finished)
            return;
        m_cancelled = true;
        if (m_reply)
            m_reply->abort();
    }

private:
    static int toMs(double seconds)
    {
        const double ms = seconds * 1000.0;
        return ms < 1 ? 1 : (ms > 2e9 ? 2000000000 : int(ms));
    }

    void restartIdle()
    {
        if (!m_finished)
            m_idle.start(toMs(m_request.timeout));
    }

    void timeOut()
    {
        if (m_finished)
            return;
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    }

    HttpResponse response() const
    {
        HttpResponse response;
        response.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.url = m_reply->url();
        for (const auto& pair : m_reply->rawHeaderPairs())
            response.headers.emplaceBack(pair.first, pair.second);
        return response;
    }

    bool hasStatus() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

    void deliverResponse()
    {
        if (!m_streaming || m_responseGiven || !hasStatus())
            return;
        // With redirects followed, the headers of each hop arrive; only the last one is the answer.
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!m_finished && m_request.followRedirects && status >= 300 && status < 400
            && m_reply->hasRawHeader("Location"))
            return;
        m_responseGiven = true;
        if (m_handlers.onResponse && !cancelRequested())
            m_handlers.onResponse(response());
    }

    void deliverData()
    {
        deliverResponse();
        const QByteArray bytes = m_reply->readAll();
        if (!bytes.isEmpty() && m_handlers.onData && !cancelRequested())
            m_handlers.onData(bytes);
    }

    bool cancelRequested() const { return m_control && m_control->cancelRequested; }

    void finished()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_idle.stop();
        m_total.stop();

        const QNetworkReply::NetworkError error = m_reply->error();
        std::optional<HttpError> failure;
        if (m_timedOut) {
            failure = HttpError::urlLoading(UrlError::timedOut, QStringLiteral("the request timed out"));
        } else if (m_cancelled || cancelRequested()) {
            failure = HttpError::urlLoading(UrlError::cancelled, QStringLiteral("cancelled"));
        } else if (!hasStatus() || isTransportError(error)) {
            failure = HttpError::urlLoading(urlErrorCodeFor(error), m_reply->errorString());
        }

        if (m_streaming && !failure)
            deliverData();
        std::optional<HttpOutcome> outcome;
        if (!m_streaming)
            outcome = failure ? HttpOutcome::failure(*failure)
                              : HttpOutcome::ok(HttpReply {m_reply->readAll(), response()});
        const auto onFinished = std::move(m_handlers.onFinished);
        const auto done = std::move(m_done);
        m_handlers = {};
        m_done = nullptr;
        m_reply->deleteLater();
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        m_reply = nullptr;
        deleteLater();
        // Last, touching nothing of this transfer afterwards: the callback may tear the client down.
        if (onFinished)
            onFinished(failure);
        if (done && outcome)
            done(std::move(*outcome));
    }

    // Failures found before anything was sent still reach the caller on a later turn, never inside start.
    void fail(HttpError error)
    {
        m_finished = true;
        QTimer::singleShot(0, this, [this, error] {
            const auto onFinished = std::move(m_handlers.onFinished);
            const auto done = std::move(m_done);
            m_handlers = {};
            m_done = nullptr;
            deleteLater();
            if (onFinished)
                onFinished(error);
            if (done)
                done(HttpOutcome::failure(error));
        });
    }

    HttpRequest m_request;
    HttpClient::Completion m_done;
    HttpClient::StreamHandlers m_handlers;
    std::shared_ptr<StreamControl> m_control;
    bool m_streaming = false;
    QNetworkReply* m_reply = nullptr;
    QTimer m_idle;
    QTimer m_total;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_responseGiven = false;
};

class StreamHandle final : public HttpStream {
public:
    explicit StreamHandle(std::shared_ptr<StreamControl> control)
        : m_control(std::move(control))
    {
    }

    void cancel() override
    {
        m_control->cancelRequested = true;
        std::lock_guard lock(m_control->mutex);
        if (auto* transfer = static_cast<Transfer*>(m_control->transfer))
            QMetaObject::invokeMethod(
                transfer, [transfer] { transfer->cancel(); }, Qt::QueuedConnection);
    }

private:
    std::shared_ptr<StreamControl> m_control;
};

} // namespace

class QtHttpClient::Engine : public QObject {
public:
    ~Engine() override
    {
        // Transfers first: they abort their replies, which belong to the manager.
        const auto transfers = findChildren<Transfer*>(QString(), Qt::FindDirectChildrenOnly);
        qDeleteAll(transfers);
        delete m_manager;
    }

    void start(Transfer* transfer)
    {
        if (!m_manager)
            m_manager = new QNetworkAccessManager();
        transfer->start(m_manager);
    }

private:
    QNetworkAccessManager* m_manager = nullptr;
};

QtHttpClient::QtHttpClient(QThread* owner)
    : m_engine(new Engine)
{
    if (owner && owner != QThread::currentThread())
        m_engine->moveToThread(owner);
}

QtHttpClient::~QtHttpClient()
{
    if (m_engine->thread() == QThread::currentThread())
        delete m_engine;
    else
        m_engine->deleteLater();
}

void QtHttpClient::send(HttpRequest request, Completion done)
{
    Engine* engine = m_engine;
    QMetaObject::invokeMethod(
        engine,
        [engine, request = std::move(request), done = std::move(done)]() mutable {
            engine->start(new Transfer(engine, std::move(request), std::move(done)));
        },
        Qt::QueuedConnection);
}

std::shared_ptr<HttpStream> QtHttpClient::stream(HttpRequest request, StreamHandlers handlers)
{
    auto control = std::make_shared<StreamControl>();
    Engine* engine = m_engine;
    QMetaObject::invokeMethod(
        engine,
        [engine, control, request = std::move(request), handlers = std::move(handlers)]() mutable {
            engine->start(new Transfer(engine, std::move(request), std::move(handlers), control));
        },
        Qt::QueuedConnection);
    return std::make_shared<StreamHandle>(control);
}

HttpClient& HttpClient::shared()
{
    // Never destroyed: it must not outlive the application object's thread on the way out.
    static QtHttpClient* client
        = new QtHttpClient(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    return *client;
}

} // namespace tollvane
