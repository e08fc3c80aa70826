#include "settings/SettingsCopy.h"
#include "design/L10n.h"
#include "providers/OllamaProvider.h"

namespace tollvane {

QString SettingsCopy::text(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromUtf8(english));
}

std::optional<QString> SettingsCopy::engineSubtitle(const QString& id)
{
    if (id == QLatin1String("tollvane"))
        return text("settings.cleanup.engine_subtitle_tollvane",
            "Fastest and best quality. Only the text goes to Tollvane's secure servers. Your audio stays on your Mac.");
    if (id == QLatin1String("builtin"))
        return text("settings.cleanup.engine_subtitle_builtin",
            "Runs entirely on your Mac. Nothing leaves it, and it works offline.");
    if (id == QLatin1String("claude"))
        return text("settings.cleanup.engine_subtitle_claude", "Uses the Claude app signed in on this Mac.");
    if (id == QLatin1String("chatgpt"))
        return text("settings.cleanup.engine_subtitle_chatgpt", "Uses the Codex app signed in on this Mac.");
    if (id == QLatin1String("ollama"))
        return text("settings.cleanup.engine_subtitle_ollama", "Your own Ollama server.");
    if (id == QLatin1String("openrouter"))
        return text(
            "settings.cleanup.engine_subtitle_openrouter", "OpenRouter or another provider, with your own key.");
    return std::nullopt;
}

QString SettingsCopy::engineWhereTooltip(const QString& id)
{
    if (id == QLatin1String("builtin"))
        return text("settings.cleanup.engine_where_builtin", "Runs on this Mac. Your words never leave it.");
    if (id == QLatin1String("ollama"))
        return text(
            "settings.cleanup.engine_where_ollama", "Runs on your own Ollama server. Your words go only there.");
    if (id == QLatin1String("claude"))
        return text(
            "settings.cleanup.engine_where_claude", "Your text goes to Anthropic through your own Claude Code login.");
    if (id == QLatin1String("chatgpt"))
        return text(
            "settings.cleanup.engine_where_chatgpt", "Your text goes to OpenAI through your own ChatGPT login.");
    if (id == QLatin1String("openrouter"))
        return text("settings.cleanup.engine_where_openrouter",
            "Your text goes to OpenRouter and the model you pick, on your own key.");
    return text(
        "settings.cleanup.engine_where_cloud", "Your text goes to Tollvane's servers. Your audio stays on your Mac.");
}

QString SettingsCopy::engineWhereTag(AIModelPaneLayout::EngineWhere place)
{
    switch (place) {
    case AIModelPaneLayout::EngineWhere::onThisMac:
        return text("settings.cleanup.engine_where_tag_mac", "On this Mac");
    case AIModelPaneLayout::EngineWhere::cloud:
        return text("settings.cleanup.engine_where_tag_cloud", "Cloud");
    case AIModelPaneLayout::EngineWhere::yourServer:
        break;
    }
    return text("settings.cleanup.engine_where_tag_server", "Your server");
}

QString SettingsCopy::toneCategoryLabel(AppCategory category)
{
    switch (category) {
    case AppCategory::messaging:
        return text("settings.cleanup.tone_category_messaging", "Chat and messaging");
    case AppCategory::email:
        return text("settings.cleanup.tone_category_email", "Email");
    case AppCategory::writing:
        return text("settings.cleanup.tone_category_writing", "Notes and documents");
    case AppCategory::code:
        return text("settings.cleanup.tone_category_code", "Code and terminals");
    case AppCategory::browser:
        return text("settings.cleanup.tone_category_browser", "Browsers");
    case AppCategory::other:
        break;
    }
    return text("settings.cleanup.tone_category_other", "Everything else");
}

QString SettingsCopy::testConnectionWorking(qint64 latencyMs)
{
    const double seconds = double(std::max<qint64>(latencyMs, 0)) / 1000.0;
    const QString shown = QString::asprintf("%.1fs", seconds);
    return L10n::format(text("settings.cleanup.test_connection_working", "Working (%@)"), {shown});
}

QString SettingsCopy::openRouterTestResult(const OpenRouterConnectionTest::Outcome& outcome)
{
    using T = OpenRouterConnectionTest;
    if (std::holds_alternative<T::Ok>(outcome))
        return text("settings.cleanup.openrouter_test_ok", "Connection works. You are ready to dictate.");
    if (std::holds_alternative<T::MissingKey>(outcome))
        return text("settings.cleanup.openrouter_test_missing_key", "Enter your API key first.");
    if (std::holds_alternative<T::InvalidKey>(outcome))
        return text(
            "settings.cleanup.openrouter_test_invalid_key", "That API key was rejected. Check it and try again.");
    if (std::holds_alternative<T::OutOfCredit>(outcome))
        return text("settings.cleanup.openrouter_test_out_of_credit",
            "Your OpenRouter account has no credit. Add credit and try again.");
    if (std::holds_alternative<T::ModelUnavailable>(outcome))
        return text(
            "settings.cleanup.openrouter_test_model_unavailable", "That model was not found. Check the model name.");
    return text(
        "settings.cleanup.openrouter_test_failed", "Could not reach OpenRouter. Check your connection and try again.");
}

QString SettingsCopy::ollamaDataFlow(const QString& baseURL)
{
    if (OllamaServer::isOnThisDevice(baseURL))
        return L10n::string(QStringLiteral("disclosures.provider_data_flow.ollama"), QStringLiteral("Disclosures"),
            QStringLiteral("Ollama tidies up your dictation right on your Mac, so it never leaves your device."));
    return L10n::format(
        L10n::string(QStringLiteral("disclosures.provider_data_flow.ollama_remote"), QStringLiteral("Disclosures"),
            QStringLiteral("Ollama tidies up your dictation on the server at %@, so it goes to that "
                           "server.")),
        {baseURL.trimmed()});
}

} // namespace tollvane
