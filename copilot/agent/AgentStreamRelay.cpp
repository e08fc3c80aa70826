#include "copilot/agent/AgentStreamRelay.h"
#include "copilot/agent/AgentProtocol.h"

#include "vault/notes/NoteNameText.h"

#include <cmath>

namespace tollvane {

namespace {

// The JSON string that starts at `at` (just past its opening quote), decoded as far as it has arrived; `closed`
// says whether its closing quote came. An escape cut off at the end is held back.
QString partialString(const QString& raw, qsizetype at, bool* closed, qsizetype* end)
{
    QString out;
    *closed = false;
    qsizetype i = at;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        if (c == u'"') {
            *closed = true;
            *end = i + 1;
            return out;
        }
        if (c != u'\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= raw.size())
            break;
        const QChar e = raw.at(i + 1);
        switch (e.unicode()) {
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'u': {
            if (i + 6 > raw.size()) {
                *end = raw.size();
                return out;
            }
            bool ok = false;
            const ushort unit = raw.mid(i + 2, 4).toUShort(&ok, 16);
            if (!ok) {
                *end = raw.size();
                return out;
            }
            out += QChar(unit);
            i += 6;
            continue;
        }
        default: out += e; break;
        }
        i += 2;
    }
    *end = raw.size();
    // A lone high surrogate waits for its pair.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

} // namespace

QString AgentAnswerStream::visible(const QString& raw)
{
    qsizetype start = 0;
    while (start < raw.size() && raw.at(start).isSpace())
        ++start;
    if (start == raw.size())
        return QString();
    if (raw.at(start) != u'{') {
        const qsizetype brace = raw.indexOf(u'{', start);
        QString prose = raw.mid(start, brace < 0 ? -1 : brace - start);
        if (brace >= 0)
            prose = prose.trimmed();
        return prose;
    }
    // The keys of the outer object, in order: a tool key means a tool call, an answer key's value is the text.
    int depth = 0;
    qsizetype i = start;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        if (c == u'"') {
            bool closed = false;
            qsizetype end = 0;
            const QString token = partialString(raw, i + 1, &closed, &end);
            if (!closed)
                return QString();
            i = end;
            if (depth != 1)
                continue;
            qsizetype j = i;
            while (j < raw.size() && raw.at(j).isSpace())
                ++j;
            if (j >= raw.size() || raw.at(j) != u':')
                continue;
            if (AgentOutputParser::toolKeys.contains(token))
                return QString();
            if (!AgentOutputParser::answerKeys.contains(token)) {
                i = j + 1;
                continue;
            }
            ++j;
            while (j < raw.size() && raw.at(j).isSpace())
                ++j;
            if (j >= raw.size() || raw.at(j) != u'"')
                return QString();
            bool done = false;
            return partialString(raw, j + 1, &done, &end);
        }
        if (c == u'{' || c == u'[')
            ++depth;
        else if (c == u'}' || c == u']')
            --depth;
        ++i;
    }
    return QString();
}

QString AgentAnswerStream::append(const QString& piece)
{
    m_raw += piece;
    const QString next = visible(m_raw);
    const QString added = next.startsWith(m_text) ? next.mid(m_text.size()) : QString();
    m_text = next;
    return added;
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
