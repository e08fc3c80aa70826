#include "cleanup/CleanupHealth.h"
#include "design/L10n.h"

namespace tollvane {

using Provider = CleanupHealth::Provider;
using State = CleanupHealth::State;

namespace {

QString copy(const QString& key, const char* english)
{
    return L10n::string(key, QStringLiteral("CleanupHealth"), QString::fromUtf8(english));
}

bool needsCredential(Provider p)
{
    return p == Provider::claude || p == Provider::chatgpt || p == Provider::openrouter || p == Provider::tollvane;
}

} // namespace

QString CleanupHealth::identifier(Provider provider)
{
    switch (provider) {
    case Provider::chatgpt:
        return QStringLiteral("chatgpt");
    case Provider::ollama:
        return QStringLiteral("ollama");
    case Provider::builtin:
        return QStringLiteral("builtin");
    case Provider::openrouter:
        return QStringLiteral("openrouter");
    case Provider::tollvane:
        return QStringLiteral("tollvane");
    case Provider::claude:
    case Provider::none:
        break;
    }
    return QStringLiteral("claude");
}

Provider CleanupHealth::selected(bool useClaude, const QString& cleanupProvider)
{
    if (!useClaude)
        return Provider::none;
    for (Provider p :
        {Provider::chatgpt, Provider::ollama, Provider::builtin, Provider::openrouter, Provider::tollvane})
        if (cleanupProvider == identifier(p))
            return p;
    return Provider::claude;
}

State CleanupHealth::reduce(const Signal& signal)
{
    if (signal.provider == Provider::none)
        return State::disabled();
    if (needsCredential(signal.provider) && !signal.hasCredential)
        return State::dead(DeadReason::noCredential);
    switch (signal.lastCallOutcome) {
    case CallOutcome::structuringFailed:
        return State::degraded(DegradedReason::structuringFailed);
    case CallOutcome::unreachable:
        return State::degraded(DegradedReason::providerUnreachable);
    case CallOutcome::fellBackToRaw:
        return State::degraded(DegradedReason::fellBackToRaw);
    case CallOutcome::unknown:
    case CallOutcome::ok:
        break;
    }
    return State::ok();
}

bool CleanupHealth::shouldNotify(const std::optional<State>& old, const State& now)
{
    if (!old)
        return !(now == State::ok());
    return !(*old == now);
}

std::optional<CleanupHealth::Signal> CleanupHealth::hostedEffectSignal(
    apiclient::TollvaneAPIDecision::HealthEffect effect)
{
    using Effect = apiclient::TollvaneAPIDecision::HealthEffect;
    switch (effect) {
    case Effect::needsSignIn:
        return Signal {Provider::tollvane, false, CallOutcome::unknown};
    case Effect::quiet:
        return Signal {Provider::tollvane, true, CallOutcome::unknown};
    case Effect::healthy:
    case Effect::unreachable:
        break;
    }
    return std::nullopt;
}

QString CleanupHealth::describe(const State& state)
{
    switch (state.kind) {
    case State::Kind::ok:
        return QStringLiteral("ok");
    case State::Kind::disabled:
        return QStringLiteral("disabled");
    case State::Kind::dead:
        return QStringLiteral("dead(noCredential)");
    case State::Kind::degraded:
        switch (state.degradedReason) {
        case DegradedReason::providerUnreachable:
            return QStringLiteral("degraded(providerUnreachable)");
        case DegradedReason::structuringFailed:
            return QStringLiteral("degraded(structuringFailed)");
        case DegradedReason::fellBackToRaw:
            return QStringLiteral("degraded(fellBackToRaw)");
        }
    }
    return {};
}

QString CleanupHealthCopy::providerLabel(Provider provider)
{
    switch (provider) {
    case Provider::claude:
        return copy(QStringLiteral("cleanup_health.provider_label.claude"), "Claude");
    case Provider::chatgpt:
        return copy(QStringLiteral("cleanup_health.provider_label.chatgpt"), "ChatGPT");
    case Provider::ollama:
        return copy(QStringLiteral("cleanup_health.provider_label.ollama"), "Ollama");
    case Provider::builtin:
        return copy(QStringLiteral("cleanup_health.provider_label.builtin"), "Tollvane Local");
    case Provider::openrouter:
        return copy(QStringLiteral("cleanup_health.provider_label.openrouter"), "OpenRouter");
    case Provider::tollvane:
        return copy(QStringLiteral("cleanup_health.provider_label.tollvane"), "Tollvane Cloud");
    case Provider::none:
        break;
    }
    return copy(QStringLiteral("cleanup_health.provider_label.none"), "AI provider");
}

QString CleanupHealthCopy::deadNoCredentialMessage(Provider provider)
{
    const QString key = QStringLiteral("cleanup_health.dead.") + CleanupHealth::identifier(provider);
    switch (provider) {
    case Provider::chatgpt:
        return copy(key, "Tidying up is off: sign in to ChatGPT in Settings to turn it back on.");
    case Provider::ollama:
        return copy(key, "Tidying up is off: start Ollama, or switch providers in Settings.");
    case Provider::builtin:
        return copy(key, "Tidying up is off: restart Tollvane, or switch providers in Settings.");
    case Provider::openrouter:
        return copy(key, "Tidying up is off: add your OpenRouter API key in Settings to turn it back on.");
    case Provider::tollvane:
        return copy(key, "Tidying up is off: sign in to your Tollvane account in Settings to turn it back on.");
    case Provider::claude:
    case Provider::none:
        break;
    }
    return copy(key, "Tidying up is off: install Claude Code and sign in to turn it back on.");
}

QString CleanupHealthCopy::degradedMessage(CleanupHealth::DegradedReason reason, Provider provider)
{
    switch (reason) {
    case CleanupHealth::DegradedReason::structuringFailed:
        return copy(QStringLiteral("cleanup_health.degraded.structuring_failed"),
            "Note filing degraded: recent notes couldn't be organized. Check your AI provider in Settings.");
    case CleanupHealth::DegradedReason::fellBackToRaw:
        return copy(QStringLiteral("cleanup_health.degraded.fell_back_to_raw"),
            "Tidying up degraded: recent dictations pasted raw text instead of tidied. Check your AI "
            "provider in Settings.");
    case CleanupHealth::DegradedReason::providerUnreachable:
        break;
    }
    return L10n::format(
        copy(QStringLiteral("cleanup_health.degraded.unreachable"), "Tidying up degraded: %@ isn't responding."),
        {providerLabel(provider)});
}

std::optional<QString> CleanupHealthCopy::message(const State& state, Provider provider)
{
    switch (state.kind) {
    case State::Kind::degraded:
        return degradedMessage(state.degradedReason, provider);
    case State::Kind::dead:
        return deadNoCredentialMessage(provider);
    case State::Kind::disabled:
        return copy(QStringLiteral("cleanup_health.disabled"),
            "Tidying up is off: turn it on in Settings if you want your dictation tidied up.");
    case State::Kind::ok:
        break;
    }
    return std::nullopt;
}

std::optional<QString> CleanupHealthCopy::degradationNotificationBody(const State& state, Provider provider)
{
    if (state.kind != State::Kind::degraded && state.kind != State::Kind::dead)
        return std::nullopt;
    const auto text = message(state, provider);
    if (!text)
        return std::nullopt;
    return *text + QLatin1Char(' ')
        + copy(QStringLiteral("cleanup_health.notification.hint"), "Open Tollvane to fix it.");
}

QString CleanupHealthCopy::notificationTitle()
{
    return copy(QStringLiteral("cleanup_health.notification.title"), "Tollvane needs attention");
}

} // namespace tollvane
