#include "meetings/session/MeetingSummaryNotice.h"

namespace tollvane {

QString MeetingSummaryNotice::body(const QString& provider, bool claudeLoginExpired, bool claudeFound)
{
    const QString saved = QStringLiteral(" The full transcript was saved.");
    if (provider.isEmpty())
        return QStringLiteral("Cleanup is switched off in Settings, so Tollvane didn't summarize this meeting.") + saved;
    if (provider == u"claude") {
        if (!claudeFound)
            return QStringLiteral("Tollvane couldn't find Claude Code to summarize this meeting. Install it, or choose "
                                  "another provider in Settings.")
                + saved;
        if (claudeLoginExpired)
            return QStringLiteral("Your Claude login expired, so Tollvane couldn't summarize this meeting. Run "
                                  "`claude` in a terminal to restore summaries.");
        return QStringLiteral("Tollvane couldn't reach Claude to summarize this meeting.") + saved;
    }
    if (provider == u"ollama")
        return QStringLiteral("Tollvane couldn't reach Ollama to summarize this meeting. Check that Ollama is running "
                              "and has its model.")
            + saved;
    if (provider == u"openrouter")
        return QStringLiteral("Tollvane couldn't reach OpenRouter to summarize this meeting. Check your connection "
                              "and your OpenRouter key in Settings.")
            + saved;
    if (provider == u"chatgpt")
        return QStringLiteral("Tollvane couldn't reach ChatGPT to summarize this meeting. Check your connection, or "
                              "sign in to ChatGPT again in Settings.")
            + saved;
    if (provider == u"builtin")
        return QStringLiteral("Tollvane's built-in model couldn't summarize this meeting. Check the local model in "
                              "Settings.")
            + saved;
    if (provider == u"tollvane")
        return QStringLiteral("Tollvane's cloud couldn't summarize this meeting. Check your connection and your "
                              "account in Settings.")
            + saved;
    return QStringLiteral("No summary provider is set up, so Tollvane didn't summarize this meeting. Choose one in "
                          "Settings.")
        + saved;
}

} // namespace tollvane
