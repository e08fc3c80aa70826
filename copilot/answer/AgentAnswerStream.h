#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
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
    QStringView append(QStringView chunk);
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

} // namespace tollvane
