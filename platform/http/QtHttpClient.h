#pragma once
#include "platform/http/HttpClient.h"

class QThread;

namespace tollvane {

// HttpClient over QtNetwork. One QNetworkAccessManager lives on the owner thread, which must run a Qt event
// loop; requests from other threads are handed to it with queued calls, and every callback runs there.
class QtHttpClient final : public HttpClient {
public:
    // `owner` defaults to the calling thread.
    explicit QtHttpClient(QThread* owner = nullptr);
    // Requests still running are aborted without calling their callbacks.
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    void send(HttpRequest request, Completion done) override;
    std::shared_ptr<HttpStream> stream(HttpRequest request, StreamHandlers handlers) override;

    class Engine;

private:
    Engine* m_engine;
};

} // namespace tollvane
