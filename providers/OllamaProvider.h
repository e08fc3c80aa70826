#pragma once
#include "cleanup/CleanupIntensity.h"
#include "cleanup/CleanupTone.h"
#include "cleanup/PromptCatalog.h"
#include "providers/LocalModelRuntime.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class HttpClient;
class HttpStream;

// The client of two kinds of local model: an Ollama server over HTTP (one chat request per call, warm-up,
// availability and the installed models), and the built-in model run in this process through the local model
// runtime. Failures are results, never errors. Holds no state; calls may overlap from any thread and complete on
// the HTTP client's thread (or the runtime's).
//
// The reply to a chat request is read whole: one JSON object, or, when a server streams anyway, the NDJSON
// chunks joined, which count only when the stream reached its final "done" line.
class OllamaProvider {
public:
    struct Result {
        std::optional<QString> text;
        int status = 0;
        std::optional<QString> error;
        qint64 latencyMs = 0;
        std::optional<QByteArray> rawResponseData;
        std::optional<StageTimings> stageTimings;
    };

    static constexpr int dictationContextTokens = 8192;

    explicit OllamaProvider(HttpClient& http, LocalModelRuntime& runtime);
    // The shared HTTP client and runtime.
    static OllamaProvider& shared();

    static QJsonArray chatMessages(const QString& system, const Fewshot& fewshot, const QString& user);
    static QByteArray chatBody(const QString& model, const QJsonArray& messages, int contextTokens);
    static std::optional<QString> extractText(const QByteArray& body);
    static StageTimings stageTimings(const QByteArray& body);

    void complete(const QString& system, const QString& user, const Fewshot& fewshot, const QString& model,
        const QString& baseURL, double timeout, int contextTokens, std::function<void(Result)> done);
    // The same chat with the reply streamed: `onPiece` gets each piece of content as it arrives (on the client's
    // thread), `done` the whole reply as `complete` gives it. The handle cancels the request.
    std::shared_ptr<HttpStream> completeStreaming(const QString& system, const QString& user, const Fewshot& fewshot,
        const QString& model, const QString& baseURL, double timeout, int contextTokens,
        std::function<void(const QString&)> onPiece, std::function<void(Result)> done);
    // Asks the server to load the model; the answer and any error are ignored.
    void warm(const QByteArray& body, const QString& baseURL, double timeout, std::function<void()> done = {});
    void isAvailable(const QString& baseURL, std::function<void(bool)> done);
    void listInstalledModels(const QString& baseURL, double timeout, std::function<void(QStringList)> done);

    void completeBuiltin(const QString& system, const QString& user, const Fewshot& fewshot, int contextTokens,
        std::function<void(std::optional<QString>)> done);
    void completeBuiltinDictation(const QString& system, const QString& user, CleanupIntensity intensity,
        CleanupTone tone, std::function<void(std::optional<QString>)> done);
    void completeBuiltinDictationDetailed(const QString& system, const QString& user, CleanupIntensity intensity,
        CleanupTone tone, std::function<void(Result)> done);

private:
    HttpClient& m_http;
    LocalModelRuntime& m_runtime;
};

// Where an Ollama address points. Pure.
struct OllamaServer {
    // True for a loopback host (localhost, 127.0.0.0/8, ::1): the text stays on this computer.
    static bool isOnThisDevice(const QString& baseURL);
};

// The settings picker's view of the server's models. Pure.
struct OllamaModelCatalog {
    static QStringList parse(const QByteArray& body);
    static QStringList options(const QStringList& installed, const QString& current);
    // The value to store in place of `stored`, or none when it is already normal.
    static std::optional<QString> normalized(const QString& stored);
    static QStringList sortedUnique(const QStringList& names);
};

} // namespace tollvane
