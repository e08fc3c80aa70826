#include "connect/ConnectCopy.h"

#include <algorithm>

namespace tollvane {

const QHash<QString, QString>& ConnectCopy::english()
{
    // The integers' placeholders are the formatter's own "%d" forms.
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> rows[] = {
        {"pane_subtitle", "AI apps can read and add notes in your Tollvane cloud vault, with a key you control."},
        {"choose_title", "Choose an app"},
        {"choose_help", "Pick the app you want to connect. Tollvane makes a new key for it."},
        {"group_one_click", "One click"},
        {"group_copy_paste", "Copy and paste"},
        {"group_coming_soon", "Coming soon"},
        {"all_apps", "All apps"},
        {"step_1", "Step 1 of 2"},
        {"step_2", "Step 2 of 2"},
        {"connected_title", "Connected apps"},
        {"count_line", "%1$d of %2$d keys. Each app has its own key."},
        {"empty", "No apps are connected yet."},
        {"row_detail", "%1$@ \u00B7 Last used: %2$@ \u00B7 Expires %3$@"},
        {"never_used", "Never used"},
        {"unknown_app", "API key"},
        {"loading", "Loading your keys."},
        {"privacy_title", "What this key can do"},
        {"privacy_lead", "Each key works only for your cloud vault."},
        {"privacy_1", "The key opens your cloud vault and nothing else. It cannot see your account or billing."},
        {"privacy_2", "You can revoke a key at any time. The app stops working at once."},
        {"privacy_3", "The AI app keeps the key in its own settings. Tollvane does not see it again after you copy it."},
        {"connect_title", "Connect %@"},
        {"setup_lead", "Choose what %@ can do. Choose when the key stops working."},
        {"access_label", "Access"},
        {"access_read", "Read notes"},
        {"access_read_help", "The app can search and read your notes. It cannot change them."},
        {"access_create", "Read and add notes"},
        {"access_create_help", "The app can read notes and add new notes. It cannot change or delete notes."},
        {"access_full", "Read, add, change and delete notes"},
        {"access_full_help", "The app can do everything with your notes. Use this only for apps you trust."},
        {"expiry_label", "Key expires in"},
        {"expiry_days", "%d days"},
        {"expiry_default", "90 days is the default."},
        {"create_button", "Create key and connect"},
        {"creating", "Making the key."},
        {"keys_in_use", "%1$d of %2$d keys in use."},
        {"key_made", "Key made. Access: %1$@. Expires in %2$d days."},
        {"show_once", "This key shows once. Copy it now."},
        {"block_key", "Key"},
        {"block_server_url", "Server URL"},
        {"copy_key", "Copy key"},
        {"opened", "Opened %@. Approve the server there."},
        {"opened_help", "The link carries the key to %@. Tollvane does not show it again."},
        {"open_failed", "Tollvane could not open %@."},
        {"open_failed_help", "The app may not be installed. Copy the key and add the server by hand."},
        {"oneclick_fallback", "The app did not open? Copy the key and add the server by hand."},
        {"ran_command", "Ran claude mcp add for you."},
        {"ran_command_help", "Start a new Claude Code session to use Tollvane."},
        {"command_failed", "The command did not work."},
        {"claude_not_found", "Tollvane could not find the claude command."},
        {"claude_not_found_help", "Install Claude Code, or copy the command below and run it in Terminal."},
        {"command_fallback", "Tollvane could not run the command? Copy it and run it in Terminal."},
        {"saved_button", "I saved it"},
        {"saved_help", "Tollvane adds %@ to Connected apps."},
        {"test_button", "Test connection"},
        {"testing", "Testing the connection."},
        {"test_ok", "Connected."},
        {"test_ok_help", "The key works. The app can use it now."},
        {"test_bad", "The key did not work."},
        {"test_bad_help", "Check that the app has the whole key and the header name Authorization. Then test again."},
        {"test_net", "Tollvane could not reach the cloud."},
        {"test_net_help", "Check your internet connection. Then test again. Your key is not affected."},
        {"test_unexpected", "The cloud gave an answer that Tollvane did not expect."},
        {"test_unexpected_help", "Try again in a moment. Your key is not affected."},
        {"soon_detail", "%@ is not ready yet. It cannot connect to custom servers yet. Tollvane will show it here when it is ready."},
        {"signed_out_title", "Sign in to connect AI apps"},
        {"signed_out_body", "AI apps use your Tollvane cloud vault. Sign in so Tollvane can make keys for you."},
        {"sign_in_button", "Sign in"},
        {"vault_off_title", "Turn on cloud vault"},
        {"vault_off_body", "AI apps read your cloud vault. Your cloud vault is off, so they have nothing to read. Tollvane does not turn it on for you. When you turn it on, Tollvane sends your notes to the cloud vault."},
        {"vault_off_caption", "You can turn it off again in Settings."},
        {"not_configured_title", "The cloud service is not set up in this build"},
        {"not_configured_body", "Tollvane has no cloud address to connect to. Try again after an update."},
        {"error_title", "Tollvane could not reach the cloud"},
        {"error_body", "The cloud service did not answer. Your keys are safe. Try again in a moment."},
        {"retry_button", "Retry"},
        {"revoke_title", "Revoke this key?"},
        {"revoke_body", "%@ stops working with your notes at once. You can connect it again with a new key."},
        {"revoke_confirm", "Revoke key"},
        {"revoke_oauth_title", "Revoke %@ access?"},
        {"revoke_oauth_body", "%@ can no longer read or write your notes. Other authorizations stay active. To connect it again, start setup again."},
        {"revoke_oauth_confirm", "Revoke access"},
        {"revoke_failed", "Tollvane could not revoke the key. Try again."},
        {"err_sign_in", "Your sign-in has expired. Sign in again, then try again."},
        {"err_forbidden", "Your account is not allowed to make keys for this vault."},
        {"err_limit", "You have 50 keys, the most a vault can hold. Revoke a key, then try again."},
        {"err_purging", "Your cloud vault is being deleted. You cannot make keys now."},
        {"err_rate", "Too many tries. Wait a moment, then try again."},
        {"err_network", "Tollvane could not reach the cloud. Check your internet connection, then try again."},
        {"err_other", "Tollvane could not make the key. Try again."},
        {"desc_opens", "Opens %@"},
        {"desc.claudecode", "Runs the command for you"},
        {"desc.claude", "claude.ai and Claude Desktop"},
        {"desc.chatgpt", "OAuth sign-in"},
        {"desc.zed", "settings.json"},
        {"desc.windsurf", "mcp_config.json"},
        {"desc.gemini", "One command"},
        {"desc.codex", "Uses an environment variable"},
        {"desc.goose", "config.yaml"},
        {"desc.msty", "Msty Studio"},
        {"desc.muse", "Desktop app, chat prompt"},
        {"desc.musecode", "Terminal agent"},
        {"desc.other", "Any app with MCP support"},
        {"desc.grok", "Not available yet"},
        {"chatgpt_auth", "Authentication: choose OAuth. ChatGPT has no API key option for a connector, so Tollvane signs in with OAuth."},
        {"chatgpt_guide", "ChatGPT setup guide"},
        {"chatgpt_ready_yes", "ChatGPT OAuth is available on this service."},
        {"chatgpt_ready_unknown", "This service does not report ChatGPT OAuth readiness. Ask the service administrator to update and configure it, then recheck."},
        {"chatgpt_ready_no", "ChatGPT OAuth is unavailable on this service. Ask the service administrator to enable ChatGPT OAuth, then recheck."},
        {"chatgpt_agents_title", "Connected agents"},
        {"chatgpt_recheck", "Recheck connections"},
        {"chatgpt_idle", "Choose Start setup, then follow the steps in ChatGPT. This page checks for the approval by itself."},
        {"chatgpt_start", "Start setup"},
        {"chatgpt_waiting", "Waiting for ChatGPT. Approve access in ChatGPT, and this page updates by itself."},
        {"chatgpt_stop", "Stop waiting"},
        {"chatgpt_too_long", "This is taking longer than expected. Check that you chose OAuth and approved access in ChatGPT. If Developer mode is missing, your plan or your workspace admin does not allow it."},
        {"chatgpt_connected", "ChatGPT is connected."},
        {"chatgpt_revoked", "ChatGPT access is revoked. Start setup again to reconnect ChatGPT."},
        {"chatgpt_start_again", "Start setup again"},
        {"chatgpt_vault_line", "Vault: %1$@ \u00B7 Access: %2$@"},
        {"chatgpt_test_label", "Test it: type this prompt in ChatGPT."},
        {"chatgpt_test_prompt", "List my 5 most recent Tollvane notes."},
        {"chatgpt_test_passed", "Test passed. ChatGPT used Tollvane %@."},
        {"chatgpt_test_pending", "Waiting for the first tool call from ChatGPT. Type the prompt in ChatGPT, then wait here."},
        {"chatgpt_reconnect", "Reconnect ChatGPT"},
        {"chatgpt_empty", "ChatGPT is not connected. Finish OAuth setup in ChatGPT, then recheck. Cancelling setup leaves access unchanged."},
        {"chatgpt_multiple", "Each ChatGPT authorization is separate. Reconnecting or approving permissions can leave earlier access active. Revoking one authorization leaves the others active."},
        {"chatgpt_load_error", "Connection status could not be checked. Saved access may be stale. Check your connection and retry."},
        {"chatgpt_revoke_done", "Access removed. This client can no longer read or write."},
        {"cloud_vault_name", "Your cloud vault"},
        {"grant_connected", "Connected"},
        {"grant_revoked", "Revoked"},
        {"grant_expired", "Expired"},
        {"grant_unavailable", "Authorized, service unavailable"},
        {"grant_hint", "Approved: %1$@ \u00B7 Vault: %2$@ \u00B7 %3$@ \u00B7 Expires: %4$@ \u00B7 %5$@"},
        {"scope_full", "Read and write"},
        {"scope_create", "Read and add"},
        {"scope_read", "Read only"},
        {"scope_none", "No access"},
        {"usage_last", "Last recorded successful use %@"},
        {"usage_none", "No usage recorded"},
        {"steps.claude.1", "Open Claude. Go to **Customize**, then **Connectors**."},
        {"steps.claude.2", "Choose **Add custom connector**. Paste the server URL below."},
        {"steps.claude.3", "Open **Advanced settings**. Add a request header named **Authorization**. Paste the header value below."},
        {"steps.claude.4", "Save the connector. Turn it on in a new chat."},
        {"note.claude", "Claude connects from Anthropic servers, not from this computer. This works because the Tollvane cloud is public."},
        {"steps.chatgpt.1", "In ChatGPT on the web, open Settings > Apps and Connectors > Developer mode and turn Developer mode on."},
        {"steps.chatgpt.2", "In Apps and Connectors, choose Create."},
        {"steps.chatgpt.3", "Set the name to Tollvane and paste the MCP server URL below."},
        {"steps.chatgpt.4", "For Authentication, choose OAuth, then choose Create."},
        {"steps.chatgpt.5", "ChatGPT opens the Tollvane sign-in page. Check the vault and the access, then approve."},
        {"note.chatgpt", "Developer mode needs a paid ChatGPT plan, and a workspace admin can turn it off. If the option is missing, check with your workspace admin."},
        {"steps.muse.1", "Muse has no setting for MCP servers. You paste a prompt in a chat instead."},
        {"steps.muse.2", "Open Muse on your computer. Start a new chat. Paste the prompt below and send it."},
        {"steps.muse.3", "When Muse asks for the key, copy it from the Key block below. Paste it into the secure credentials screen."},
        {"note.muse", "Muse asks for the key in its secure credentials screen. Then it shows under Settings > Connectors."},
        {"steps.musecode.1", "Add the key to your shell as an environment variable. Paste the first block into Terminal, or into your shell profile."},
        {"steps.musecode.2", "Open **~/.config/muse/settings.json**. Paste the second block. If the file has other settings, add only the tollvane entry under mcp_servers."},
        {"steps.musecode.3", "Start Muse Code. Type **/mcp** to see the server."},
        {"note.musecode", "Muse Code reads the key from the TOLLVANE_API_KEY variable, so the key is not stored in the settings file. Set the variable every time, or put the export line in your shell profile."},
        {"steps.zed.1", "Open Zed. Choose **Settings**, then **AI**, then **MCP servers**."},
        {"steps.zed.2", "Choose **Add remote server**, or open settings.json."},
        {"steps.zed.3", "Paste the block below. Save."},
        {"steps.windsurf.1", "Open the file **~/.config/devin/mcp_config.json**."},
        {"steps.windsurf.2", "Paste the block below. Save."},
        {"steps.windsurf.3", "Restart Windsurf."},
        {"steps.gemini.1", "Open Terminal."},
        {"steps.gemini.2", "Paste the command below. Press Return."},
        {"steps.gemini.3", "Start Gemini CLI."},
        {"steps.codex.1", "Add the key to your shell as an environment variable. Paste the first block into Terminal, or into your shell profile."},
        {"steps.codex.2", "Run the second block to add the server. Codex reads the key from the variable, so the key is not stored in the config file."},
        {"steps.codex.3", "Start a new Codex session."},
        {"note.codex", "Codex needs the TOLLVANE_API_KEY variable set every time it starts. Put the export line in your shell profile to keep it."},
        {"steps.goose.1", "Open **~/.config/goose/config.yaml**."},
        {"steps.goose.2", "Paste the block below under **extensions**. Save."},
        {"steps.goose.3", "Restart Goose."},
        {"steps.msty.1", "Open Msty Studio. Go to **Toolbox**."},
        {"steps.msty.2", "Add a remote tool. Choose **HTTP** (Streamable HTTP)."},
        {"steps.msty.3", "Paste the URL. Add the header below."},
        {"steps.msty.4", "Save."},
        {"steps.other.1", "Find the MCP settings in your app. Choose a remote server with Streamable HTTP."},
        {"steps.other.2", "Paste the server URL."},
        {"steps.other.3", "Add the header below."},
        {"steps.other.4", "Save. Restart the app if it asks."},
        };
        QHash<QString, QString> out;
        for (const auto& [key, text] : rows)
            out.insert(QString::fromLatin1(key), QString::fromUtf8(text));
        return out;
    }();
    return table;
}

