#include "connect/ConnectAICloudModel.h"
#include "design/L10n.h"

#include <QPointer>

namespace tollvane {

using Model = ConnectAICloudModel;
using apiclient::CloudGrantsClient;

namespace {

QString modelText(const char* fullKey, const char* english)
{
    return L10n::string(QString::fromLatin1(fullKey), QStringLiteral("Settings"), QString::fromUtf8(english));
}

} // namespace

QString Model::Revealed::description() const
{
    return QStringLiteral("Revealed(client: ") + client.id + QStringLiteral(", grant: ") + grantID
        + QStringLiteral(", secret: <redacted>)");
}

QString Model::RevealBlock::description() const
{
    return QStringLiteral("RevealBlock(") + id + QStringLiteral(", ") + title + QStringLiteral(", text: <redacted>)");
}

QDebug operator<<(QDebug debug, const Model::Revealed& revealed)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << revealed.description();
    return debug;
}

QDebug operator<<(QDebug debug, const Model::RevealBlock& block)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << block.description();
    return debug;
}

const QUrl& Model::cloudVaultWebURL()
{
    static const QUrl url(QStringLiteral("https://app.tollvane.com/cloud-vault"));
    return url;
}

Model::ConnectAICloudModel(const QString& origin, Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    QString normalized = origin.trimmed();
    while (normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    if (!normalized.isEmpty())
        m_mcpURL = normalized + QStringLiteral("/v1/cloud");
    if (m_deps.loadAppMap)
        m_appMap = m_deps.loadAppMap();
}

template<typename T> void Model::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

Model::PaneState Model::state() const
{
    if (!m_signedIn)
        return PaneState::signedOut;
    if (!m_mcpURL || m_mcpURL->isEmpty())
        return PaneState::notConfigured;
    if (m_loadFailed)
        return PaneState::error;
    if (!m_vaultEnrolled)
        return PaneState::loading;
    return *m_vaultEnrolled ? PaneState::ready : PaneState::vaultOff;
}

void Model::setAccess(ConnectAccess access)
{
    assign(m_access, access);
}

void Model::setExpiry(Client::Expiry expiry)
{
    assign(m_expiry, expiry);
}

void Model::refresh(bool signedIn, std::function<void()> done)
{
    // Only the newest refresh writes what it finds; a sign-out also ends the set-up flow of the old account.
    const int token = ++m_refreshToken;
    if (!signedIn && m_signedIn)
        backToPicker();
    assign(m_signedIn, signedIn);
    assign(m_loadFailed, false);
    const auto clearVault = [this](std::optional<bool> enrolled) {
        assign(m_vaultID, std::optional<QString>());
        assign(m_vaultEnrolled, enrolled);
        assign(m_grants, QList<Grant>());
        assign(m_chatGPTConnection, std::optional<Client::ChatGPTConnection>());
    };
    if (!signedIn || !m_mcpURL) {
        clearVault(std::nullopt);
        if (done)
            done();
        return;
    }
    QPointer<Model> self(this);
    const auto failed = [self, token, done](const Error& error) {
        if (self && token == self->m_refreshToken) {
            if (error.kind == Error::Kind::unauthorized)
                self->assign(self->m_signedIn, false);
            else
                self->assign(self->m_loadFailed, true);
        }
        if (done)
            done();
    };
    m_deps.vault([self, token, done, failed, clearVault](const Client::Outcome<Client::VaultLookup>& lookup) {
        if (!self || token != self->m_refreshToken) {
            if (done)
                done();
            return;
        }
        if (!lookup) {
            failed(lookup.error());
            return;
        }
        if (!lookup.value().id) {
            clearVault(false);
            if (done)
                done();
            return;
        }
        const QString id = *lookup.value().id;
        self->reloadGrants(id, [self, token, done, failed, id](const std::optional<Error>& error) {
            if (error) {
                failed(*error);
                return;
            }
            if (self && token == self->m_refreshToken) {
                self->assign(self->m_vaultID, std::optional<QString>(id));
                self->assign(self->m_vaultEnrolled, std::optional<bool>(true));
            }
            if (done)
                done();
        });
    });
}

void Model::reloadGrants(const QString& vault, std::function<void(const std::optional<Error>&)> done)
{
    fetchGrantPages(vault, std::nullopt, std::nullopt, 0, {}, std::nullopt, std::move(done));
}

void Model::fetchGrantPages(const QString& vault, std::optional<QString> cursor, std::optional<QString> previous,
    int pages, QList<Grant> collected, std::optional<Client::ChatGPTConnection> connection,
    std::function<void(const std::optional<Error>&)> done)
{
    QPointer<Model> self(this);
    m_deps.listGrants(vault, cursor,
        [self, vault, cursor, previous, pages, collected, connection, done](
            const Client::Outcome<Client::GrantPage>& page) mutable {
            if (!self)
                return;
            if (!page) {
                done(page.error());
                return;
            }
            collected += page.value().grants;
            if (!connection)
                connection = page.value().chatGPT;
            const auto next = page.value().nextAfter;
            if (next && next != previous && pages < maxGrantPages - 1) {
                self->fetchGrantPages(vault, next, next, pages + 1, std::move(collected), connection, std::move(done));
                return;
            }
            const QDateTime now = self->m_deps.now();
            for (Grant& grant : collected)
                if (self->m_revokedIDs.contains(grant.id) && !grant.revoked) {
                    grant.revoked = true;
                    if (!grant.revokedAt)
                        grant.revokedAt = now;
                }
            self->assign(self->m_grants, collected);
            self->assign(self->m_chatGPTConnection, connection);
            done(std::nullopt);
        });
}

void Model::choose(const ConnectClient& client)
{
    clearReveal();
    switch (client.kind) {
    case ConnectClient::Kind::oauth:
        assign(m_screen, Screen {Screen::Case::chatgpt, std::nullopt});
        assign(m_chatGPTLoadFailed, false);
        assign(m_chatGPTRevokeNotice, std::optional<QString>());
        startChatGPTPolling();
        return;
    case ConnectClient::Kind::soon:
        assign(m_screen, Screen {Screen::Case::soon, client});
        return;
    default:
        assign(m_access, ConnectAccess::read);
        assign(m_expiry, Client::Expiry::days90);
        assign(m_screen, Screen {Screen::Case::setup, client});
    }
}

void Model::clearReveal()
{
    ++m_flowToken;
    assign(m_revealed, std::optional<Revealed>());
    assign(m_copiedIDs, QSet<QString>());
    assign(m_probe, ProbeState {});
    assign(m_oneClick, std::optional<OneClickStatus>());
    assign(m_createError, std::optional<QString>());
}

void Model::backToPicker()
{
    clearReveal();
    assign(m_confirmRevokeID, std::optional<QString>());
    assign(m_screen, Screen {});
    stopChatGPTWait();
}

std::optional<QString> Model::stepLabel() const
{
    if (m_screen.kind == Screen::Case::setup)
        return ConnectText::get("step_1", "Step 1 of 2");
    if (m_screen.kind == Screen::Case::reveal)
        return ConnectText::get("step_2", "Step 2 of 2");
    return std::nullopt;
}

QString Model::countLine() const
{
    return L10n::format(ConnectText::get("count_line", "%1$d of %2$d keys. Each app has its own key."),
        {qint64(ConnectedApps::activeCount(m_grants, m_deps.now())), qint64(maxKeys)});
}

void Model::createKey(std::function<void()> done)
{
    if (m_screen.kind != Screen::Case::setup || m_isCreating || !m_vaultID || !m_mcpURL) {
        if (done)
            done();
        return;
    }
    assign(m_isCreating, true);
    assign(m_createError, std::optional<QString>());
    const int token = m_flowToken;
    const ConnectClient client = *m_screen.client;
    const ConnectAccess access = m_access;
    const Client::Expiry expiry = m_expiry;
    QPointer<Model> self(this);
    m_deps.createKey(*m_vaultID, {ConnectAccessText::scope(access)}, expiry,
        [self, token, client, access, expiry, done](const Client::Outcome<Client::CreatedKey>& created) {
            if (!self) {
                if (done)
                    done();
                return;
            }
            if (!created) {
                if (token == self->m_flowToken)
                    self->assign(self->m_createError, std::optional<QString>(ConnectAIErrorCopy::create(created.error())));
                self->assign(self->m_isCreating, false);
                if (done)
                    done();
                return;
            }
            // The key exists in the cloud whatever became of the flow: its grant is listed and named.
            const auto& key = created.value();
            QMap<QString, QString> map = self->m_appMap;
            map.insert(key.grant.id, client.id);
            self->assign(self->m_appMap, map);
            self->m_deps.saveAppMap(self->m_appMap);
            QList<Grant> grants = self->m_grants;
            grants.prepend(key.grant);
            self->assign(self->m_grants, grants);
            if (token != self->m_flowToken) {
                self->assign(self->m_isCreating, false);
                if (done)
                    done();
                return;
            }
            self->m_revealed = Revealed {client, key.secret, key.grant.id, access, expiry};
            self->assign(self->m_screen, Screen {Screen::Case::reveal, client});
            emit self->changed();
            self->runOneClick(client, *self->m_mcpURL, key.secret, token, [self, done] {
                if (self)
                    self->assign(self->m_isCreating, false);
                if (done)
                    done();
            });
        });
}

QList<Model::RevealBlock> Model::revealBlocks() const
{
    if (!m_revealed || !m_mcpURL)
        return {};
    const QString copyText = L10n::string(QStringLiteral("settings.quiet.copy_button"), QStringLiteral("Settings"),
        QStringLiteral("Copy"));
    const ConnectClient& client = m_revealed->client;
    const QString& key = m_revealed->secret;
    const auto localized = [](const QString& title) {
        if (title == QLatin1String("Server URL"))
            return ConnectText::get("block_server_url", "Server URL");
        if (title == QLatin1String("Key"))
            return ConnectText::get("block_key", "Key");
        return title;
    };
    switch (client.kind) {
    case ConnectClient::Kind::command:
        return {{"cmd", "Terminal", ConnectClaudeRunner::shellCommand(*m_mcpURL, key), copyText}};
    case ConnectClient::Kind::deepLink:
        return {{"key", ConnectText::get("block_key", "Key"), key, copyText},
            {"url", ConnectText::get("block_server_url", "Server URL"), *m_mcpURL, copyText}};
    case ConnectClient::Kind::paste: {
        QList<RevealBlock> blocks;
        const auto snippets = ConnectSnippets::setup(client, *m_mcpURL, key);
        for (qsizetype n = 0; n < snippets.size(); ++n)
            blocks.append({QStringLiteral("b%1").arg(n), localized(snippets[n].title), snippets[n].text,
                snippets[n].copyLabel ? ConnectText::get("copy_key", "Copy key") : copyText});
        return blocks;
    }
    case ConnectClient::Kind::oauth:
    case ConnectClient::Kind::soon:
        return {};
    }
    return {};
}

void Model::copy(const RevealBlock& block)
{
    m_deps.copy(block.text);
    QSet<QString> copied = m_copiedIDs;
    copied.insert(block.id);
    assign(m_copiedIDs, copied);
}

void Model::runOneClick(
    const ConnectClient& client, const QString& mcpURL, const QString& key, int token, std::function<void()> done)
{
    using Case = OneClickStatus::Case;
    if (client.kind == ConnectClient::Kind::deepLink) {
        const auto link = ConnectDeepLinks::link(client, mcpURL, key);
        const bool opened = link && m_deps.openURL(*link);
        assign(m_oneClick, std::optional(OneClickStatus {opened ? Case::opened : Case::openFailed, {}}));
        done();
        return;
    }
    if (client.kind != ConnectClient::Kind::command) {
        done();
        return;
    }
    const auto path = m_deps.resolveClaude();
    if (!path) {
        assign(m_oneClick, std::optional(OneClickStatus {Case::claudeNotFound, {}}));
        done();
        return;
    }
    QPointer<Model> self(this);
    m_deps.runClaude(*path, ClaudeMCPAdd::arguments(mcpURL, key), [self, token, key, done](ClaudeCLI::RunResult result) {
        if (self && token == self->m_flowToken) {
            const auto outcome = ConnectClaudeRunner::outcome(result, key);
            const Case kind = outcome.kind == ConnectClaudeRunner::Outcome::Case::ran ? Case::ran
                : outcome.kind == ConnectClaudeRunner::Outcome::Case::claudeNotFound ? Case::claudeNotFound
                                                                                      : Case::commandFailed;
            self->assign(self->m_oneClick, std::optional(OneClickStatus {kind, outcome.message}));
        }
        done();
    });
}

void Model::testConnection(std::function<void()> done)
{
    if (!m_revealed || !m_mcpURL || m_probe.kind == ProbeState::Case::testing) {
        if (done)
            done();
        return;
    }
    const int token = m_flowToken;
    assign(m_probe, ProbeState {ProbeState::Case::testing, CloudMCPProbe::Result::unexpected});
    QPointer<Model> self(this);
    m_deps.probe(*m_mcpURL, m_revealed->secret, [self, token, done](CloudMCPProbe::Result result) {
        if (self && token == self->m_flowToken)
            self->assign(self->m_probe, ProbeState {ProbeState::Case::done, result});
        if (done)
            done();
    });
}

void Model::askToRevoke(const QString& grantID)
{
    assign(m_revokeError, std::optional<QString>());
    assign(m_confirmRevokeID, std::optional<QString>(grantID));
}

std::optional<Model::RevokeDialog> Model::revokeDialog() const
{
    if (!m_confirmRevokeID)
        return std::nullopt;
    const auto rows = ConnectedApps::rows(m_grants, m_appMap, m_deps.now());
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == *m_confirmRevokeID; });
    if (row == rows.end())
        return std::nullopt;
    const auto grant = std::find_if(m_grants.begin(), m_grants.end(), [&](const Grant& g) { return g.id == row->id; });
    const QString cancel = modelText("settings.support.cancel_button", "Cancel");
    if (grant != m_grants.end() && grant->kind == ChatGPTConnect::grantKind)
        return RevokeDialog {*m_confirmRevokeID, L10n::format(ConnectText::get("revoke_oauth_title", "Revoke %@ access?"), {row->name}),
            L10n::format(ConnectText::get("revoke_oauth_body",
                             "%@ can no longer read or write your notes. Other authorizations stay active. To connect "
                             "it again, start setup again."),
                {row->name}),
            ConnectText::get("revoke_oauth_confirm", "Revoke access"), cancel};
    return RevokeDialog {*m_confirmRevokeID, ConnectText::get("revoke_title", "Revoke this key?"),
        L10n::format(ConnectText::get("revoke_body",
                         "%@ stops working with your notes at once. You can connect it again with a new key."),
            {row->name}),
        ConnectText::get("revoke_confirm", "Revoke key"), cancel};
}

