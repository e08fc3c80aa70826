#pragma once
#include "copilot/answer/AgentAnswerStream.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// User-perceived characters of a text that mostly grows at its end, counted again only from the start of its last
// character: appending can change no boundary before that one. A text that did not grow from the last one counted
// is counted whole.
class GrowingCharacterCount {
public:
    qsizetype count(const QString& text, qsizetype previousSize);

private:
    qsizetype m_settled = 0; // characters wholly before m_lastStart
    qsizetype m_lastStart = 0;
};

// Turns the streamed raw reply of each model call into throttled updates of the visible answer: at most every
// 0.08 s unless 120 characters or more arrived at once, the last growth always published. Any thread; `publish`
// runs on the calling thread outside the lock.
class AgentStreamRelay {
public:
    static constexpr double interval = 0.08;
    static constexpr qsizetype burstCharacters = 120;

    AgentStreamRelay(double startedAt, std::function<double()> now, std::function<void(const QString&)> publish);

    // The text to publish, or none while held back.
    std::optional<QString> advance(const QString& chunk, bool isFinal);
    // Before each model call: a fresh answer, and an empty text published when something was shown.
    void clearScreen();
    // advance, then the returned text published.
    void relay(const QString& chunk, bool isFinal);

private:
    std::mutex m_lock;
    std::function<double()> m_now;
    std::function<void(const QString&)> m_publish;
    AgentAnswerStream m_stream;
    GrowingCharacterCount m_characters;
    qsizetype m_publishedCharacters = 0;
    double m_lastPublishedAt = 0;
};

// The turn-latency log line: "⏱ agent (<provider>): ttft 1.23s, total 2.00s".
struct AgentTurnTiming {
    double startedAt = 0;
    std::optional<double> firstContentAt;
    std::optional<double> endedAt;
    bool operator==(const AgentTurnTiming&) const = default;
    static QString logLine(const QString& providerLabel, const AgentTurnTiming& timing);
};

} // namespace tollvane
