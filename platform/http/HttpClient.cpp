#include "platform/http/HttpClient.h"

#include "platform/http/HttpLineReader.h"

namespace tollvane {

std::shared_ptr<HttpStream> HttpClient::streamLines(HttpRequest request,
    std::function<void(const HttpResponse&)> onResponse, std::function<void(const QByteArray&)> onLine,
    std::function<void(const std::optional<HttpError>&)> onFinished)
{
    auto reader = std::make_shared<HttpLineReader>();
    StreamHandlers handlers;
    handlers.onResponse = std::move(onResponse);
    handlers.onData = [reader, onLine](const QByteArray& bytes) {
        for (const QByteArray& line : reader->feed(bytes)) {
            if (onLine)
                onLine(line);
        }
    };
    handlers.onFinished = [reader, onLine, onFinished](const std::optional<HttpError>& error) {
        if (!error) {
            for (const QByteArray& line : reader->finish()) {
                if (onLine)
                    onLine(line);
            }
        }
        if (onFinished)
            onFinished(error);
    };
    return stream(std::move(request), std::move(handlers));
}

} // namespace tollvane