void Model::cancelRevoke()
{
    assign(m_confirmRevokeID, std::optional<QString>());
}

void Model::startRevoke()
{
    if (m_isRevoking || !m_confirmRevokeID || !m_vaultID)
        return;
    const QString grant = *m_confirmRevokeID;
    assign(m_confirmRevokeID, std::optional<QString>());
    assign(m_revokeError, std::optional<QString>());
    performRevoke(*m_vaultID, grant);
}

void Model::performRevoke(const QString& vault, const QString& grant)
{
    assign(m_isRevoking, true);
    QPointer<Model> self(this);
    m_deps.revoke(vault, grant, [self, grant](const Result<void, Error>& result) {
        if (!self)
            return;
        if (result || result.error().kind == Error::Kind::grantNotFound)
            self->markRevoked(grant);
        else
            self->assign(self->m_revokeError,
                std::optional<QString>(ConnectText::get("revoke_failed", "Tollvane could not revoke the key. Try again.")));
        self->assign(self->m_isRevoking, false);
    });
}

void Model::markRevoked(const QString& id)
{
    QSet<QString> revoked = m_revokedIDs;
    revoked.insert(id);
    assign(m_revokedIDs, revoked);
    QList<Grant> grants = m_grants;
    const auto it = std::find_if(grants.begin(), grants.end(), [&](const Grant& g) { return g.id == id; });
    if (it == grants.end() || !ChatGPTConnect::isChatGPTGrant(*it)) {
        removeGrant(id);
        return;
    }
    it->revoked = true;
    if (!it->revokedAt)
        it->revokedAt = m_deps.now();
    assign(m_grants, grants);
    assign(m_chatGPTRevokeNotice, std::optional<QString>(ConnectText::get(
                                      "chatgpt_revoke_done", "Access removed. This client can no longer read or write.")));
}

