#include "connect/ChatGPTConnect.h"
#include "design/L10n.h"

#include <algorithm>

namespace tollvane {

namespace {

QString chatText(const char* key, const char* english)
{
    return L10n::string(QStringLiteral("settings.connect.") + QLatin1String(key), QStringLiteral("Settings"),
        QString::fromUtf8(english));
}

// Trimmed of white space and line breaks, then of every trailing "/".
QString chatTrimmed(const QString& text)
{
    QString out = text.trimmed();
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

bool chatRevoked(const ChatGPTConnect::Grant& grant, const QSet<QString>& revokedIDs)
{
    return grant.revoked || revokedIDs.contains(grant.id);
}

} // namespace

const QString ChatGPTConnect::grantKind = QStringLiteral("oauth_access");
const QString ChatGPTConnect::clientID = QStringLiteral("https://chatgpt.com/oauth/client.json");

const QUrl& ChatGPTConnect::guideURL()
{
    static const QUrl url = [] {
        const QUrl parsed(QStringLiteral("https://platform.openai.com/docs/guides/developer-mode"), QUrl::StrictMode);
        return parsed.isValid() ? parsed : QUrl::fromLocalFile(QStringLiteral("/"));
    }();
    return url;
}

bool ChatGPTConnect::isChatGPTGrant(const Grant& grant)
{
    return grant.kind == grantKind && grant.clientID && *grant.clientID == clientID;
}

QList<ChatGPTConnect::Grant> ChatGPTConnect::chatGPTGrants(const QList<Grant>& grants)
{
    QList<Grant> out;
    std::copy_if(grants.begin(), grants.end(), std::back_inserter(out), isChatGPTGrant);
    std::stable_sort(out.begin(), out.end(), [](const Grant& a, const Grant& b) { return a.createdAt > b.createdAt; });
    return out;
}

ChatGPTConnect::Phase ChatGPTConnect::phase(const QList<Grant>& grants, const QSet<QString>& revokedIDs,
    const std::optional<QDateTime>& waitingSince, const QDateTime& now)
{
    const QList<Grant> chat = chatGPTGrants(grants);
    for (const Grant& grant : chat)
        if (!chatRevoked(grant, revokedIDs) && grant.expiresAt > now)
            return {Phase::Case::connected, false, grant};
    if (waitingSince)
        return {Phase::Case::waiting, double(waitingSince->msecsTo(now)) / 1000.0 >= tooLongSeconds, std::nullopt};
    if (!chat.isEmpty() && chatRevoked(chat.first(), revokedIDs))
        return {Phase::Case::revoked, false, chat.first()};
    return {};
}

std::optional<QDateTime> ChatGPTConnect::toolCall(const QList<ActivityEntry>& entries, const Grant& grant)
{
    std::optional<QDateTime> latest;
    for (const ActivityEntry& entry : entries) {
        if (entry.credentialKind != grantKind || entry.grantID != grant.id || !entry.at)
            continue;
        if (!latest || *entry.at > *latest)
            latest = entry.at;
    }
    return latest;
}

ChatGPTConnect::Readiness ChatGPTConnect::readiness(
    const std::optional<Connection>& connection, const std::optional<QString>& macMCPURL)
{
    if (!connection)
        return Readiness::unknown;
    if (!connection->available || connection->clientID != clientID || !connection->mcpURL)
        return Readiness::unavailable;
    if (!macMCPURL || chatTrimmed(*macMCPURL).isEmpty())
        return Readiness::unavailable;
    return chatTrimmed(*connection->mcpURL) == chatTrimmed(*macMCPURL) ? Readiness::ready : Readiness::unavailable;
}

std::optional<QString> ChatGPTConnect::serverURL(
    const std::optional<Connection>& connection, const std::optional<QString>& macMCPURL)
{
    if (connection && connection->mcpURL && !connection->mcpURL->trimmed().isEmpty())
        return connection->mcpURL;
    return macMCPURL;
}

ChatGPTConnect::Row ChatGPTConnect::row(const Grant& grant, const QSet<QString>& revokedIDs, const QDateTime& now,
    Readiness readiness, const QLocale& locale, const QTimeZone& timeZone)
{
    RowStatus status = RowStatus::connected;
    if (chatRevoked(grant, revokedIDs))
        status = RowStatus::revoked;
    else if (grant.expiresAt <= now)
        status = RowStatus::expired;
    else if (readiness == Readiness::unavailable)
        status = RowStatus::unavailable;
    return {grant.id, QStringLiteral("ChatGPT"), status, statusText(status), hint(grant, now, locale, timeZone),
        status == RowStatus::connected || status == RowStatus::unavailable};
}

QString ChatGPTConnect::phaseText(const Phase& phase)
{
    switch (phase.kind) {
    case Phase::Case::waiting:
        return chatText("chatgpt_waiting", "Waiting for ChatGPT. Approve access in ChatGPT, and this page updates by itself.");
    case Phase::Case::connected:
        return chatText("chatgpt_connected", "ChatGPT is connected.");
    case Phase::Case::revoked:
        return chatText("chatgpt_revoked", "ChatGPT access is revoked. Start setup again to reconnect ChatGPT.");
    case Phase::Case::idle:
        return chatText("chatgpt_idle",
            "Choose Start setup, then follow the steps in ChatGPT. This page checks for the approval by itself.");
    }
    return {};
}

QString ChatGPTConnect::tooLongText()
{
    return chatText("chatgpt_too_long",
        "This is taking longer than expected. Check that you chose OAuth and approved access in ChatGPT. If Developer "
        "mode is missing, your plan or your workspace admin does not allow it.");
}

QString ChatGPTConnect::authLine()
{
    return chatText("chatgpt_auth",
        "Authentication: choose OAuth. ChatGPT has no API key option for a connector, so Tollvane signs in with OAuth.");
}

QString ChatGPTConnect::loadErrorText()
{
    return chatText("chatgpt_load_error",
        "Connection status could not be checked. Saved access may be stale. Check your connection and retry.");
}

QString ChatGPTConnect::testPrompt()
{
    return chatText("chatgpt_test_prompt", "List my 5 most recent Tollvane notes.");
}

QString ChatGPTConnect::vaultName()
{
    return chatText("cloud_vault_name", "Your cloud vault");
}

QString ChatGPTConnect::readinessText(Readiness readiness)
{
    switch (readiness) {
    case Readiness::ready:
        return chatText("chatgpt_ready_yes", "ChatGPT OAuth is available on this service.");
    case Readiness::unknown:
        return chatText("chatgpt_ready_unknown",
            "This service does not report ChatGPT OAuth readiness. Ask the service administrator to update and "
            "configure it, then recheck.");
    case Readiness::unavailable:
        return chatText("chatgpt_ready_no",
            "ChatGPT OAuth is unavailable on this service. Ask the service administrator to enable ChatGPT OAuth, "
            "then recheck.");
    }
    return {};
}

QString ChatGPTConnect::statusText(RowStatus status)
{
    switch (status) {
    case RowStatus::connected:
        return chatText("grant_connected", "Connected");
    case RowStatus::revoked:
        return chatText("grant_revoked", "Revoked");
    case RowStatus::expired:
        return chatText("grant_expired", "Expired");
    case RowStatus::unavailable:
        return chatText("grant_unavailable", "Authorized, service unavailable");
    }
    return {};
}

QString ChatGPTConnect::scopeText(const QStringList& scopes)
{
    if (scopes.contains(QLatin1String("vault:full")))
        return chatText("scope_full", "Read and write");
    if (scopes.contains(QLatin1String("vault:create")))
        return chatText("scope_create", "Read and add");
    if (scopes.contains(QLatin1String("vault:read")))
        return chatText("scope_read", "Read only");
    return chatText("scope_none", "No access");
}

QString ChatGPTConnect::vaultLine(const QStringList& scopes)
{
    return L10n::format(chatText("chatgpt_vault_line", "Vault: %1$@ \u00B7 Access: %2$@"),
        {vaultName(), scopeText(scopes) + QStringLiteral(" (") + scopes.join(QStringLiteral(", ")) + QLatin1Char(')')});
}

QString ChatGPTConnect::relative(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    const qint64 seconds = std::max<qint64>(0, std::min(date, now).secsTo(now));
    const auto ago = [&locale](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2 ago").arg(locale.toString(n), QLatin1String(unit));
    };
    if (seconds < 60)
        return seconds == 0 ? QStringLiteral("now") : ago(seconds, "sec.");
    if (seconds < 3600)
        return ago(seconds / 60, "min.");
    if (seconds < 86400)
        return ago(seconds / 3600, "hr.");
    if (seconds < 7 * 86400)
        return ago(seconds / 86400, seconds / 86400 == 1 ? "day" : "days");
    if (seconds < 30 * 86400)
        return ago(seconds / (7 * 86400), "wk.");
    if (seconds < 365 * 86400)
        return ago(seconds / (30 * 86400), "mo.");
    return ago(seconds / (365 * 86400), "yr.");
}

QString ChatGPTConnect::hint(const Grant& grant, const QDateTime& now, const QLocale& locale, const QTimeZone& timeZone)
{
    const auto medium = [&](const QDateTime& date) {
        return locale.toString(date.toTimeZone(timeZone).date(), QStringLiteral("MMM d, yyyy"));
    };
    const QString usage = grant.lastUsedAt
        ? L10n::format(chatText("usage_last", "Last recorded successful use %@"), {relative(*grant.lastUsedAt, now, locale)})
        : chatText("usage_none", "No usage recorded");
    return L10n::format(
        chatText("grant_hint", "Approved: %1$@ \u00B7 Vault: %2$@ \u00B7 %3$@ \u00B7 Expires: %4$@ \u00B7 %5$@"),
        {medium(grant.createdAt), vaultName(), scopeText(grant.scopes), medium(grant.expiresAt), usage});
}

QString ChatGPTConnect::testLine(const std::optional<QDateTime>& toolCall, const QDateTime& now, const QLocale& locale)
{
    if (!toolCall)
        return chatText("chatgpt_test_pending",
            "Waiting for the first tool call from ChatGPT. Type the prompt in ChatGPT, then wait here.");
    return L10n::format(chatText("chatgpt_test_passed", "Test passed. ChatGPT used Tollvane %@."),
        {relative(*toolCall, now, locale)});
}

} // namespace tollvane
