#pragma once
#include <QString>

namespace tollvane {

// The two texts a question about the running meeting sends to a cleanup provider: the system prompt fencing the
// transcript, the user message fencing the user's pad notes before the question. Whatever is pasted between the
// fences loses every copy of the fence tags (and of the chat prompt's own), so captured speech or typed notes can
// never close a fence early. Pure.
struct MeetingAskPrompt {
    static QString neutralize(const QString& text);
    static QString systemPrompt(const QString& transcript);
    static QString userMessage(const QString& question, const QString& myThoughts);
    // The local model's context for the two texts (lengths in grapheme clusters), in tokens.
    static int contextTokens(const QString& system, const QString& user);
};

} // namespace tollvane
