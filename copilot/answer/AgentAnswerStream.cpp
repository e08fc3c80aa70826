#include "copilot/answer/AgentAnswerStream.h"

#include <algorithm>
#include <cstring>

namespace tollvane {

namespace {

// The value of a hexadecimal digit, ASCII or full-width; none for anything else.
std::optional<int> hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= 0xFF10 && u <= 0xFF19)
        return u - 0xFF10;
    if (u >= 0xFF21 && u <= 0xFF26)
        return u - 0xFF21 + 10;
    if (u >= 0xFF41 && u <= 0xFF46)
        return u - 0xFF41 + 10;
    return std::nullopt;
}

} // namespace

const QStringList& AgentAnswerStream::answerKeys()
{
    static const QStringList keys {QStringLiteral("answer"), QStringLiteral("final_answer"), QStringLiteral("response")};
    return keys;
}

const QStringList& AgentAnswerStream::toolKeys()
{
    static const QStringList keys {QStringLiteral("tool"), QStringLiteral("tool_name"), QStringLiteral("name")};
    return keys;
}

void AgentAnswerStream::makeRoom(qsizetype run)
{
    // A long answer arrives in many short runs: the text grows by doubling, and a run is written into the room left
    // at its end.
    const qsizetype length = m_text.size();
    m_text.reserve(std::max(length + run, 2 * length + 64));
}

inline void AgentAnswerStream::appendRun(const QChar* from, qsizetype run)
{
    m_highSurrogate.reset();
    QString::DataPointer& d = m_text.data_ptr();
    if (d.needsDetach() || d.freeSpaceAtEnd() < run + 1) [[unlikely]]
        makeRoom(run);
    QString::DataPointer& room = m_text.data_ptr();
    QChar* to = reinterpret_cast<QChar*>(room.data() + room.size);
    room.size += run;
    room.data()[room.size] = u'\0';
    if (run > 16) {
        std::memcpy(to, from, size_t(run) * sizeof(QChar));
        return;
    }
    // A short run in fixed-size pieces the compiler copies inline: a call to memcpy costs more than the copy.
    qsizetype i = 0;
    for (; i + 4 <= run; i += 4)
        std::memcpy(to + i, from + i, 4 * sizeof(QChar));
    for (; i < run; ++i)
        to[i] = from[i];
}

bool AgentAnswerStream::decodeShort(const char16_t* from, qsizetype size, char16_t* to, QStringView& added)
{
    // The units are already copied to `to`, which has room for them and the terminator; decoding only shortens.
    bool escaped = m_escaped;
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i) {
        char16_t c = from[i];
        if (escaped) {
            escaped = false;
            switch (c) {
            case u'u': to[0] = u'\0'; return false;
            case u'n': c = u'\n'; break;
            case u't': c = u'\t'; break;
            case u'r': c = u'\r'; break;
            case u'b': c = u'\b'; break;
            case u'f': c = u'\f'; break;
            default: break;
            }
        } else if (c == u'\\') {
            escaped = true;
            continue;
        } else if (c == u'"') {
            to[0] = u'\0';
            return false;
        }
        to[n++] = c;
    }
    m_escaped = escaped;
    if (n > 0)
        m_highSurrogate.reset();
    to[n] = u'\0';
    m_text.data_ptr().size += n;
    added = QStringView(to, n);
    return true;
}

QStringView AgentAnswerStream::appendChunk(QStringView chunk)
{
    if (chunk.isEmpty())
        return {};
    if (m_phase == Phase::inAnswer && m_pending.isEmpty()) {
        // Inside the answer string (a long chunk, a \u escape, the string's end): the string's reader alone, and the
        // phase loop only once the string ended.
        const qsizetype before = m_text.size();
        m_in = chunk;
        m_at = 0;
        if (consumeAnswer())
            return readOn(before);
        m_in = {};
        m_at = 0;
        noteInString();
        return m_text.size() > before ? QStringView(m_text).mid(before) : QStringView();
    }
    if (m_pending.isEmpty()) {
        m_in = chunk;
    } else {
        m_pending += chunk;
        m_in = m_pending;
    }
    m_at = 0;
    return readOn(m_text.size());
}

