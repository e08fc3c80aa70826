#include "copilot/agent/AgentStreamRelay.h"

#include "vault/notes/NoteNameText.h"

#include <cmath>

namespace tollvane {

AgentStreamRelay::AgentStreamRelay(
    double startedAt, std::function<double()> now, std::function<void(const QString&)> publish)
    : m_now(std::move(now))
    , m_publish(std::move(publish))
    , m_lastPublishedAt(startedAt)
{
}

std::optional<QString> AgentStreamRelay::advance(const QString& chunk, bool isFinal)
{
    std::lock_guard guard(m_lock);
    if (!chunk.isEmpty())
        m_stream.append(chunk);
    const QString text = m_stream.text();
    const qsizetype count = NoteNameText::characterCount(text);
    if (count < m_publishedCharacters) {
        m_publishedCharacters = count;
        m_lastPublishedAt = m_now();
        return text;
    }
    const qsizetype growth = count - m_publishedCharacters;
    if (growth >= 1 && (isFinal || m_now() - m_lastPublishedAt >= interval || growth >= burstCharacters)) {
        m_publishedCharacters = count;
        m_lastPublishedAt = m_now();
        return text;
    }
    return std::nullopt;
}

void AgentStreamRelay::clearScreen()
{
    bool shown = false;
    {
        std::lock_guard guard(m_lock);
        m_stream = AgentAnswerStream();
        shown = m_publishedCharacters > 0;
        m_publishedCharacters = 0;
        m_lastPublishedAt = m_now();
    }
    if (shown && m_publish)
        m_publish(QString());
}

void AgentStreamRelay::relay(const QString& chunk, bool isFinal)
{
    if (const auto text = advance(chunk, isFinal); text && m_publish)
        m_publish(*text);
}

QString AgentTurnTiming::logLine(const QString& providerLabel, const AgentTurnTiming& timing)
{
    const auto span = [&](const std::optional<double>& at) {
        if (!at)
            return QStringLiteral("n/a");
        const double ms = std::round(std::max(0.0, *at - timing.startedAt) * 1000.0);
        return QString::asprintf("%.2fs", ms / 1000.0);
    };
    return QStringLiteral("\u23F1 agent (") + providerLabel + QStringLiteral("): ttft ") + span(timing.firstContentAt)
        + QStringLiteral(", total ") + span(timing.endedAt);
}

} // namespace tollvane
