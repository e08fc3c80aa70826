#pragma once
#include "platform/http/HttpRequest.h"

#include <functional>
#include <memory>

namespace tollvane {

// A running streamed request. cancel() may be called from any thread; the stream then finishes with a
// cancelled error unless it had already finished.
class HttpStream {
public:
    virtual ~HttpStream() = default;
    virtual void cancel() = 0;
};

// The HTTP client: no cookies, no cache, no stored credentials, no redirect followed unless the request asks,
// only http and https. Requests may be started from any thread; every callback of one client runs on the
// thread that owns it (for shared(), the application's main thread), never inside the call that started it.
class HttpClient {
public:
    using Completion = std::function<void(HttpOutcome)>;

    struct StreamHandlers {
        // Once, when the status line and headers have arrived; not called when the request fails before.
        std::function<void(const HttpResponse&)> onResponse;
        // Body bytes as they arrive, in order.
        std::function<void(const QByteArray&)> onData;
        // Exactly once, last: no error when the body arrived whole.
        std::function<void(const std::optional<HttpError>&)> onFinished;
    };

    virtual ~HttpClient() = default;

    // The whole body at once. An HTTP error status is a response, not a failure.
    virtual void send(HttpRequest request, Completion done) = 0;
    // The body piece by piece (event streams, downloads).
    virtual std::shared_ptr<HttpStream> stream(HttpRequest request, StreamHandlers handlers) = 0;

    // The body line by line: LF, CR and CR LF each end a line; a last line without an end is delivered too.
    std::shared_ptr<HttpStream> streamLines(HttpRequest request, std::function<void(const HttpResponse&)> onResponse,
        std::function<void(const QByteArray&)> onLine, std::function<void(const std::optional<HttpError>&)> onFinished);

    // The process-wide client, made on first use and owned by the application's main thread.
    static HttpClient& shared();
};

} // namespace tollvane
