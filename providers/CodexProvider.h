#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

class CodexAuthClient;
class HttpClient;

// The request body and the reading of the responses endpoint's event stream.
struct CodexResponses {
    static QByteArray requestBody(
        const QString& model, const QString& system, const QString& user, const QString& effort);
    // Whether any event of the stream is "response.failed".
    static bool sseFailed(const QByteArray& stream);
    // The deltas up to "response.completed", else the text of the done items; possibly empty.
    static QString extractText(const QByteArray& stream);

private:
    // The JSON objects of the "data:" lines, in order; each line stands alone.
    static QList<QJsonObject> dataEvents(const QByteArray& stream);
};

// One prompt to ChatGPT on the user's own account: the whole event stream is collected and its text returned.
// Never fails by raising. A 401 gets one more try after the credential store has a newer token (another caller's
// or a refresh), since a token can be revoked before its expiry. Any thread; completions run on the HTTP
// client's thread or a worker.
class CodexProvider {
public:
    struct Result {
        std::optional<QString> text; // present only on success, never empty
        int status = 0;
        std::optional<QString> error;
        qint64 latencyMs = 0;
    };

    static const QStringList defaultModelCandidates; // ["gpt-5.5"]
    static constexpr double timeout = 45;

    CodexProvider(HttpClient& http, CodexAuthClient& auth);
    static CodexProvider& shared();

    void complete(const QString& system, const QString& user, const QString& model, const QString& effort,
        std::function<void(Result)> done);
    // The default model and effort "none"; only the text, nothing for any failure.
    void complete(const QString& system, const QString& user, std::function<void(std::optional<QString>)> done);
    void complete(const QString& system, const QString& user, const QString& effort,
        std::function<void(std::optional<QString>)> done);

private:
    struct Call;
    void send(std::shared_ptr<Call> call, QString accessToken, QString accountId, bool retried);

    HttpClient& m_http;
    CodexAuthClient& m_auth;
};

} // namespace tollvane
