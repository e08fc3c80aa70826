#include "providers/OpenRouterProvider.h"

#include "cleanup/CleanupPrefs.h"
#include "platform/http/HttpClient.h"
#include "platform/keychain/Keychain.h"
#include "platform/settings/UserDefaults.h"
#include "providers/ProviderReply.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

namespace tollvane {

const QUrl OpenRouterProvider::defaultEndpoint(QStringLiteral("https://openrouter.ai/api/v1/chat/completions"));
const QByteArray OpenRouterProvider::referer = "https://tollvane.app";
const QString OpenRouterProvider::defaultModel = QStringLiteral("anthropic/claude-3.5-haiku");

namespace {

const QString kKeychainService = QStringLiteral("com.omberlyn.tollvane.openrouter-key");
const QString kKeychainAccount = QStringLiteral("openRouterAPIKey");

std::optional<QString> contentOf(const QJsonObject& reply, const char* member)
{
    const auto choices = reply.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return std::nullopt;
    const auto content
        = choices.first().toObject().value(QLatin1String(member)).toObject().value(QStringLiteral("content"));
    return content.isString() ? std::optional(content.toString()) : std::nullopt;
}

// The content of an event stream, or none when it did not end with "[DONE]".
std::optional<QString> streamedText(const QByteArray& body)
{
    QString text;
    for (QByteArray line : body.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith("data:"))
            continue; // comments (": keep-alive"), event names and blank separators
        const QByteArray data = line.mid(5).trimmed();
        if (data == "[DONE]")
            return text;
        const auto chunk = QJsonDocument::fromJson(data);
        if (!chunk.isObject())
            return std::nullopt;
        text += contentOf(chunk.object(), "delta").value_or(QString());
    }
    return std::nullopt;
}

} // namespace

OpenRouterProvider::OpenRouterProvider(HttpClient& http, QUrl endpoint, KeyLoader keyLoader)
    : m_http(http)
    , m_endpoint(std::move(endpoint))
    , m_keyLoader(keyLoader ? std::move(keyLoader) : KeyLoader(&OpenRouterProvider::loadStoredKey))
{
}

OpenRouterProvider& OpenRouterProvider::shared()
{
    // "openRouterURL" points the key only at OpenRouter itself or a loopback server (a local proxy or a test's).
    static OpenRouterProvider provider(HttpClient::shared(), [] {
        const auto stored = UserDefaults::standard().string(QStringLiteral("openRouterURL"));
        return ProviderReply::safeOverride(
            stored && !stored->trimmed().isEmpty() ? std::optional(stored->trimmed()) : std::nullopt, defaultEndpoint);
    }());
    return provider;
}

QByteArray OpenRouterProvider::requestBody(const QString& model, const QString& system, const QString& user)
{
    const auto message = [](const char* role, const QString& content) {
        return QJsonObject {{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
    };
    const QJsonObject body {
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), QJsonArray {message("system", system), message("user", user)}},
        {QStringLiteral("stream"), false},
        {QStringLiteral("temperature"), 0},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QString> OpenRouterProvider::extractText(const QByteArray& body)
{
    std::optional<QString> text;
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith("data:") || trimmed.startsWith(':')) {
        text = streamedText(body);
    } else {
        const auto doc = QJsonDocument::fromJson(trimmed);
        if (doc.isObject())
            text = contentOf(doc.object(), "message");
    }
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

void OpenRouterProvider::complete(const QString& system, const QString& user, const QString& model,
    const QString& apiKey, double timeout, std::function<void(Result)> done)
{
    QElapsedTimer clock;
    clock.start();
    if (apiKey.isEmpty()) {
        Result result;
        result.error = QStringLiteral("no API key");
        result.latencyMs = clock.elapsed();
        done(result);
        return;
    }
    HttpRequest request = ProviderReply::jsonPost(m_endpoint, timeout, requestBody(model, system, user));
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("HTTP-Referer", referer);
    request.setHeader("X-Title", "Tollvane");
    ProviderReply::send(m_http, request, [clock, done = std::move(done)](HttpOutcome outcome) {
        const auto chat = ProviderReply::readChat(outcome, &OpenRouterProvider::extractText);
        done({chat.text, chat.status, chat.error, clock.elapsed()});
    });
}

void OpenRouterProvider::complete(
    const QString& system, const QString& user, double timeout, std::function<void(std::optional<QString>)> done)
{
    const QString model = CleanupPrefs::openRouterModel();
    // The keychain may block; the request can start from any thread.
    QThreadPool::globalInstance()->start([this, system, user, model, timeout, done = std::move(done)] {
        const QString key = m_keyLoader().value_or(QString());
        complete(system, user, model, key, timeout, [done](Result result) { done(result.text); });
    });
}

std::optional<QString> OpenRouterProvider::loadStoredKey()
{
    const auto loaded = Keychain::shared().loadData(kKeychainService, kKeychainAccount);
    if (!loaded || !loaded.value())
        return std::nullopt;
    return QString::fromUtf8(*loaded.value());
}

OpenRouterConnectionTest::Outcome OpenRouterConnectionTest::outcome(
    int status, const std::optional<QString>& text, const std::optional<QString>& error)
{
    switch (status) {
    case 0:
        if (error == QStringLiteral("no API key"))
            return MissingKey {};
        return Failed {error.value_or(QStringLiteral("no connection"))};
    case 200:
        if (text && !text->isEmpty())
            return Ok {};
        return Failed {error.value_or(QStringLiteral("empty response"))};
    case 400:
    case 404:
        return ModelUnavailable {};
    case 401:
    case 403:
        return InvalidKey {};
    case 402:
        return OutOfCredit {};
    default:
        return Failed {QStringLiteral("HTTP %1").arg(status) + (error ? QStringLiteral(": ") + *error : QString())};
    }
}

const QList<OpenRouterCatalog::Model>& OpenRouterCatalog::models()
{
    static const QList<Model> list = {
        {"anthropic/claude-3.5-haiku", "Claude 3.5 Haiku (fast, cheap)"},
        {"openai/gpt-4o-mini", "GPT-4o mini (fast, cheap)"},
        {"google/gemini-flash-1.5", "Gemini 1.5 Flash (fast, cheap)"},
        {"meta-llama/llama-3.3-70b-instruct", "Llama 3.3 70B"},
        {"anthropic/claude-3.5-sonnet", "Claude 3.5 Sonnet (higher quality)"},
        {"openai/gpt-4o", "GPT-4o (higher quality)"},
    };
    return list;
}

} // namespace tollvane