QStringView AgentAnswerStream::readOn(qsizetype before)
{
    while (available()) {
        bool progressed = true;
        switch (m_phase) {
        case Phase::start: progressed = consumeStart(); break;
        case Phase::prose:
            if (m_in.indexOf(u'{', m_at) >= 0) {
                // Words ahead of JSON: the reply is a tool call after all.
                abandon(true);
            } else {
                m_text += m_in.mid(m_at);
                m_at = m_in.size();
            }
            break;
        case Phase::awaitKeyQuote: progressed = consumeAwaitKeyQuote(Phase::readKey); break;
        case Phase::readKey: progressed = readKey(false); break;
        case Phase::awaitColon: progressed = consumeExpected(u':', Phase::awaitValueQuote); break;
        case Phase::awaitValueQuote: progressed = consumeExpected(u'"', Phase::inAnswer); break;
        case Phase::inAnswer: progressed = consumeAnswer(); break;
        case Phase::afterValue: progressed = consumeAfterValue(); break;
        case Phase::tailKeyQuote: progressed = consumeAwaitKeyQuote(Phase::tailKey); break;
        case Phase::tailKey: progressed = readKey(true); break;
        case Phase::tailColon: progressed = consumeExpected(u':', Phase::tailValue); break;
        case Phase::tailValue: progressed = consumeTailValue(); break;
        case Phase::done: m_at = m_in.size(); break;
        }
        if (!progressed)
            break;
    }
    if (!available())
        m_pending.clear();
    else if (m_in.data() == m_pending.constData())
        m_pending.remove(0, m_at);
    else
        m_pending = m_in.mid(m_at).toString();
    m_in = {};
    m_at = 0;
    noteInString();
    return m_text.size() > before ? QStringView(m_text).mid(before) : QStringView();
}

bool AgentAnswerStream::skipBlanks()
{
    while (available() && peek().isSpace())
        ++m_at;
    return available();
}

void AgentAnswerStream::abandon(bool clearText)
{
    m_mode = Mode::suppressed;
    m_phase = Phase::done;
    m_at = m_in.size();
    if (clearText)
        m_text.clear();
}

bool AgentAnswerStream::consumeStart()
{
    if (!skipBlanks())
        return false;
    const QChar c = peek();
    if (c == u'`') {
        if (m_in.size() - m_at <= 2)
            return false;
        if (m_in.at(m_at + 1) == u'`' && m_in.at(m_at + 2) == u'`') {
            // A code fence around the reply: its opening line goes, the next line is judged afresh.
            const qsizetype lineEnd = m_in.indexOf(u'\n', m_at);
            if (lineEnd < 0)
                return false;
            m_at = lineEnd + 1;
            return true;
        }
    } else if (c == u'{') {
        ++m_at;
        m_mode = Mode::undecided;
        m_phase = Phase::awaitKeyQuote;
        return true;
    }
    m_mode = Mode::prose;
    m_phase = Phase::prose;
    return true;
}

bool AgentAnswerStream::consumeExpected(QChar expected, Phase next)
{
    if (!skipBlanks())
        return false;
    if (m_in.at(m_at++) != expected) {
        abandon(false);
        return true;
    }
    m_phase = next;
    if (next == Phase::inAnswer)
        m_mode = Mode::answer;
    return true;
}

bool AgentAnswerStream::consumeAwaitKeyQuote(Phase next)
{
    if (!skipBlanks())
        return false;
    if (m_in.at(m_at++) != u'"') {
        abandon(false);
        return true;
    }
    m_keyBuffer.clear();
    m_phase = next;
    return true;
}

bool AgentAnswerStream::readKey(bool tail)
{
    // The key is taken raw: a backslash means nothing here.
    const qsizetype quote = m_in.indexOf(u'"', m_at);
    if (quote < 0) {
        m_keyBuffer += m_in.mid(m_at);
        m_at = m_in.size();
        return false;
    }
    m_keyBuffer += m_in.mid(m_at, quote - m_at);
    m_at = quote + 1;
    if (!tail) {
        if (answerKeys().contains(m_keyBuffer))
            m_phase = Phase::awaitColon;
        else
            abandon(false);
    } else if (toolKeys().contains(m_keyBuffer)) {
        // A tool call that also carries an answer: none of it was an answer.
        abandon(true);
    } else {
        m_phase = Phase::tailColon;
    }
    return true;
}

void AgentAnswerStream::appendText(QChar c)
{
    appendRun(&c, 1);
}

