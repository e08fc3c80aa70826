#include "providers/TollvaneCloudPolish.h"

#include "packages/TollvaneAPIClient/CanonicalJson.h"
#include "packages/TollvaneAPIClient/TollvaneAPIRequest.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace tollvane {

QByteArray TollvaneCloudPolish::body(const QString& window, const QStringList& glossary)
{
    QJsonObject object {{QStringLiteral("task"), QStringLiteral("polish")}, {QStringLiteral("text"), window}};
    const QStringList kept = apiclient::TollvaneAPIRequest::sanitizedGlossary(glossary);
    if (!kept.isEmpty())
        object.insert(QStringLiteral("glossary"), QJsonArray::fromStringList(kept));
    return apiclient::CanonicalJson::encode(object).value_or(QByteArray());
}

bool TollvaneCloudPolish::serverKeptRaw(const std::optional<QByteArray>& responseBody)
{
    if (!responseBody)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*responseBody);
    if (!document.isObject())
        return false;
    const QJsonValue fallback = document.object().value(QStringLiteral("polish_fallback"));
    return fallback.isBool() && fallback.toBool();
}

void TollvaneCloudPolish::send(const TollvaneAPIProvider& provider, const QByteArray& body,
    const std::optional<QString>& token, apiclient::TokenRefresher refresher, const QString& baseURL, double timeout,
    apiclient::Transport transport, std::function<void(Reply)> done)
{
    // Owned by this call; written only by its transport, read once the client has answered.
    auto kept = std::make_shared<std::optional<QByteArray>>();
    apiclient::Transport keeping = [kept, inner = std::move(transport)](
                                       const HttpRequest& request, std::function<void(HttpOutcome)> completion) {
        inner(request, [kept, completion = std::move(completion)](HttpOutcome outcome) {
            if (outcome)
                *kept = outcome.value().body;
            completion(std::move(outcome));
        });
    };
    provider.send(body, token, std::move(refresher), baseURL, timeout, std::move(keeping),
        [kept, done = std::move(done)](TollvaneAPIProvider::Result result) {
            // An error body's flag means nothing: only a polished answer can have been kept raw.
            const bool keptRaw = result.text && serverKeptRaw(*kept);
            done(Reply {std::move(result), keptRaw});
        });
}

void TollvaneCloudPolish::productionSend(const QByteArray& body, std::function<void(Reply)> done)
{
    auto& session = apiclient::TollvaneAPISession::shared();
    session.accessToken([body, done = std::move(done), &session](std::optional<QString> token) {
        const TollvaneAPIProvider& provider = TollvaneAPIProvider::shared();
        send(provider, body, token, session.refresher(), provider.resolveBaseURL(), timeoutSeconds,
            provider.transport(), done);
    });
}

} // namespace tollvane
