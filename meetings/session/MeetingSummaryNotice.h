#pragma once
#include <QString>

namespace tollvane {

// The body of the "Meeting saved without a summary" notice: the provider that was to summarize, and what to do
// about it. `provider` is the one the note was structured with ("claude", "ollama", "openrouter", "chatgpt",
// "builtin", "tollvane"), empty while cleanup is switched off. Only Claude Code has a login to speak of.
struct MeetingSummaryNotice {
    static QString body(const QString& provider, bool claudeLoginExpired, bool claudeFound);
};

} // namespace tollvane
