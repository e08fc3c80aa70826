#include "connect/ConnectCatalog.h"
#include "connect/ChatGPTConnect.h"
#include "design/L10n.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace tollvane {

using apiclient::CloudGrantsClient;
using apiclient::CloudGrantsError;

namespace {

QString catalogJoin(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* line : lines)
        out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}

// RFC 3986's unreserved characters stay; every other byte of the UTF-8 text becomes %XX.
QString catalogPercent(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

// Compact, members sorted by name, "/" left as it is.
QByteArray catalogJSON(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// White space other than line breaks trimmed from both ends.
QString catalogTrimSpaces(const QString& text)
{
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QList<ConnectClient>& ConnectClient::all()
{
    using G = Group;
    using K = Kind;
    static const QList<ConnectClient> list {
        {"cursor", "Cursor", G::oneClick, K::deepLink},
        {"vscode", "VS Code", G::oneClick, K::deepLink},
        {"lmstudio", "LM Studio", G::oneClick, K::deepLink},
        {"claudecode", "Claude Code", G::oneClick, K::command},
        {"claude", "Claude", G::copyPaste, K::paste},
        {"chatgpt", "ChatGPT", G::copyPaste, K::oauth},
        {"muse", "Meta Muse", G::copyPaste, K::paste},
        {"musecode", "Muse Code", G::copyPaste, K::paste},
        {"zed", "Zed", G::copyPaste, K::paste},
        {"windsurf", "Windsurf", G::copyPaste, K::paste},
        {"gemini", "Gemini CLI", G::copyPaste, K::paste},
        {"codex", "Codex CLI", G::copyPaste, K::paste},
        {"goose", "Goose", G::copyPaste, K::paste},
        {"msty", "Msty", G::copyPaste, K::paste},
        {"other", "Other MCP app", G::copyPaste, K::paste},
        {"grok", "Grok", G::comingSoon, K::soon},
    };
    return list;
}

std::optional<ConnectClient> ConnectClient::client(const QString& id)
{
    for (const ConnectClient& c : all())
        if (c.id == id)
            return c;
    return std::nullopt;
}

QString ConnectText::get(const char* shortKey, const char* english)
{
    return L10n::string(QStringLiteral("settings.connect.") + QLatin1String(shortKey), QStringLiteral("Settings"),
        QString::fromUtf8(english));
}

CloudGrantsClient::Scope ConnectAccessText::scope(ConnectAccess access)
{
    switch (access) {
    case ConnectAccess::read:
        return CloudGrantsClient::Scope::read;
    case ConnectAccess::create:
        return CloudGrantsClient::Scope::create;
    case ConnectAccess::full:
        return CloudGrantsClient::Scope::full;
    }
    return CloudGrantsClient::Scope::read;
}

QString ConnectAccessText::label(ConnectAccess access)
{
    switch (access) {
    case ConnectAccess::read:
        return ConnectText::get("access_read", "Read notes");
    case ConnectAccess::create:
        return ConnectText::get("access_create", "Read and add notes");
    case ConnectAccess::full:
        return ConnectText::get("access_full", "Read, add, change and delete notes");
    }
    return {};
}

QString ConnectAccessText::help(ConnectAccess access)
{
    switch (access) {
    case ConnectAccess::read:
        return ConnectText::get("access_read_help", "The app can search and read your notes. It cannot change them.");
    case ConnectAccess::create:
        return ConnectText::get("access_create_help",
            "The app can read notes and add new notes. It cannot change or delete notes.");
    case ConnectAccess::full:
        return ConnectText::get("access_full_help",
            "The app can do everything with your notes. Use this only for apps you trust.");
    }
    return {};
}

QString ConnectSnippets::Block::description() const
{
    return QStringLiteral("Block(title: ") + title + QStringLiteral(", text: <redacted>)");
}

QDebug operator<<(QDebug debug, const ConnectSnippets::Block& block)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << block.description();
    return debug;
}

QList<ConnectSnippets::Block> ConnectSnippets::setup(const ConnectClient& client, const QString& url, const QString& key)
{
    const QString id = client.id;
    const QString bearer = QStringLiteral("Bearer ") + key;
    if (id == QLatin1String("claude"))
        return {{"Server URL", url, {}}, {"Header value", bearer, {}}};
    if (id == QLatin1String("msty") || id == QLatin1String("other"))
        return {{"Server URL", url, {}}, {"Header", QStringLiteral("Authorization: ") + bearer, {}}};
    if (id == QLatin1String("muse"))
        return {{"Prompt for Muse",
                    QStringLiteral("Build a custom integration. The MCP server URL is ") + url
                        + QStringLiteral(". Transport: streamable HTTP. Auth: header Authorization with a bearer key. "
                                         "Ask me for the key in the secure credentials flow. Test it and save it as "
                                         "a skill."),
                    {}},
            {"Key", key, QStringLiteral("Copy key")}};
    if (id == QLatin1String("musecode"))
        return {{"Terminal: set the key", QStringLiteral("export TOLLVANE_API_KEY=") + key, {}},
            {"~/.config/muse/settings.json",
                catalogJoin({"{", "  \"schema_version\": 1,", "  \"mcp_servers\": {", "    \"tollvane\": {",
                    "      \"transport\": \"streamable_http\","})
                    + QStringLiteral("\n      \"url\": \"") + url + QStringLiteral("\",\n")
                    + catalogJoin({"      \"headers\": { \"Authorization\": \"Bearer ${TOLLVANE_API_KEY}\" }", "    }",
                        "  }", "}"}),
                {}}};
    if (id == QLatin1String("zed") || id == QLatin1String("windsurf")) {
        const bool zed = id == QLatin1String("zed");
        const QString text = QStringLiteral("{\n  \"%1\": {\n    \"tollvane-cloud\": {\n      \"%2\": \"")
                                 .arg(zed ? QStringLiteral("context_servers") : QStringLiteral("mcpServers"),
                                     zed ? QStringLiteral("url") : QStringLiteral("serverUrl"))
            + url + QStringLiteral("\",\n      \"headers\": { \"Authorization\": \"") + bearer
            + QStringLiteral("\" }\n    }\n  }\n}");
        return {{zed ? "settings.json" : "mcp_config.json", text, {}}};
    }
    if (id == QLatin1String("gemini"))
        return {{"Terminal",
            QStringLiteral("gemini mcp add --transport http -H \"Authorization: ") + bearer
                + QStringLiteral("\" tollvane-cloud ") + url,
            {}}};
    if (id == QLatin1String("codex"))
        return {{"Terminal: set the key", QStringLiteral("export TOLLVANE_API_KEY=\"") + key + QLatin1Char('"'), {}},
            {"Terminal: add the server",
                QStringLiteral("codex mcp add tollvane-cloud --url ") + url
                    + QStringLiteral(" --bearer-token-env-var TOLLVANE_API_KEY"),
                {}},
            {"Or use ~/.codex/config.toml",
                QStringLiteral("[mcp_servers.tollvane-cloud]\nurl = \"") + url
                    + QStringLiteral("\"\nbearer_token_env_var = \"TOLLVANE_API_KEY\""),
                {}}};
    if (id == QLatin1String("goose"))
        return {{"config.yaml",
            QStringLiteral("extensions:\n  tollvane-cloud:\n    name: Tollvane\n    type: streamable_http\n    uri: ") + url
                + QStringLiteral("\n    headers:\n      Authorization: \"") + bearer
                + QStringLiteral("\"\n    enabled: true\n    timeout: 300"),
            {}}};
    return {};
}

std::optional<QUrl> ConnectDeepLinks::link(const ConnectClient& client, const QString& mcpURL, const QString& key)
{
    if (mcpURL.isEmpty() || key.isEmpty())
        return std::nullopt;
    const QJsonObject headers {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + key}};
    QString text;
    if (client.id == QLatin1String("cursor") || client.id == QLatin1String("lmstudio")) {
        const QByteArray config
            = catalogJSON({{QStringLiteral("url"), mcpURL}, {QStringLiteral("headers"), headers}}).toBase64();
        text = (client.id == QLatin1String("cursor")
                       ? QStringLiteral("cursor://") + QLatin1String(cursorHost) + QStringLiteral("/mcp/install?")
                       : QStringLiteral("lmstudio://add_mcp?"))
            + QStringLiteral("name=tollvane-cloud&config=") + catalogPercent(config);
    } else if (client.id == QLatin1String("vscode")) {
        const QByteArray config = catalogJSON({{QStringLiteral("name"), QStringLiteral("tollvane-cloud")},
            {QStringLiteral("type"), QStringLiteral("http")}, {QStringLiteral("url"), mcpURL},
            {QStringLiteral("headers"), headers}});
        text = QStringLiteral("vscode:mcp/install?") + catalogPercent(config);
    } else {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QStringList ClaudeMCPAdd::arguments(const QString& mcpURL, const QString& key)
{
    return {"mcp", "add", "--transport", "http", "tollvane-cloud", mcpURL, "--header",
        QStringLiteral("Authorization: Bearer ") + key};
}

QString ConnectClaudeRunner::shellCommand(const QString& mcpURL, const QString& key)
{
    return QStringLiteral("claude mcp add --transport http tollvane-cloud ") + mcpURL
        + QStringLiteral(" --header \"Authorization: Bearer ") + key + QLatin1Char('"');
}

QStringList ConnectClaudeRunner::candidates(
    const QString& claudePath, const QString& nodeBinDir, const QStringList& standard, const QStringList& nvm)
{
    QStringList out;
    const QString path = catalogTrimSpaces(claudePath);
    if (!path.isEmpty())
        out << path;
    const QString node = catalogTrimSpaces(nodeBinDir);
    if (!node.isEmpty())
        out << node + QStringLiteral("/claude");
    return out + standard + nvm;
}

ConnectClaudeRunner::Outcome ConnectClaudeRunner::outcome(
    const std::optional<ClaudeCLI::RunResult>& result, const QString& key)
{
    if (!result)
        return {Outcome::Case::claudeNotFound, {}};
    if (result->exitCode == 0 && !result->didTimeOut)
        return {Outcome::Case::ran, {}};
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    const QStringList lines = result->stderrText.split(lineBreaks, Qt::SkipEmptyParts);
    QString message = catalogTrimSpaces(lines.value(0));
    if (!key.isEmpty())
        message.replace(key, QStringLiteral("<key>"));
    static const QRegularExpression otherKey(
        QRegularExpression::escape(QLatin1String(keyPrefix)) + QStringLiteral("[A-Za-z0-9_\\-]+"));
    message.replace(otherKey, QStringLiteral("<key>"));
    return {Outcome::Case::commandFailed, message};
}

bool ConnectedApps::isActive(const Grant& grant, const QDateTime& now)
{
    return !grant.revoked && grant.expiresAt > now;
}

QString ConnectedApps::appName(const Grant& grant, const QMap<QString, QString>& appMap)
{
    if (const auto it = appMap.constFind(grant.id); it != appMap.cend())
        if (const auto client = ConnectClient::client(*it))
            return client->name;
    if (ChatGPTConnect::isChatGPTGrant(grant))
        return QStringLiteral("ChatGPT");
    if (grant.clientID && *grant.clientID == QLatin1String("claude-ai"))
        return QStringLiteral("Claude");
    return ConnectText::get("unknown_app", "API key");
}

QList<ConnectedAppRow> ConnectedApps::rows(
    const QList<Grant>& grants, const QMap<QString, QString>& appMap, const QDateTime& now)
{
    QList<Grant> active;
    std::copy_if(grants.begin(), grants.end(), std::back_inserter(active), [&](const Grant& g) { return isActive(g, now); });
    std::stable_sort(active.begin(), active.end(), [](const Grant& a, const Grant& b) { return a.createdAt > b.createdAt; });
    QList<ConnectedAppRow> rows;
    for (const Grant& g : active) {
        const ConnectAccess access = g.scopes.contains(QLatin1String("vault:full")) ? ConnectAccess::full
            : g.scopes.contains(QLatin1String("vault:create"))                       ? ConnectAccess::create
                                                                                     : ConnectAccess::read;
        rows.append({g.id, appName(g, appMap), access, g.lastUsedAt, g.expiresAt});
    }
    return rows;
}

int ConnectedApps::activeCount(const QList<Grant>& grants, const QDateTime& now)
{
    return int(std::count_if(grants.begin(), grants.end(), [&](const Grant& g) { return isActive(g, now); }));
}

QString ConnectAIErrorCopy::create(const CloudGrantsError& error)
{
    using Kind = CloudGrantsError::Kind;
    const QString other = ConnectText::get("err_other", "Tollvane could not make the key. Try again.");
    const QString rate = ConnectText::get("err_rate", "Too many tries. Wait a moment, then try again.");
    const QString forbidden = ConnectText::get("err_forbidden", "Your account is not allowed to make keys for this vault.");
    switch (error.kind) {
    case Kind::unauthorized:
        return ConnectText::get("err_sign_in", "Your sign-in has expired. Sign in again, then try again.");
    case Kind::vaultForbidden:
        return forbidden;
    case Kind::grantLimit:
        return ConnectText::get("err_limit", "You have 50 keys, the most a vault can hold. Revoke a key, then try again.");
    case Kind::vaultPurging:
        return ConnectText::get("err_purging", "Your cloud vault is being deleted. You cannot make keys now.");
    case Kind::rateLimited:
        return rate;
    case Kind::unreachable:
        return ConnectText::get(
            "err_network", "Tollvane could not reach the cloud. Check your internet connection, then try again.");
    case Kind::other:
        return error.status == 429 ? rate : error.status == 403 ? forbidden : other;
    case Kind::grantNotFound:
    case Kind::conflict:
    case Kind::malformed:
    case Kind::invalidArgument:
        return other;
    }
    return other;
}

} // namespace tollvane
