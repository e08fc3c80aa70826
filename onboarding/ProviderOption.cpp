#include "onboarding/ProviderOption.h"
#include "design/L10n.h"

namespace tollvane {

namespace {

QString text(const QString& key, const QString& defaultText)
{
    return L10n::string(key, QStringLiteral("Onboarding"), defaultText);
}

} // namespace

QString ProviderOptions::toRaw(ProviderOption option)
{
    switch (option) {
    case ProviderOption::tollvane:
        return QStringLiteral("tollvane");
    case ProviderOption::local:
        return QStringLiteral("builtin");
    case ProviderOption::claude:
        return QStringLiteral("claude");
    case ProviderOption::chatgpt:
        return QStringLiteral("chatgpt");
    }
    return {};
}

std::optional<ProviderOption> ProviderOptions::fromRaw(const QString& raw)
{
    for (const ProviderOption option :
        {ProviderOption::tollvane, ProviderOption::local, ProviderOption::claude, ProviderOption::chatgpt}) {
        if (toRaw(option) == raw)
            return option;
    }
    return std::nullopt;
}

QString ProviderOptions::title(ProviderOption option)
{
    switch (option) {
    case ProviderOption::tollvane:
        return text(
            QStringLiteral("onboarding.provision_ai.provider.tollvane.title"), QStringLiteral("Tollvane Cloud"));
    case ProviderOption::local:
        // The local option's keys still say "ollama"; its id is "builtin".
        return text(QStringLiteral("onboarding.provision_ai.provider.ollama.title"), QStringLiteral("Tollvane Local"));
    case ProviderOption::claude:
        return text(QStringLiteral("onboarding.provision_ai.provider.claude.title"), QStringLiteral("Claude"));
    case ProviderOption::chatgpt:
        return text(QStringLiteral("onboarding.provision_ai.provider.chatgpt.title"), QStringLiteral("ChatGPT"));
    }
    return {};
}

QString ProviderOptions::tagline(ProviderOption option)
{
    switch (option) {
    case ProviderOption::tollvane:
        return text(QStringLiteral("onboarding.provision_ai.provider.tollvane.tagline"),
            QStringLiteral("No setup. Runs on Tollvane's servers with your account."));
    case ProviderOption::local:
        return text(QStringLiteral("onboarding.provision_ai.provider.ollama.tagline"),
            QStringLiteral("Private + on-device, slower, no subscription needed."));
    case ProviderOption::claude:
        return text(QStringLiteral("onboarding.provision_ai.provider.claude.tagline"),
            QStringLiteral("Best quality. Requires Claude Code installed and signed in."));
    case ProviderOption::chatgpt:
        return text(QStringLiteral("onboarding.provision_ai.provider.chatgpt.tagline"),
            QStringLiteral("Great quality, uses your ChatGPT subscription."));
    }
    return {};
}

QList<ProviderOption> ProviderOptions::offered(bool bundledLocalAvailable)
{
    if (bundledLocalAvailable)
        return {ProviderOption::tollvane, ProviderOption::local, ProviderOption::claude, ProviderOption::chatgpt};
    return {ProviderOption::tollvane, ProviderOption::claude, ProviderOption::chatgpt};
}

std::optional<QString> OnboardingLocalDefault::preselect(
    const std::optional<QString>& rawStoredProvider, bool bundledLocalAvailable)
{
    if (!bundledLocalAvailable)
        return std::nullopt;
    // An earlier choice, even one the flow does not offer, is never overridden.
    if (rawStoredProvider && !rawStoredProvider->trimmed().isEmpty())
        return std::nullopt;
    return QStringLiteral("builtin");
}

bool ProvisionReadiness::connected(const Inputs& in)
{
    if (in.provider == QLatin1String("tollvane"))
        return true; // the account step signs in
    if (in.provider == QLatin1String("chatgpt"))
        return in.codexConnected;
    if (in.provider == QLatin1String("builtin"))
        return in.bundledLocalAvailable;
    return in.claudeReady;
}

} // namespace tollvane
