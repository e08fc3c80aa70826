#pragma once
#include "foundation/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace tollvane {

// Header fields in the order they are set or received.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Value of the first field named `name`, compared without regard to case.
std::optional<QByteArray> httpHeaderValue(const HttpHeaders& headers, const QByteArray& name);

// One request. The client keeps no cookies, cache or credentials, and follows no redirect unless asked.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    // Seconds without any progress (connecting, sending or receiving) before the request fails as timed out.
    double timeout = 60;
    // Seconds for the whole transfer, 0 for no limit (long downloads).
    double resourceTimeout = 0;
    bool followRedirects = false;

    // Replaces a field of the same name (any case) in place, or appends it.
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const { return httpHeaderValue(headers, name); }
    // Asks for the bytes from `offset` to the end ("Range: bytes=<offset>-").
    void setRangeFrom(qint64 offset);
};

struct HttpResponse {
    // The HTTP status; 0 stands for a response that is not an HTTP response.
    int status = 0;
    HttpHeaders headers;
    QUrl url;

    std::optional<QByteArray> header(const QByteArray& name) const { return httpHeaderValue(headers, name); }
};

// URL-loading error codes, numbered as the platform the application was first written for numbers them,
// so callers that test for a particular code (time-out: -1001) read the same values here.
namespace UrlError {
constexpr int unknown = -1;
constexpr int cancelled = -999;
constexpr int badURL = -1000;
constexpr int timedOut = -1001;
constexpr int unsupportedURL = -1002;
constexpr int cannotFindHost = -1003;
constexpr int cannotConnectToHost = -1004;
constexpr int networkConnectionLost = -1005;
constexpr int httpTooManyRedirects = -1007;
constexpr int notConnectedToInternet = -1009;
constexpr int badServerResponse = -1011;
constexpr int userAuthenticationRequired = -1013;
constexpr int secureConnectionFailed = -1200;
} // namespace UrlError

// A request that got no usable HTTP response.
struct HttpError {
    // Set for failures of URL loading (connection, time-out, TLS, cancellation); absent for any other failure.
    std::optional<int> urlErrorCode;
    QString message;

    static HttpError urlLoading(int code, QString message) { return {code, std::move(message)}; }
    static HttpError other(QString message) { return {std::nullopt, std::move(message)}; }
};

struct HttpReply {
    QByteArray body;
    HttpResponse response;
};

using HttpOutcome = Result<HttpReply, HttpError>;

} // namespace tollvane