bool AgentAnswerStream::consumeAnswer()
{
    const qsizetype size = m_in.size();
    while (m_at < size) {
        if (m_inUnicodeEscape) {
            collectUnicodeDigit(peek());
            continue;
        }
        if (m_escaped) {
            m_escaped = false;
            const QChar e = m_in.at(m_at++);
            switch (e.unicode()) {
            case u'u':
                m_inUnicodeEscape = true;
                m_unicodeDigits.clear();
                break;
            case u'n': appendText(u'\n'); break;
            case u't': appendText(u'\t'); break;
            case u'r': appendText(u'\r'); break;
            case u'b': appendText(u'\b'); break;
            case u'f': appendText(u'\f'); break;
            default: appendText(e); break;
            }
            continue;
        }
        // Ordinary characters go in one run, up to the next quote or backslash.
        const QChar* data = m_in.data();
        qsizetype end = m_at;
        while (end < size && data[end] != u'"' && data[end] != u'\\')
            ++end;
        if (end > m_at) {
            appendRun(data + m_at, end - m_at);
            m_at = end;
            continue;
        }
        if (data[m_at++] == u'\\') {
            m_escaped = true;
            continue;
        }
        m_mode = Mode::suppressed;
        m_phase = Phase::afterValue;
        return true;
    }
    return false;
}

void AgentAnswerStream::collectUnicodeDigit(QChar c)
{
    if (!hexDigitValue(c)) {
        // A cut-short escape is dropped; the character is read again as an ordinary one.
        m_inUnicodeEscape = false;
        m_unicodeDigits.clear();
        return;
    }
    ++m_at;
    m_unicodeDigits += c;
    if (m_unicodeDigits.size() < 4)
        return;
    m_inUnicodeEscape = false;
    bool ok = false;
    const std::uint32_t v = m_unicodeDigits.toUInt(&ok, 16);
    finishUnicodeEscape(ok ? v : 0);
}

void AgentAnswerStream::finishUnicodeEscape(std::uint32_t v)
{
    if (v >= 0xD800 && v <= 0xDBFF) {
        m_highSurrogate = v;
        return;
    }
    if (v >= 0xDC00 && v <= 0xDFFF && m_highSurrogate) {
        const std::uint32_t h = *m_highSurrogate;
        m_highSurrogate.reset();
        const char32_t scalar = 0x10000 + (h - 0xD800) * 1024 + (v - 0xDC00);
        m_text += QString::fromUcs4(&scalar, 1);
        return;
    }
    m_highSurrogate.reset();
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
        return;
    const char32_t scalar = v;
    m_text += QString::fromUcs4(&scalar, 1);
}

bool AgentAnswerStream::consumeAfterValue()
{
    if (!skipBlanks())
        return false;
    if (m_in.at(m_at++) == u',')
        m_phase = Phase::tailKeyQuote;
    else
        abandon(false);
    return true;
}

bool AgentAnswerStream::consumeTailValue()
{
    if (!m_tailValueStarted) {
        if (!skipBlanks())
            return false;
        m_tailValueStarted = true;
        m_tailDepth = 0;
        const QChar c = peek();
        if (c == u'"') {
            ++m_at;
            m_tailInString = true;
        } else if (c == u'{' || c == u'[') {
            ++m_at;
            m_tailDepth = 1;
        }
    }
    while (available()) {
        if (skipTailCharacter(peek())) {
            m_tailDepth = 0;
            m_tailInString = false;
            m_tailEscaped = false;
            m_tailValueStarted = false;
            m_phase = Phase::afterValue;
            return true;
        }
    }
    return false;
}

bool AgentAnswerStream::skipTailCharacter(QChar c)
{
    if (m_tailInString) {
        ++m_at;
        if (m_tailEscaped)
            m_tailEscaped = false;
        else if (c == u'\\')
            m_tailEscaped = true;
        else if (c == u'"') {
            m_tailInString = false;
            return m_tailDepth == 0;
        }
        return false;
    }
    if (m_tailDepth >= 1) {
        ++m_at;
        if (c == u'"')
            m_tailInString = true;
        else if (c == u'{' || c == u'[')
            ++m_tailDepth;
        else if (c == u'}' || c == u']')
            return --m_tailDepth == 0;
        return false;
    }
    // A number or a literal ends at the comma or brace after it, which the next phase reads.
    if (c == u',' || c == u'}')
        return true;
    ++m_at;
    return false;
}

} // namespace tollvane