void Model::removeGrant(const QString& id)
{
    QList<Grant> grants = m_grants;
    grants.removeIf([&](const Grant& g) { return g.id == id; });
    assign(m_grants, grants);
    QMap<QString, QString> map = m_appMap;
    map.remove(id);
    assign(m_appMap, map);
    m_deps.saveAppMap(m_appMap);
}

ChatGPTConnect::Phase Model::chatGPTPhase() const
{
    return ChatGPTConnect::phase(m_grants, m_revokedIDs, m_chatGPTWaitingSince, m_deps.now());
}

QList<ChatGPTConnect::Row> Model::chatGPTRows() const
{
    const auto readiness = ChatGPTConnect::readiness(m_chatGPTConnection, m_mcpURL);
    QList<ChatGPTConnect::Row> rows;
    for (const Grant& grant : ChatGPTConnect::chatGPTGrants(m_grants))
        rows.append(ChatGPTConnect::row(grant, m_revokedIDs, m_deps.now(), readiness, QLocale(), QTimeZone::systemTimeZone()));
    return rows;
}

std::optional<QDateTime> Model::chatGPTToolCall() const
{
    const auto phase = chatGPTPhase();
    if (phase.kind == ChatGPTConnect::Phase::Case::connected && m_chatGPTCall && phase.grant
        && m_chatGPTCall->grantID == phase.grant->id)
        return m_chatGPTCall->at;
    return std::nullopt;
}

