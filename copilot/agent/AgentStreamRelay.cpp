#include "copilot/agent/AgentStreamRelay.h"

#include <QTextBoundaryFinder>
#include <cmath>

namespace tollvane {

qsizetype GrowingCharacterCount::count(const QString& text, qsizetype previousSize)
{
    if (previousSize < m_lastStart || previousSize > text.size()) {
        m_settled = 0;
        m_lastStart = 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).mid(m_lastStart));
    qsizetype tail = 0, lastStart = 0, beforeLastStart = 0;
    for (qsizetype at = 0, next; (next = finder.toNextBoundary()) >= 0; at = next) {
        if (next == at)
            continue;
        ++tail;
        beforeLastStart = lastStart;
        lastStart = at;
    }
    const qsizetype total = m_settled + tail;
    // A high surrogate at the end is half a character: its low half may join it to the character before.
    const bool halfAtEnd = !text.isEmpty() && text.back().isHighSurrogate();
    if (halfAtEnd && tail >= 2) {
        m_settled += tail - 2;
        m_lastStart += beforeLastStart;
    } else if (!halfAtEnd && tail > 0) {
        m_settled += tail - 1;
        m_lastStart += lastStart;
    }
    return total;
}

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
    const qsizetype before = m_stream.text().size();
    const qsizetype added = chunk.isEmpty() ? 0 : m_stream.append(chunk).size();
    const QString text = m_stream.text();
    // Anything but growth by what was added (a cleared answer) is counted afresh.
    const qsizetype count = m_characters.count(text, text.size() == before + added ? before : text.size() + 1);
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
        m_characters = GrowingCharacterCount();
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
