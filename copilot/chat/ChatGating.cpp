#include "copilot/chat/ChatGating.h"

#include "design/L10n.h"

namespace tollvane {

const QSet<QString>& ChatGating::cloudProviders()
{
    static const QSet<QString> set{QStringLiteral("claude"), QStringLiteral("chatgpt"), QStringLiteral("openrouter")};
    return set;
}

const QSet<QString>& ChatGating::localProviders()
{
    static const QSet<QString> set{QStringLiteral("builtin"), QStringLiteral("ollama")};
    return set;
}

const QSet<QString>& ChatGating::capableProviders()
{
    static const QSet<QString> set = cloudProviders() | localProviders();
    return set;
}

const QSet<QString>& ChatGating::companionProviders()
{
    static const QSet<QString> set = capableProviders() | QSet<QString>{QStringLiteral("tollvane")};
    return set;
}

const QSet<QString>& ChatProviderReadiness::routableProviders()
{
    return ChatGating::cloudProviders();
}

QString ChatCopy::text(const char* key, const QString& english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Chat"), english);
}

QString ChatCopy::reason(const ChatGating::Reason& reason)
{
    if (reason.kind == ChatGating::Reason::Case::cleanupDisabled)
        return text("chat.gating.cleanup_disabled",
            QStringLiteral("Tidying up is off, so chat has no provider to answer with. Turn it on in Settings."));
    // Only providers outside the capable set get here; none of them has a name worth showing.
    const QString label = text("chat.gating.provider_label.fallback", QStringLiteral("your current provider"));
    return text("chat.gating.provider_not_cloud",
        QStringLiteral("Chat needs a cloud provider. Switch away from %@ in Settings."))
        .replace(QStringLiteral("%@"), label);
}

QString ChatCopy::localProviderNotice()
{
    return text("chat.local_provider_notice",
        QStringLiteral("Ask needs Claude, ChatGPT or OpenRouter today. Switch the provider in Settings to ask a question."));
}

QString ChatCopy::noAnswer()
{
    return text("chat.error.no_answer", QStringLiteral("Could not reach your provider. Try again in a moment."));
}

} // namespace tollvane