bool Model::chatGPTShouldPoll() const
{
    if (m_screen.kind != Screen::Case::chatgpt || m_chatGPTLoadFailed || !m_vaultID)
        return false;
    const auto phase = chatGPTPhase();
    return phase.kind == ChatGPTConnect::Phase::Case::waiting
        || (phase.kind == ChatGPTConnect::Phase::Case::connected && !chatGPTToolCall());
}

void Model::copyChatGPT(ChatGPTCopyTarget target)
{
    const std::optional<QString> text = target == ChatGPTCopyTarget::testPrompt
        ? std::optional<QString>(ChatGPTConnect::testPrompt())
        : ChatGPTConnect::serverURL(m_chatGPTConnection, m_mcpURL);
    if (!text)
        return;
    m_deps.copy(*text);
    m_chatGPTCopied.insert(target);
    emit changed();
    const int token = ++m_chatGPTCopyToken;
    QPointer<Model> self(this);
    m_deps.sleep(2.0, [self, token] {
        if (self && token == self->m_chatGPTCopyToken)
            self->assign(self->m_chatGPTCopied, QSet<ChatGPTCopyTarget>());
    });
}

void Model::startChatGPTSetup()
{
    assign(m_chatGPTWaitingSince, std::optional<QDateTime>(m_deps.now()));
    assign(m_chatGPTLoadFailed, false);
    assign(m_chatGPTRevokeNotice, std::optional<QString>());
    startChatGPTPolling();
}

