#include "providers/OllamaProvider.h"

#include "cleanup/CleanupRouting.h"
#include "platform/http/HttpClient.h"
#include "providers/ProviderReply.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

std::optional<QUrl> endpoint(const QString& baseURL, const QString& path)
{
    QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path);
    return url;
}

std::optional<qint64> integerMember(const QJsonObject& object, const char* key)
{
    const auto value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Range first: converting a double past what 64 bits hold is undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d))
        return std::nullopt; // not an integer we can hold
    return qint64(d);
}

StageTimings timingsOf(const QJsonObject& object)
{
    StageTimings timings;
    const auto ms = [](std::optional<qint64> ns) { return ns ? std::optional<qint64>(*ns / 1'000'000) : std::nullopt; };
    timings.loadMs = ms(integerMember(object, "load_duration"));
    timings.promptEvalMs = ms(integerMember(object, "prompt_eval_duration"));
    timings.promptEvalCount = integerMember(object, "prompt_eval_count");
    timings.evalMs = ms(integerMember(object, "eval_duration"));
    timings.evalCount = integerMember(object, "eval_count");
    return timings;
}

// The reply as one object: a whole JSON object, or the chunks of a stream folded into the last one with the
// pieces of content joined. None for a stream that never reached "done", or for anything that is not JSON.
std::optional<QJsonObject> replyObject(const QByteArray& body)
{
    QJsonParseError error;
    const auto whole = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError)
        return whole.isObject() ? std::optional(whole.object()) : std::nullopt;
    QString content;
    QJsonObject last;
    bool done = false;
    for (const QByteArray& line : body.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const auto chunk = QJsonDocument::fromJson(line);
        if (!chunk.isObject())
            return std::nullopt;
        last = chunk.object();
        content += last.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toString();
        done = last.value(QStringLiteral("done")).toBool();
    }
    if (!done)
        return std::nullopt;
    QJsonObject message = last.value(QStringLiteral("message")).toObject();
    message.insert(QStringLiteral("content"), content);
    last.insert(QStringLiteral("message"), message);
    return last;
}

} // namespace

OllamaProvider::OllamaProvider(HttpClient& http, LocalModelRuntime& runtime)
    : m_http(http)
    , m_runtime(runtime)
{
}

namespace {

// The shared provider outlives the application's runtime, so it asks for the runtime of the moment on every call.
class CurrentLocalModelRuntime final : public LocalModelRuntime {
public:
    std::optional<QString> builtinModelPath() override { return LocalModelRuntime::shared().builtinModelPath(); }
    void complete(const QString& modelPath, const QString& system, const Fewshot& fewshot, const QString& user,
        int contextTokens, std::function<void(LocalCompletion)> done) override
    {
        LocalModelRuntime::shared().complete(modelPath, system, fewshot, user, contextTokens, std::move(done));
    }
    void warmLoad(const QString& modelPath, int contextTokens, const QString& system, const Fewshot& fewshot,
        std::function<bool()> isCancelled, std::function<void(bool)> done) override
    {
        LocalModelRuntime::shared().warmLoad(
            modelPath, contextTokens, system, fewshot, std::move(isCancelled), std::move(done));
    }
    void unload() override { LocalModelRuntime::shared().unload(); }
};

} // namespace

OllamaProvider& OllamaProvider::shared()
{
    static CurrentLocalModelRuntime runtime;
    static OllamaProvider provider(HttpClient::shared(), runtime);
    return provider;
}