QString ConnectCopy::text(const QString& shortKey)
{
    const auto it = english().constFind(shortKey);
    return L10n::string(QStringLiteral("settings.connect.") + shortKey, QStringLiteral("Settings"),
        it == english().cend() ? shortKey : *it);
}

QString ConnectCopy::format(const QString& shortKey, const QList<L10n::Arg>& args)
{
    return L10n::format(text(shortKey), args);
}

QStringList ConnectCopy::privacyPoints()
{
    return {text(QStringLiteral("privacy_1")), text(QStringLiteral("privacy_2")), text(QStringLiteral("privacy_3"))};
}

QStringList ConnectCopy::clientSteps(const ConnectClient& client)
{
    const QString prefix = QStringLiteral("steps.") + client.id + QLatin1Char('.');
    const auto keys = english().keys();
    const auto n = std::count_if(keys.begin(), keys.end(), [&](const QString& k) { return k.startsWith(prefix); });
    QStringList steps;
    for (qsizetype i = 1; i <= n; ++i)
        steps << text(prefix + QString::number(i));
    return steps;
}

std::optional<QString> ConnectCopy::clientNote(const ConnectClient& client)
{
    const QString key = QStringLiteral("note.") + client.id;
    if (!english().contains(key))
        return std::nullopt;
    return text(key);
}

