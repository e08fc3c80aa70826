#include "onboarding/DisclosureCopy.h"
#include "cleanup/claude/ClaudePathSearch.h"
#include "design/L10n.h"
#include "services/Prefs.h"
#include "settings/SettingsCopy.h"

#include <QDir>

namespace tollvane {

namespace {

QString disclosure(const char* key, const char* defaultText)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Disclosures"), QString::fromUtf8(defaultText));
}

const QString& makerSite()
{
    static const QString site = QStringLiteral("https://tollvane.app");
    return site;
}

} // namespace

const QUrl& DisclosureCopy::privacyURL()
{
    static const QUrl url(makerSite() + QStringLiteral("/privacy"));
    return url;
}

const QUrl& DisclosureCopy::termsURL()
{
    static const QUrl url(makerSite() + QStringLiteral("/terms"));
    return url;
}

std::optional<QString> DisclosureCopy::providerDataFlow(const QString& provider)
{
    if (provider == QLatin1String("claude"))
        return disclosure("disclosures.provider_data_flow.claude",
            "When Claude cleans up your dictation, that text is sent to Anthropic's servers.");
    if (provider == QLatin1String("chatgpt"))
        return disclosure("disclosures.provider_data_flow.chatgpt",
            "When ChatGPT cleans up your dictation, that text is sent to OpenAI's servers.");
    // The server may be another machine: the settings' text names it then.
    if (provider == QLatin1String("ollama"))
        return SettingsCopy::ollamaDataFlow(Prefs::ollamaBaseURL());
    if (provider == QLatin1String("builtin"))
        return disclosure("disclosures.provider_data_flow.builtin",
            "Tollvane Local tidies up your dictation right on your Mac, so it never leaves your device.");
    if (provider == QLatin1String("tollvane"))
        return L10n::string(QStringLiteral("settings.cleanup.cloud_toggle_subtitle"), QStringLiteral("Settings"),
            QStringLiteral("Cleans up your dictation and writes meeting notes on Tollvane's secure servers. Your audio "
                           "stays on your Mac. Only the text is sent."));
    if (provider == QLatin1String("openrouter"))
        return disclosure("disclosures.provider_data_flow.openrouter",
            "When OpenRouter cleans up your dictation, that text is sent to OpenRouter and the model provider you "
            "pick there.");
    return std::nullopt;
}

QStringList DisclosureCopy::cloudCleanupLearnMoreBullets()
{
    return {
        disclosure("disclosures.cloud_cleanup.bullet_1",
            "Your audio never leaves your Mac. Transcription happens on your device."),
        disclosure("disclosures.cloud_cleanup.bullet_2",
            "Tollvane does not save your text on its servers after it sends the result back. We keep only usage "
            "counts, such as how many requests you made, so we can apply fair-use limits."),
        disclosure("disclosures.cloud_cleanup.bullet_3",
            "Google processes the text for Tollvane under its cloud terms. Google does not use it to train its "
            "models."),
        disclosure("disclosures.cloud_cleanup.bullet_4",
            "You can turn this off at any time. Tollvane then uses on-device cleanup or the provider you choose."),
    };
}

QString DisclosureCopy::onboardingAnalytics()
{
    return disclosure("disclosures.onboarding_analytics",
        "Tollvane also collects anonymous usage analytics by default, never your dictation text. You can turn this "
        "off anytime in Settings.");
}

const QUrl& ClaudeInstallLink::url()
{
    static const QUrl url(QStringLiteral("https://www.anthropic.com/product/claude-code"));
    return url;
}

QStringList ClaudeSetupPrompt::installLocations(const QString& home)
{
    ClaudePathSearch::Inputs inputs;
    inputs.home = home;
    // Without the user's settings and with no version-manager folders: the fixed places only.
    QStringList paths = ClaudePathSearch::candidatePaths(inputs, [](const QString&) { return QStringList(); });
    paths.removeDuplicates();
    return paths;
}

QString ClaudeSetupPrompt::text()
{
    const QString command = QStringLiteral("claude");
    const QString twoBreaks = QStringLiteral("\n\n");
    QString out;
    out += QStringLiteral("I'm setting up Tollvane, a Linux dictation app, to clean up my dictated text using my own "
                          "Claude subscription through the ");
    out += command;
    out += QStringLiteral(" command-line tool. Please help me get that working, step by step:") + twoBreaks
        + QStringLiteral("1. Check whether the ");
    out += command;
    out += QStringLiteral(" CLI is already installed. Run `which claude` in a terminal. Tollvane also looks directly "
                          "at these locations (a desktop app does not always see my shell PATH): ");
    out += installLocations(QDir::homePath()).join(QStringLiteral(", "));
    out += QStringLiteral(", and every `~/.nvm/versions/node/*/bin/claude` directory. Tell me what you find.")
        + twoBreaks
        + QStringLiteral("2. If it is not installed, walk me through installing it: either the official native "
                         "installer at ");
    out += QStringLiteral("https://www.anthropic.com/claude-code");
    out += QStringLiteral(", or, if I already have Node.js, `npm install -g @anthropic-ai/claude-code`.") + twoBreaks;
    out += QStringLiteral("3. Once it is installed, help me sign in. I will run `claude` in my own terminal and "
                          "complete `/login` in my browser myself. Do not ask me for my password, an API key, or any "
                          "token, and do not try to sign me in yourself. Sign-in happens in my own browser, under my "
                          "own control.")
        + twoBreaks;
    out += QStringLiteral("4. After I am signed in, verify it actually works by running a real call from a FRESH login "
                          "shell (so it sees the same environment a newly launched app would): `bash -ilc 'claude -p "
                          "\"reply with exactly: ok\"'`. Confirm the output is exactly \"ok\" with no error.")
        + twoBreaks;
    out += QStringLiteral(
        "5. Once that works, tell me to go back to Tollvane: Settings -> AI cleanup -> Claude -> Test "
        "connection, and press it.");
    return out;
}

QString ClaudeNoticeCopy::shortText()
{
    return L10n::string(QStringLiteral("claude_notice.short"), QStringLiteral("ClaudeNotice"),
        QStringLiteral("Uses your own installed Claude Code CLI. Tollvane never reads or stores its login. See "
                       "Anthropic's Usage Policies."));
}

QString ClaudeNoticeCopy::longText()
{
    return L10n::string(QStringLiteral("claude_notice.long"), QStringLiteral("ClaudeNotice"),
        QStringLiteral("Uses your own installed Claude Code CLI, signed in as you. Tollvane never reads or stores that "
                       "login. See our Terms or Anthropic's Usage Policies."));
}

} // namespace tollvane
