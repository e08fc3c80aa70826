#include "cleanup/claude/ClaudePathSearch.h"
#include "connect/ConnectAICloudModel.h"
#include "connect/SchemeHandlerOpener.h"
#include "foundation/OffMainThread.h"
#include "platform/http/HttpClient.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

namespace tollvane {

using Model = ConnectAICloudModel;
using apiclient::CloudGrantsClient;

Model::Deps Model::Deps::live(const QString& origin)
{
    const CloudGrantsClient client = CloudGrantsClient::live(origin);
    Deps deps;
    deps.vault = [client](Done<Client::VaultLookup> done) { client.vault(std::move(done)); };
    deps.createKey = [client](const QString& vault, const QList<Client::Scope>& scopes, Client::Expiry expiry,
                         Done<Client::CreatedKey> done) { client.createKey(vault, scopes, expiry, std::move(done)); };
    deps.listGrants = [client](const QString& vault, const std::optional<QString>& after, Done<Client::GrantPage> done) {
        client.listGrants(vault, after, std::move(done));
    };
    deps.revoke = [client](const QString& vault, const QString& grant, std::function<void(const Result<void, Error>&)> done) {
        client.revoke(vault, grant, std::move(done));
    };
    deps.listActivity = [client](const QString& vault, const std::optional<QString>& cursor,
                            Done<Client::ActivityPage> done) { client.listActivity(vault, cursor, std::move(done)); };
    deps.probe = [](const QString& mcpURL, const QString& key, std::function<void(CloudMCPProbe::Result)> done) {
        const auto request = CloudMCPProbe::request(mcpURL, key);
        if (!request) {
            done(CloudMCPProbe::Result::unexpected);
            return;
        }
        HttpClient::shared().send(*request, [done](HttpOutcome outcome) {
            if (!outcome || outcome.value().response.status == 0)
                done(CloudMCPProbe::Result::unreachable);
            else
                done(CloudMCPProbe::parse(outcome.value().response.status, outcome.value().body));
        });
    };
    // Never a generic opener: one hands a link whose scheme has no handler, key inside, to a web browser.
    deps.openURL = [](const QUrl& url) { return SchemeHandlerOpener::open(url); };
    deps.resolveClaude = [] {
        return ClaudeCLI::resolveBinary(ClaudePathSearch::candidatePaths(ClaudePathSearch::liveInputs()),
            [](const QString& path) { return ClaudeCLI::isExecutableFile(path); });
    };
    deps.runClaude = [](const QString& path, const QStringList& arguments, std::function<void(ClaudeCLI::RunResult)> done) {
        // The run blocks its thread for up to 20 s: on the pool, its result back on the main thread.
        OffMainThread::onPool<ClaudeCLI::RunResult>(QCoreApplication::instance(),
            [path, arguments] { return ClaudeCLI::realRunner(path, arguments, {}, 20, false); }, std::move(done));
    };
    deps.copy = [](const QString& text) {
        Pasteboard& pasteboard = Pasteboard::general();
        pasteboard.clearContents();
        pasteboard.setString(text);
    };
    deps.loadAppMap = [] {
        QMap<QString, QString> map;
        const auto stored = UserDefaults::standard().dictionary(QString::fromLatin1(appMapKey));
        if (!stored)
            return map;
        for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString)
                return QMap<QString, QString>();
            map.insert(it.key(), it.value().toString());
        }
        return map;
    };
    deps.saveAppMap = [](const QMap<QString, QString>& map) {
        QVariantMap stored;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            stored.insert(it.key(), it.value());
        UserDefaults::standard().set(QString::fromLatin1(appMapKey), stored);
    };
    deps.now = [] { return QDateTime::currentDateTimeUtc(); };
    deps.sleep = [](double seconds, std::function<void()> done) {
        QTimer::singleShot(int(std::max(0.0, seconds) * 1000), QCoreApplication::instance(), std::move(done));
    };
    return deps;
}

} // namespace tollvane