void Model::startChatGPTPolling()
{
    ++m_chatGPTPollToken;
    m_chatGPTPollRunning = false;
    if (!chatGPTShouldPoll())
        return;
    m_chatGPTPollSince = m_deps.now();
    m_chatGPTPollRunning = true;
    runChatGPTPolling(m_chatGPTPollToken);
}

void Model::stopChatGPTWait()
{
    assign(m_chatGPTWaitingSince, std::optional<QDateTime>());
    ++m_chatGPTPollToken;
    m_chatGPTPollRunning = false;
}

void Model::runChatGPTPolling(int token)
{
    if (token != m_chatGPTPollToken || !chatGPTShouldPoll()) {
        if (token == m_chatGPTPollToken)
            m_chatGPTPollRunning = false;
        return;
    }
    const bool slow = m_chatGPTPollSince && m_chatGPTPollSince->secsTo(m_deps.now()) >= 300;
    QPointer<Model> self(this);
    m_deps.sleep(slow ? 15.0 : 3.0, [self, token] {
        if (!self || token != self->m_chatGPTPollToken)
            return;
        self->loadChatGPT(token, [self, token] {
            if (self)
                self->runChatGPTPolling(token);
        });
    });
}

void Model::loadChatGPT(int token, std::function<void()> done)
{
    if (!m_vaultID) {
        done();
        return;
    }
    const QString vault = *m_vaultID;
    QPointer<Model> self(this);
    reloadGrants(vault, [self, token, vault, done](const std::optional<Error>& error) {
        if (!self)
            return;
        if (error) {
            if (token == self->m_chatGPTPollToken)
                self->assign(self->m_chatGPTLoadFailed, true);
            done();
            return;
        }
        if (token != self->m_chatGPTPollToken) {
            done();
            return;
        }
        const auto phase = self->chatGPTPhase();
        if (phase.kind != ChatGPTConnect::Phase::Case::connected || !phase.grant) {
            done();
            return;
        }
        self->assign(self->m_chatGPTWaitingSince, std::optional<QDateTime>());
        if (self->chatGPTToolCall()) {
            done();
            return;
        }
        const Grant grant = *phase.grant;
        self->readToolCall(vault, grant, token, std::nullopt, {}, 0, [self, token, grant, done](std::optional<QDateTime> at) {
            if (self && token == self->m_chatGPTPollToken && at)
                self->assign(self->m_chatGPTCall, std::optional(ChatGPTCall {grant.id, *at}));
            done();
        });
    });
}

