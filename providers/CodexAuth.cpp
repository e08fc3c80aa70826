#include "providers/CodexAuth.h"

#include "foundation/MainThread.h"
#include "packages/TollvaneAPIClient/TollvaneAPIConfig.h"
#include "platform/http/HttpClient.h"
#include "platform/keychain/Keychain.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "providers/ProviderReply.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QtDebug>

namespace tollvane {

const QString CodexSettings::defaultClientId = QStringLiteral("app_Rk4vQz8Lw2Tn6Yp9Hd3Sx7Cb");
const QString CodexSettings::defaultOriginator = QStringLiteral("codex_cli_rs");
const QUrl CodexSettings::defaultIssuer(QStringLiteral("https://auth.openai.com"));
const QUrl CodexSettings::defaultResponsesEndpoint(QStringLiteral("https://chatgpt.com/backend-api/codex/responses"));

const QString CodexJWT::authClaimKey = QStringLiteral("https://api.openai.com/auth");

const QString CodexAuthClient::keychainService = QStringLiteral("com.omberlyn.tollvane.codex-auth");
const QString CodexAuthClient::keychainAccount = QStringLiteral("codex-auth-json");

namespace {

std::optional<QString> setting(const UserDefaults& defaults, const char* key)
{
    const auto value = defaults.string(QLatin1String(key));
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value->trimmed();
}

std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

QString CodexSettings::defaultUserAgent()
{
    return QStringLiteral("%1/0.0 (%2; %3)")
        .arg(defaultOriginator, QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture());
}

CodexSettings CodexSettings::read(const UserDefaults& defaults)
{
    CodexSettings s;
    s.clientId = setting(defaults, "codexClientId").value_or(defaultClientId);
    s.originator = setting(defaults, "codexOriginator").value_or(defaultOriginator);
    s.userAgent = setting(defaults, "codexUserAgent").value_or(defaultUserAgent());
    s.issuer = ProviderReply::safeOverride(setting(defaults, "codexIssuerURL"), defaultIssuer);
    s.responsesEndpoint = ProviderReply::safeOverride(setting(defaults, "codexResponsesURL"), defaultResponsesEndpoint);
    return s;
}

QUrl CodexSettings::tokenEndpoint() const
{
    QUrl url = issuer;
    url.setPath(QStringLiteral("/oauth/token"));
    return url;
}

std::optional<CodexAuthJson> CodexAuthJson::decode(const QByteArray& json)
{
    const auto doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    CodexAuthJson auth;
    if (root.contains(QLatin1String("auth_mode")) && !root.value(QLatin1String("auth_mode")).isNull()) {
        auth.authMode = stringMember(root, "auth_mode");
        if (!auth.authMode)
            return std::nullopt;
    }
    const QJsonValue tokens = root.value(QLatin1String("tokens"));
    if (!tokens.isUndefined() && !tokens.isNull()) {
        if (!tokens.isObject())
            return std::nullopt;
        const QJsonObject t = tokens.toObject();
        const auto id = stringMember(t, "id_token");
        const auto access = stringMember(t, "access_token");
        const auto refresh = stringMember(t, "refresh_token");
        if (!id || !access || !refresh)
            return std::nullopt;
        auth.tokens = CodexTokens {*id, *access, *refresh, stringMember(t, "account_id")};
    }
    auth.lastRefresh = stringMember(root, "last_refresh");
    return auth;
}

QByteArray CodexAuthJson::encode() const
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted one.
    QJsonObject root;
    if (authMode)
        root.insert(QLatin1String("auth_mode"), *authMode);
    if (tokens) {
        QJsonObject t {{QLatin1String("id_token"), tokens->idToken},
            {QLatin1String("access_token"), tokens->accessToken},
            {QLatin1String("refresh_token"), tokens->refreshToken}};
        if (tokens->accountId)
            t.insert(QLatin1String("account_id"), *tokens->accountId);
        root.insert(QLatin1String("tokens"), t);
    }
    if (lastRefresh)
        root.insert(QLatin1String("last_refresh"), *lastRefresh);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString CodexAuthJson::timestamp(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QJsonObject> CodexJWT::payload(const QString& token)
{
    const QStringList pieces = token.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QByteArray middle = pieces[1].toLatin1();
    middle.replace('-', '+').replace('_', '/');
    while (middle.size() % 4 != 0)
        middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QDateTime> CodexJWT::expiry(const QString& token)
{
    const auto claims = payload(token);
    if (!claims)
        return std::nullopt;
    const QJsonValue exp = claims->value(QLatin1String("exp"));
    if (!exp.isDouble())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(exp.toDouble() * 1000.0), Qt::UTC);
}

std::optional<QString> CodexJWT::chatgptAccountId(const QString& token)
{
    const auto claims = payload(token);
    if (!claims)
        return std::nullopt;
    if (const auto top = stringMember(*claims, "chatgpt_account_id"))
        return top;
    return stringMember(claims->value(authClaimKey).toObject(), "chatgpt_account_id");
}

CodexAuthDecision::Value CodexAuthPlan::decide(
    const std::optional<CodexAuthJson>& auth, const QDateTime& now, double skewSeconds)
{
    if (!auth || !auth->tokens)
        return CodexAuthDecision::NeedsLogin {};
    const CodexTokens& tokens = *auth->tokens;
    const auto expiry = CodexJWT::expiry(tokens.accessToken);
    const qint64 margin = qint64(skewSeconds * 1000.0);
    if (!expiry || expiry->toMSecsSinceEpoch() <= now.toMSecsSinceEpoch() + margin) {
        if (tokens.refreshToken.isEmpty())
            return CodexAuthDecision::NeedsLogin {};
        return CodexAuthDecision::Refresh {tokens.refreshToken};
    }
    const auto accountId = tokens.accountId ? tokens.accountId : CodexJWT::chatgptAccountId(tokens.idToken);
    if (!accountId || accountId->isEmpty())
        return CodexAuthDecision::NeedsLogin {};
    return CodexAuthDecision::UseAccessToken {tokens.accessToken, *accountId};
}

std::optional<CodexTokenReply> CodexTokenReply::parse(const QByteArray& body)
{
    const auto doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    return CodexTokenReply {
        stringMember(o, "id_token"), stringMember(o, "access_token"), stringMember(o, "refresh_token")};
}

std::optional<CodexAuthJson> CodexAuthStore::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return CodexAuthJson::decode(file.readAll());
}

CodexAuthClient::CodexAuthClient(Environment environment)
    : m_env(std::move(environment))
{
    if (m_env.legacyPath.isEmpty())
        m_env.legacyPath = QDir(AppPaths::applicationSupportDir()).filePath(QStringLiteral("codex-auth.json"));
    if (m_env.codexCLIPath.isEmpty())
        m_env.codexCLIPath = QDir(AppPaths::homeDir()).filePath(QStringLiteral(".codex/auth.json"));
}

CodexAuthClient::CodexAuthClient()
    : CodexAuthClient(Environment {})
{
}

CodexAuthClient& CodexAuthClient::shared()
{
    static CodexAuthClient client;
    return client;
}

CodexSettings CodexAuthClient::settings() const
{
    return CodexSettings::read(m_env.defaults ? *m_env.defaults : UserDefaults::standard());
}

void CodexAuthClient::log(const QString& line) const
{
    if (m_env.log)
        m_env.log(line);
    else
        qInfo().noquote() << line;
}

bool CodexAuthClient::isSignedOut() const
{
    return (m_env.defaults ? *m_env.defaults : UserDefaults::standard()).boolean(QLatin1String(signedOutKey));
}

CodexAuthClient::Item CodexAuthClient::readItem()
{
    Keychain& keychain = m_env.keychain ? *m_env.keychain : Keychain::shared();
    auto loaded = keychain.loadData(keychainService, keychainAccount);
    if (!loaded) {
        if (!MainThread::isMain())
            QThread::msleep(100);
        loaded = keychain.loadData(keychainService, keychainAccount);
    }
    if (!loaded) {
        // A locked keyring fails reads until the user unlocks it: the item stays for the next call.
        log(QStringLiteral("codex-auth: keychain read of %1 failed twice, keeping the item: %2")
                .arg(keychainService, loaded.error().describe()));
        return {ItemState::unreadable, {}};
    }
    if (!loaded.value())
        return {ItemState::missing, {}};
    return {ItemState::present, *loaded.value()};
}

std::optional<CodexAuthJson> CodexAuthClient::loadStored()
{
    if (isSignedOut())
        return std::nullopt;
    const Item item = readItem();
    if (item.state == ItemState::unreadable)
        return std::nullopt;
    if (item.state == ItemState::present) {
        if (auto auth = CodexAuthJson::decode(item.data))
            return auth;
        log(QStringLiteral("codex-auth: keychain item %1 does not decode; deleting it").arg(keychainService));
        Keychain& keychain = m_env.keychain ? *m_env.keychain : Keychain::shared();
        keychain.deleteItem(keychainService, keychainAccount);
    }
    return migrateLegacyFile();
}

std::optional<CodexAuthJson> CodexAuthClient::migrateLegacyFile()
{
    QFile file(m_env.legacyPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto auth = CodexAuthJson::decode(file.readAll());
    file.close();
    if (!auth) {
        log(QStringLiteral("codex-auth: legacy file at %1 is corrupt; leaving it in place, treating as signed out")
                .arg(m_env.legacyPath));
        return std::nullopt;
    }
    // The credential as we write it, not the file's bytes: nothing the file carries beyond it is kept.
    const QByteArray encoded = auth->encode();
    Keychain& keychain = m_env.keychain ? *m_env.keychain : Keychain::shared();
    if (!keychain.saveData(encoded, keychainService, keychainAccount)) {
        log(QStringLiteral("keychain: migrate-seed of %1 failed (Codex credential)").arg(keychainService));
        return auth;
    }
    // The in-memory store forgets at exit: removing the file then would sign the user out at the next start.
    if (keychain.backendName() == QLatin1String("memory")) {
        log(QStringLiteral("codex-auth: no lasting keyring; keeping the legacy codex-auth.json until one holds it"));
        return auth;
    }
    const auto readBack = keychain.loadData(keychainService, keychainAccount);
    if (readBack && readBack.value() == encoded) {
        QFile::remove(m_env.legacyPath);
        log(QStringLiteral(
            "codex-auth: migrated the legacy codex-auth.json into the Keychain, verified by read-back, file removed"));
    } else {
        log(QStringLiteral("keychain: migrate-verify of %1 failed (Codex credential)").arg(keychainService));
    }
    return auth;
}

bool CodexAuthClient::store(const CodexAuthJson& auth)
{
    Keychain& keychain = m_env.keychain ? *m_env.keychain : Keychain::shared();
    if (keychain.saveData(auth.encode(), keychainService, keychainAccount))
        return true;
    log(QStringLiteral("keychain: save of %1 failed (Codex credential)").arg(keychainService));
    return false;
}

Result<void, QString> CodexAuthClient::persist(const CodexAuthJson& auth)
{
    if (!store(auth))
        return Result<void, QString>::failure(
            QStringLiteral("The ChatGPT credential could not be stored in the keychain."));
    (m_env.defaults ? *m_env.defaults : UserDefaults::standard()).remove(QLatin1String(signedOutKey));
    return Result<void, QString>::ok();
}

std::optional<CodexAuthJson> CodexAuthClient::importFromCodexCLI()
{
    const auto file = CodexAuthStore::load(m_env.codexCLIPath);
    if (!file || file->authMode != QStringLiteral("chatgpt") || !file->tokens || file->tokens->accessToken.isEmpty())
        return std::nullopt;
    // The user asked for it: the import ends a sign-out even when the keychain refuses the copy.
    (m_env.defaults ? *m_env.defaults : UserDefaults::standard()).remove(QLatin1String(signedOutKey));
    persist(*file);
    return file;
}

void CodexAuthClient::signOut()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_signOutGeneration; // a refresh still running must not store its tokens afterwards
        m_lastRefreshed.reset();
    }
    (m_env.defaults ? *m_env.defaults : UserDefaults::standard()).set(QLatin1String(signedOutKey), true);
    Keychain& keychain = m_env.keychain ? *m_env.keychain : Keychain::shared();
    if (const auto deleted = keychain.deleteItem(keychainService, keychainAccount); !deleted)
        log(QStringLiteral("keychain: delete of %1 failed (Codex credential): %2")
                .arg(keychainService, deleted.error().describe()));
    if (QFile::exists(m_env.legacyPath))
        QFile::remove(m_env.legacyPath);
}

CodexTokens CodexAuthClient::merge(
    const CodexTokenReply& reply, const std::optional<CodexTokens>& existing, const QString& givenRefreshToken)
{
    CodexTokens merged;
    merged.idToken = reply.idToken ? *reply.idToken : (existing ? existing->idToken : QString());
    merged.accessToken = reply.accessToken ? *reply.accessToken : (existing ? existing->accessToken : QString());
    merged.refreshToken
        = reply.refreshToken ? *reply.refreshToken : (existing ? existing->refreshToken : givenRefreshToken);
    std::optional<QString> fromToken;
    if (reply.idToken && !reply.idToken->isEmpty())
        fromToken = CodexJWT::chatgptAccountId(*reply.idToken);
    merged.accountId = fromToken ? fromToken : (existing ? existing->accountId : std::nullopt);
    return merged;
}

void CodexAuthClient::refresh(
    const QString& refreshToken, const std::optional<CodexTokens>& existing, std::function<void(RefreshOutcome)> done)
{
    const CodexSettings s = settings();
    const QJsonObject body {{QLatin1String("client_id"), s.clientId},
        {QLatin1String("grant_type"), QLatin1String("refresh_token")}, {QLatin1String("refresh_token"), refreshToken}};
    HttpRequest request = ProviderReply::jsonPost(
        s.tokenEndpoint(), refreshTimeout, QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpClient& http = m_env.http ? *m_env.http : HttpClient::shared();
    ProviderReply::send(http, request, [refreshToken, existing, done = std::move(done)](HttpOutcome outcome) {
        if (!outcome) {
            done(RefreshFailure {0, ProviderReply::transportError(outcome.error())});
            return;
        }
        const HttpReply& reply = outcome.value();
        if (reply.response.status != 200 && reply.response.status != 0) {
            done(RefreshFailure {reply.response.status, ProviderReply::bodyError(reply.body)});
            return;
        }
        const auto tokens = CodexTokenReply::parse(reply.body);
        if (!tokens) {
            done(RefreshFailure {0, QStringLiteral("unparseable")});
            return;
        }
        done(merge(*tokens, existing, refreshToken));
    });
}

void CodexAuthClient::validCredential(const QDateTime& now, CredentialCompletion done)
{
    // The keychain blocks: never on the caller's thread.
    QThreadPool::globalInstance()->start(
        [this, now, done = std::move(done)]() mutable { resolve(loadStored(), now, false, std::move(done)); });
}

void CodexAuthClient::credentialAfterRejection(const QString& rejectedAccessToken, CredentialCompletion done)
{
    QThreadPool::globalInstance()->start([this, rejectedAccessToken, done = std::move(done)]() mutable {
        const auto auth = loadStored();
        const bool newer = auth && auth->tokens && auth->tokens->accessToken != rejectedAccessToken;
        resolve(auth, QDateTime::currentDateTimeUtc(), !newer, std::move(done));
    });
}

void CodexAuthClient::resolve(
    std::optional<CodexAuthJson> auth, const QDateTime& now, bool forceRefresh, CredentialCompletion done)
{
    auto decision = CodexAuthPlan::decide(auth, now, CodexAuthPlan::skewSeconds);
    if (forceRefresh && auth && auth->tokens) {
        if (auth->tokens->refreshToken.isEmpty()) {
            done(std::nullopt);
            return;
        }
        decision = CodexAuthDecision::Refresh {auth->tokens->refreshToken};
    }
    if (const auto* use = std::get_if<CodexAuthDecision::UseAccessToken>(&decision)) {
        done(Credential {use->accessToken, use->accountId});
        return;
    }
    if (std::holds_alternative<CodexAuthDecision::NeedsLogin>(decision)) {
        done(std::nullopt);
        return;
    }
    sharedRefresh(*auth, now, std::move(done));
}

std::optional<CodexAuthClient::Credential> CodexAuthClient::usable(
    const std::optional<CodexAuthJson>& auth, const QDateTime& now)
{
    const auto decision = CodexAuthPlan::decide(auth, now, CodexAuthPlan::skewSeconds);
    if (const auto* use = std::get_if<CodexAuthDecision::UseAccessToken>(&decision))
        return Credential {use->accessToken, use->accountId};
    return std::nullopt;
}

void CodexAuthClient::sharedRefresh(CodexAuthJson auth, const QDateTime& now, CredentialCompletion done)
{
    int generation = 0;
    std::optional<CodexAuthJson> alreadyRefreshed;
    {
        std::lock_guard lock(m_mutex);
        // A caller that read the credential just before the last refresh stored its rotated tokens: the old
        // refresh token may no longer be accepted, and the new tokens are at hand.
        if (!m_refreshing && m_lastRefreshed && m_lastRefreshedFrom == auth.tokens->refreshToken) {
            alreadyRefreshed = m_lastRefreshed;
        } else {
            m_waiters.append(std::move(done));
            if (m_refreshing)
                return; // the running refresh answers this caller too
            m_refreshing = true;
            generation = m_signOutGeneration;
        }
    }
    if (alreadyRefreshed) {
        done(usable(alreadyRefreshed, now));
        return;
    }
    const QString refreshToken = auth.tokens->refreshToken;
    refresh(refreshToken, auth.tokens, [this, auth, now, generation](RefreshOutcome outcome) mutable {
        QThreadPool::globalInstance()->start([this, auth, now, generation, outcome = std::move(outcome)]() mutable {
            std::optional<CodexAuthJson> updated;
            if (const auto* tokens = std::get_if<CodexTokens>(&outcome)) {
                updated = auth;
                updated->tokens = *tokens;
                updated->lastRefresh = CodexAuthJson::timestamp(now);
                bool signedOutMeanwhile = false;
                {
                    std::lock_guard lock(m_mutex);
                    signedOutMeanwhile = generation != m_signOutGeneration;
                }
                if (signedOutMeanwhile)
                    updated.reset();
                else
                    store(*updated); // a failure leaves the new tokens in use for this call
            } else {
                const auto& failure = std::get<RefreshFailure>(outcome);
                log(QStringLiteral("codex-auth: token refresh failed (status %1): %2")
                        .arg(failure.status)
                        .arg(failure.message.left(120)));
            }
            finishRefresh(auth.tokens->refreshToken, updated, now);
        });
    });
}

void CodexAuthClient::finishRefresh(
    const QString& fromRefreshToken, const std::optional<CodexAuthJson>& updated, const QDateTime& now)
{
    QList<CredentialCompletion> waiters;
    {
        std::lock_guard lock(m_mutex);
        waiters.swap(m_waiters);
        m_refreshing = false;
        if (updated) {
            m_lastRefreshedFrom = fromRefreshToken;
            m_lastRefreshed = updated;
        }
    }
    const auto credential = usable(updated, now);
    for (const auto& waiter : waiters)
        waiter(credential);
}

} // namespace tollvane