QJsonArray OllamaProvider::chatMessages(const QString& system, const Fewshot& fewshot, const QString& user)
{
    const auto message = [](const char* role, const QString& content) {
        return QJsonObject {{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
    };
    QJsonArray messages {message("system", system)};
    for (const auto& pair : fewshot) {
        messages.append(message("user", pair.user));
        messages.append(message("assistant", pair.assistant));
    }
    messages.append(message("user", user));
    return messages;
}

QByteArray OllamaProvider::chatBody(const QString& model, const QJsonArray& messages, int contextTokens)
{
    const QJsonObject body {
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("stream"), false},
        {QStringLiteral("options"),
            QJsonObject {{QStringLiteral("temperature"), 0}, {QStringLiteral("num_ctx"), contextTokens}}},
        {QStringLiteral("keep_alive"), QStringLiteral("30m")},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QString> OllamaProvider::extractText(const QByteArray& body)
{
    const auto object = replyObject(body);
    if (!object)
        return std::nullopt;
    const auto content = object->value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString() || content.toString().isEmpty())
        return std::nullopt;
    return content.toString();
}

StageTimings OllamaProvider::stageTimings(const QByteArray& body)
{
    const auto object = replyObject(body);
    return object ? timingsOf(*object) : StageTimings {};
}

void OllamaProvider::complete(const QString& system, const QString& user, const Fewshot& fewshot, const QString& model,
    const QString& baseURL, double timeout, int contextTokens, std::function<void(Result)> done)
{
    QElapsedTimer clock;
    clock.start();
    const auto url = endpoint(baseURL, QStringLiteral("api/chat"));
    if (!url) {
        Result result;
        result.error = QStringLiteral("invalid baseURL");
        result.latencyMs = clock.elapsed();
        done(result);
        return;
    }
    const HttpRequest request
        = ProviderReply::jsonPost(*url, timeout, chatBody(model, chatMessages(system, fewshot, user), contextTokens));
    ProviderReply::send(m_http, request, [clock, done = std::move(done)](HttpOutcome outcome) {
        const auto chat = ProviderReply::readChat(outcome, &OllamaProvider::extractText);
        Result result;
        result.text = chat.text;
        result.status = chat.status;
        result.error = chat.error;
        result.rawResponseData = chat.body;
        if (chat.status == 200 && chat.body)
            result.stageTimings = stageTimings(*chat.body);
        result.latencyMs = clock.elapsed();
        done(result);
    });
}

std::shared_ptr<HttpStream> OllamaProvider::completeStreaming(const QString& system, const QString& user,
    const Fewshot& fewshot, const QString& model, const QString& baseURL, double timeout, int contextTokens,
    std::function<void(const QString&)> onPiece, std::function<void(Result)> done)
{
    QElapsedTimer clock;
    clock.start();
    const auto url = endpoint(baseURL, QStringLiteral("api/chat"));
    if (!url) {
        Result result;
        result.error = QStringLiteral("invalid baseURL");
        done(result);
        return nullptr;
    }
    QJsonObject body = QJsonDocument::fromJson(chatBody(model, chatMessages(system, fewshot, user), contextTokens)).object();
    body.insert(QStringLiteral("stream"), true);
    struct Reply {
        int status = 0;
        QByteArray lines;
    };
    auto reply = std::make_shared<Reply>();
    return m_http.streamLines(
        ProviderReply::jsonPost(*url, timeout, QJsonDocument(body).toJson(QJsonDocument::Compact)),
        [reply](const HttpResponse& response) { reply->status = response.status; },
        [reply, onPiece = std::move(onPiece)](const QByteArray& line) {
            reply->lines += line + '\n';
            if (reply->status != 200 || !onPiece)
                return;
            const QString piece = QJsonDocument::fromJson(line)
                                      .object()
                                      .value(QStringLiteral("message"))
                                      .toObject()
                                      .value(QStringLiteral("content"))
                                      .toString();
            if (!piece.isEmpty())
                onPiece(piece);
        },
        [reply, clock, done = std::move(done)](const std::optional<HttpError>& error) {
            Result result;
            result.status = reply->status;
            result.latencyMs = clock.elapsed();
            if (error) {
                result.error = error->message;
            } else if (reply->status == 200) {
                result.text = extractText(reply->lines);
                result.rawResponseData = reply->lines;
                result.stageTimings = stageTimings(reply->lines);
                if (!result.text)
                    result.error = QStringLiteral("empty response");
            } else {
                result.error = QStringLiteral("HTTP %1").arg(reply->status);
            }
            done(result);
        });
}

void OllamaProvider::warm(const QByteArray& body, const QString& baseURL, double timeout, std::function<void()> done)
{
    const auto url = endpoint(baseURL, QStringLiteral("api/chat"));
    if (!url) {
        if (done)
            done();
        return;
    }
    ProviderReply::send(m_http, ProviderReply::jsonPost(*url, timeout, body), [done = std::move(done)](HttpOutcome) {
        if (done)
            done();
    });
}

void OllamaProvider::isAvailable(const QString& baseURL, std::function<void(bool)> done)
{
    const auto url = endpoint(baseURL, QStringLiteral("api/tags"));
    if (!url) {
        done(false);
        return;
    }
    HttpRequest request;
    request.url = *url;
    ProviderReply::send(m_http, request,
        [done = std::move(done)](HttpOutcome outcome) { done(outcome && outcome.value().response.status == 200); });
}

void OllamaProvider::listInstalledModels(const QString& baseURL, double timeout, std::function<void(QStringList)> done)
{
    const auto url = endpoint(baseURL, QStringLiteral("api/tags"));
    if (!url) {
        done({});
        return;
    }
    HttpRequest request;
    request.url = *url;
    request.timeout = timeout;
    ProviderReply::send(m_http, request, [done = std::move(done)](HttpOutcome outcome) {
        if (!outcome || outcome.value().response.status != 200)
            done({});
        else
            done(OllamaModelCatalog::parse(outcome.value().body));
    });
}

void OllamaProvider::completeBuiltin(const QString& system, const QString& user, const Fewshot& fewshot,
    int contextTokens, std::function<void(std::optional<QString>)> done)
{
    const auto path = m_runtime.builtinModelPath();
    if (!path) {
        done(std::nullopt);
        return;
    }
    m_runtime.complete(*path, system, fewshot, user, contextTokens,
        [done = std::move(done)](LocalCompletion completion) { done(completion.text); });
}

void OllamaProvider::completeBuiltinDictation(const QString& system, const QString& user, CleanupIntensity intensity,
    CleanupTone tone, std::function<void(std::optional<QString>)> done)
{
    completeBuiltinDictationDetailed(
        system, user, intensity, tone, [done = std::move(done)](Result result) { done(result.text); });
}

void OllamaProvider::completeBuiltinDictationDetailed(const QString& system, const QString& user,
    CleanupIntensity intensity, CleanupTone tone, std::function<void(Result)> done)
{
    const auto path = m_runtime.builtinModelPath();
    if (!path) {
        Result result;
        result.error = QStringLiteral("missing model");
        done(result);
        return;
    }
    const Fewshot fewshot
        = LocalPromptLineages::fewshot(LocalPromptLineages::select(CleanupRouting::builtinModel), intensity, tone);
    QElapsedTimer clock;
    clock.start();
    m_runtime.complete(*path, system, fewshot, user, dictationContextTokens,
        [clock, done = std::move(done)](LocalCompletion completion) {
            Result result;
            result.latencyMs = clock.elapsed();
            result.stageTimings = completion.timings;
            if (completion.text && !completion.text->isEmpty()) {
                result.text = completion.text;
                result.status = 200;
            } else {
                result.error = QStringLiteral("llama.cpp completion failed");
            }
            done(result);
        });
}

QStringList OllamaModelCatalog::parse(const QByteArray& body)
{
    const auto doc = QJsonDocument::fromJson(body);
    const auto models = doc.object().value(QStringLiteral("models"));
    if (!doc.isObject() || !models.isArray())
        return {};
    QStringList names;
    for (const auto& model : models.toArray()) {
        if (!model.isObject())
            return {};
        if (const auto name = model.toObject().value(QStringLiteral("name")); name.isString())
            names << name.toString();
    }
    return sortedUnique(names);
}

QStringList OllamaModelCatalog::sortedUnique(const QStringList& names)
{
    QStringList kept;
    QStringList seen;
    for (const QString& name : names) {
        const QString folded = name.toLower();
        if (seen.contains(folded))
            continue;
        seen << folded;
        kept << name;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(
        kept.begin(), kept.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return kept;
}

QStringList OllamaModelCatalog::options(const QStringList& installed, const QString& current)
{
    QStringList names = installed;
    if (const QString trimmed = current.trimmed(); !trimmed.isEmpty())
        names << trimmed;
    const QStringList sorted = sortedUnique(names);
    return sorted.isEmpty() ? QStringList {QStringLiteral("llama3.2")} : sorted;
}

bool OllamaServer::isOnThisDevice(const QString& baseURL)
{
    const QUrl url(baseURL.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QString> OllamaModelCatalog::normalized(const QString& stored)
{
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("llama3.2");
    if (trimmed != stored)
        return trimmed;
    return std::nullopt;
}

} // namespace tollvane