QString ConnectCopy::clientDescription(const ConnectClient& client)
{
    if (client.kind == ConnectClient::Kind::deepLink)
        return format(QStringLiteral("desc_opens"), {client.name});
    const QString key = QStringLiteral("desc.") + client.id;
    return english().contains(key) ? text(key) : QString();
}

QString ConnectCopy::soonDetail(const ConnectClient& client)
{
    const QString key = QStringLiteral("soon.") + client.id;
    return english().contains(key) ? text(key) : format(QStringLiteral("soon_detail"), {client.name});
}

QList<ConnectPicker::Group> ConnectPicker::groups(const QList<ConnectClient>& clients)
{
    using G = ConnectClient::Group;
    QList<Group> out {{G::oneClick, ConnectCopy::text(QStringLiteral("group_one_click")), {}},
        {G::copyPaste, ConnectCopy::text(QStringLiteral("group_copy_paste")), {}},
        {G::comingSoon, ConnectCopy::text(QStringLiteral("group_coming_soon")), {}}};
    for (const ConnectClient& client : clients)
        out[int(client.group)].clients.append(client);
    return out;
}

std::optional<ConnectAIBlockedCard> ConnectAIBlockedCard::card(State state)
{
    const auto t = [](const char* key) { return ConnectCopy::text(QString::fromLatin1(key)); };
    switch (state) {
    case State::signedOut:
        return ConnectAIBlockedCard {t("signed_out_title"), t("signed_out_body"), t("sign_in_button"), Action::signIn, {}};
    case State::vaultOff:
        return ConnectAIBlockedCard {
            t("vault_off_title"), t("vault_off_body"), t("vault_off_title"), Action::openCloudVault, t("vault_off_caption")};
    case State::notConfigured:
        return ConnectAIBlockedCard {t("not_configured_title"), t("not_configured_body"), t("retry_button"), Action::retry, {}};
    case State::loadFailed:
        return ConnectAIBlockedCard {t("error_title"), t("error_body"), t("retry_button"), Action::retry, {}};
    case State::loading:
    case State::ready:
        return std::nullopt;
    }
    return std::nullopt;
}