void Model::readToolCall(const QString& vault, const Grant& grant, int token, std::optional<QString> cursor,
    QSet<QString> seen, int pages, std::function<void(std::optional<QDateTime>)> done)
{
    QPointer<Model> self(this);
    m_deps.listActivity(vault, cursor,
        [self, vault, grant, token, seen, pages, done](const Client::Outcome<Client::ActivityPage>& page) mutable {
            if (!self || !page || token != self->m_chatGPTPollToken) {
                done(std::nullopt);
                return;
            }
            if (const auto at = ChatGPTConnect::toolCall(page.value().entries, grant)) {
                done(at);
                return;
            }
            const auto next = page.value().nextCursor;
            if (!next || seen.contains(*next)) {
                done(std::nullopt);
                return;
            }
            std::optional<QDateTime> earliest;
            for (const auto& entry : page.value().entries)
                if (entry.at && (!earliest || *entry.at < *earliest))
                    earliest = entry.at;
            if (earliest && *earliest < grant.createdAt) {
                done(std::nullopt);
                return;
            }
            seen.insert(*next);
            if (pages >= maxGrantPages - 1) {
                done(std::nullopt);
                return;
            }
            self->readToolCall(vault, grant, token, next, std::move(seen), pages + 1, std::move(done));
        });
}

void Model::recheckChatGPT(std::function<void()> done)
{
    if (m_chatGPTRechecking) {
        if (done)
            done();
        return;
    }
    assign(m_chatGPTRechecking, true);
    assign(m_chatGPTLoadFailed, false);
    const int token = ++m_chatGPTPollToken;
    m_chatGPTPollRunning = false;
    QPointer<Model> self(this);
    loadChatGPT(token, [self, token, done] {
        if (self) {
            if (token == self->m_chatGPTPollToken)
                self->startChatGPTPolling();
            self->assign(self->m_chatGPTRechecking, false);
        }
        if (done)
            done();
    });
}

void Model::reloadQuietly(std::function<void()> done)
{
    if (state() != PaneState::ready || !m_vaultID) {
        if (done)
            done();
        return;
    }
    QPointer<Model> self(this);
    reloadGrants(*m_vaultID, [self, done](const std::optional<Error>& error) {
        if (self)
            self->assign(self->m_chatGPTLoadFailed, error.has_value());
        if (done)
            done();
    });
}

} // namespace tollvane
