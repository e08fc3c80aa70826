#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tollvane {

// The part of a model reply a user may see while it streams, read in one pass over the chunks as they come: the
// decoded answer string of an answer object, the words of a prose reply, nothing for a tool call or any other
// object. It never fails; input it cannot use ends it and keeps what it showed. Not thread-safe: its owner
// serialises the calls.
class AgentAnswerStream {
public:
    enum class Mode { undecided, prose, answer, suppressed };

    // The keys whose string value is the answer, and the keys that make an object a tool call.
    static const QStringList& answerKeys();
    static const QStringList& toolKeys();

    // Feeds one chunk; returns what it added to the end of text (empty when text did not grow), a view into text
    // that holds until the next call.
    inline QStringView append(QStringView chunk);
    const QString& text() const { return m_text; }
    Mode mode() const { return m_mode; }

private:
    enum class Phase {
        start,
        prose,
        awaitKeyQuote,
        readKey,
        awaitColon,
        awaitValueQuote,
        inAnswer,
        afterValue,
        tailKeyQuote,
        tailKey,
        tailColon,
        tailValue,
        done,
    };

    // Everything a short chunk inside the answer string does not settle.
    QStringView appendChunk(QStringView chunk);
    // A short chunk inside the answer string, decoded straight into the room at the text's end: false, with nothing
    // changed, when it holds a \u escape or the string's end, which the phase loop reads.
    inline bool appendShort(QStringView chunk, QStringView& added);
    bool decodeShort(const char16_t* from, qsizetype size, char16_t* to, QStringView& added);
    void makeRoom(qsizetype run);
    void noteInString() { m_inString = m_phase == Phase::inAnswer && !m_inUnicodeEscape; }

    bool available() const { return m_at < m_in.size(); }
    QChar peek() const { return m_in.at(m_at); }
    // Reads m_in from m_at through the phases, keeps what is left over; `before` is the text's size before the
    // chunk.
    QStringView readOn(qsizetype before);
    bool skipBlanks();
    void abandon(bool clearText);
    bool consumeStart();
    bool consumeExpected(QChar expected, Phase next);
    bool consumeAwaitKeyQuote(Phase next);
    bool readKey(bool tail);
    bool consumeAnswer();
    bool consumeAfterValue();
    bool consumeTailValue();
    bool skipTailCharacter(QChar c);
    void collectUnicodeDigit(QChar c);
    void finishUnicodeEscape(std::uint32_t v);
    void appendRun(const QChar* from, qsizetype run);
    void appendText(QChar c);

    // Inside the answer string and not inside a \u escape: where almost every streamed chunk arrives.
    bool m_inString = false;
    Mode m_mode = Mode::undecided;
    QString m_text;
    // Received but not yet consumed. A chunk is read in place; only what it leaves over is kept, in m_pending.
    QString m_pending;
    QStringView m_in;
    qsizetype m_at = 0;
    bool m_escaped = false;
    QString m_unicodeDigits;
    bool m_inUnicodeEscape = false;
    std::optional<std::uint32_t> m_highSurrogate;
    Phase m_phase = Phase::start;
    QString m_keyBuffer;
    int m_tailDepth = 0;
    bool m_tailInString = false;
    bool m_tailEscaped = false;
    bool m_tailValueStarted = false;
};

// Inline, so that the few plain characters of a typical streamed chunk cost no call: a call and the phase loop cost
// several times their copy.
inline bool AgentAnswerStream::appendShort(QStringView chunk, QStringView& added)
{
    const qsizetype size = chunk.size();
    QString::DataPointer& d = m_text.data_ptr();
    if (d.needsDetach() || d.freeSpaceAtEnd() < size + 1) [[unlikely]]
        makeRoom(size);
    QString::DataPointer& room = m_text.data_ptr();
    char16_t* to = room.data() + room.size;
    const char16_t* from = chunk.utf16();
    // Copied four units at a time while testing them for a quote or a backslash: some 16-bit lane of x is zero
    // exactly when (x - 1) & ~x sets some lane's top bit.
    constexpr std::uint64_t ones = 0x0001000100010001u;
    constexpr std::uint64_t tops = 0x8000800080008000u;
    constexpr std::uint64_t quotes = 0x0022002200220022u;
    constexpr std::uint64_t backslashes = 0x005C005C005C005Cu;
    std::uint64_t hit = 0;
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint64_t v;
        std::memcpy(&v, from + i, sizeof v);
        std::memcpy(to + i, &v, sizeof v);
        const std::uint64_t q = v ^ quotes;
        const std::uint64_t b = v ^ backslashes;
        hit |= ((q - ones) & ~q) | ((b - ones) & ~b);
    }
    hit &= tops;
    for (; i < size; ++i) {
        to[i] = from[i];
        hit |= (from[i] == u'"') | (from[i] == u'\\');
    }
    if (hit || m_escaped) [[unlikely]]
        return decodeShort(from, size, to, added);
    to[size] = u'\0';
    room.size += size;
    m_highSurrogate.reset();
    added = QStringView(to, size);
    return true;
}

inline QStringView AgentAnswerStream::append(QStringView chunk)
{
    QStringView added;
    if (m_inString && std::size_t(chunk.size() - 1) < 32 && appendShort(chunk, added))
        return added;
    return appendChunk(chunk);
}

} // namespace tollvane