QString ConnectedAppDetail::relativeFull(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    const qint64 seconds = std::max<qint64>(0, std::min(date, now).secsTo(now));
    if (seconds == 0)
        return QStringLiteral("now");
    struct Unit {
        qint64 seconds;
        const char* one;
        const char* many;
    };
    static constexpr Unit units[] = {{365 * 86400, "year", "years"}, {30 * 86400, "month", "months"},
        {7 * 86400, "week", "weeks"}, {86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"},
        {1, "second", "seconds"}};
    for (const Unit& unit : units)
        if (seconds >= unit.seconds) {
            const qint64 n = seconds / unit.seconds;
            return QStringLiteral("%1 %2 ago").arg(locale.toString(n), QLatin1String(n == 1 ? unit.one : unit.many));
        }
    return QStringLiteral("now");
}

QString ConnectedAppDetail::detail(const ConnectedAppRow& row, const QDateTime& now, const QLocale& locale)
{
    const QString used = row.lastUsed ? relativeFull(*row.lastUsed, now, locale) : ConnectCopy::text(QStringLiteral("never_used"));
    const QString expires = locale.toString(row.expiresAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
    return ConnectCopy::format(QStringLiteral("row_detail"), {ConnectAccessText::label(row.access), used, expires});
}

} // namespace tollvane
