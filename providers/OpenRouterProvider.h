#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace tollvane {

class HttpClient;

// One chat completion on OpenRouter with the user's own key. Failures are results. The reply is read whole:
// one JSON object, or, when the answer comes as an event stream (keep-alive comments, chunks of "data:"), the
// chunks' content joined, which counts only when the stream reached "[DONE]". Any thread; completions run on
// the HTTP client's thread.
class OpenRouterProvider {
public:
    struct Result {
        std::optional<QString> text;
        int status = 0;
        std::optional<QString> error;
        qint64 latencyMs = 0;
    };
    // Reads the stored key; none when there is no key or it can't be read. Runs off the main thread.
    using KeyLoader = std::function<std::optional<QString>()>;

    static const QUrl defaultEndpoint;
    static const QByteArray referer; // the maker's web site, sent as HTTP-Referer
    static const QString defaultModel;

    explicit OpenRouterProvider(HttpClient& http, QUrl endpoint = defaultEndpoint, KeyLoader keyLoader = {});
    static OpenRouterProvider& shared();

    static QByteArray requestBody(const QString& model, const QString& system, const QString& user);
    static std::optional<QString> extractText(const QByteArray& body);

    void complete(const QString& system, const QString& user, const QString& model, const QString& apiKey,
        double timeout, std::function<void(Result)> done);
    // The stored model and key; only the text.
    void complete(
        const QString& system, const QString& user, double timeout, std::function<void(std::optional<QString>)> done);

    // The key in the keychain item the settings store it in.
    static std::optional<QString> loadStoredKey();

private:
    HttpClient& m_http;
    QUrl m_endpoint;
    KeyLoader m_keyLoader;
};

// The settings pane's connection test of a key, and the state a provider test button shows.
struct OpenRouterConnectionTest {
    struct Ok {
        friend bool operator==(const Ok&, const Ok&) = default;
    };
    struct MissingKey {
        friend bool operator==(const MissingKey&, const MissingKey&) = default;
    };
    struct InvalidKey {
        friend bool operator==(const InvalidKey&, const InvalidKey&) = default;
    };
    struct OutOfCredit {
        friend bool operator==(const OutOfCredit&, const OutOfCredit&) = default;
    };
    struct ModelUnavailable {
        friend bool operator==(const ModelUnavailable&, const ModelUnavailable&) = default;
    };
    struct Failed {
        QString detail;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Outcome = std::variant<Ok, MissingKey, InvalidKey, OutOfCredit, ModelUnavailable, Failed>;

    static Outcome outcome(int status, const std::optional<QString>& text, const std::optional<QString>& error);
};

struct OpenRouterCatalog {
    struct Model {
        QString id;
        QString displayName;
        friend bool operator==(const Model&, const Model&) = default;
    };
    static const QList<Model>& models();
};

struct ProviderConnectionTest {
    enum class FailureReason { needsSignIn, unreachable };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Testing {
        friend bool operator==(const Testing&, const Testing&) = default;
    };
    struct Success {
        qint64 latencyMs = 0;
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct Failure {
        FailureReason reason;
        QString message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    using State = std::variant<Idle, Testing, Success, Failure>;
    using Outcome = std::variant<Success, Failure>;
};

} // namespace tollvane
