#include "meetings/attribution/TranscriptTurns.h"

#include <QTextBoundaryFinder>
#include <limits>

namespace tollvane {

namespace {

// The code point at `i` and how many UTF-16 units it takes.
std::pair<char32_t, int> codePointAt(QStringView s, qsizetype i)
{
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, s[i + 1]), 2};
    return {c.unicode(), 1};
}

// The end of the run of numeric characters (the Unicode numeric property) that starts at `from`.
qsizetype numericRunEnd(QStringView s, qsizetype from)
{
    qsizetype i = from;
    while (i < s.size()) {
        const auto [cp, width] = codePointAt(s, i);
        if (!QChar::isNumber(cp))
            break;
        i += width;
    }
    return i;
}

// ASCII digits only; an overflowing or non-ASCII run reads as nothing.
std::optional<qint64> asciiNumber(QStringView run)
{
    qint64 value = 0;
    for (const QChar c : run) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QStringView withoutCarriageReturn(QStringView line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

QString joinedText(const QStringList& lines)
{
    return lines.join(QLatin1Char(' '));
}

} // namespace

std::optional<std::pair<qint64, QStringView>> TranscriptTurns::recognizedSpeakerIndexPrefix(QStringView line)
{
    static constexpr QStringView prefix = u"Speaker ";
    if (!line.startsWith(prefix))
        return std::nullopt;
    const qsizetype runEnd = numericRunEnd(line, prefix.size());
    if (runEnd == prefix.size())
        return std::nullopt;
    const std::optional<qint64> number = asciiNumber(line.mid(prefix.size(), runEnd - prefix.size()));
    if (!number || !line.mid(runEnd).startsWith(u": "))
        return std::nullopt;
    return std::pair {*number, line.mid(runEnd + 2)};
}

void TranscriptTurns::fold(QStringView rawLine, FoldState& state)
{
    const QStringView line = withoutCarriageReturn(rawLine);
    TranscriptSpeaker speaker;
    std::optional<qint64> index;
    QStringView text;
    if (line.startsWith(u"Me: ")) {
        speaker = TranscriptSpeaker::me;
        text = line.mid(4);
    } else if (line.startsWith(u"Them: ")) {
        speaker = TranscriptSpeaker::them;
        text = line.mid(6);
    } else if (const auto numbered = recognizedSpeakerIndexPrefix(line)) {
        speaker = TranscriptSpeaker::them;
        index = numbered->first;
        text = numbered->second;
    } else {
        // A continuation line: verbatim into the open turn, or before the first one.
        if (state.turns.isEmpty())
            state.preamble.append(line.toString());
        else
            state.turns.last().lines.append(line.toString());
        return;
    }
    if (!state.turns.isEmpty()) {
        const TranscriptTurn& open = state.turns.constLast();
        if (open.speaker == speaker && open.speakerIndex == index
            && !TurnClosePolicy::shouldClose(joinedText(open.lines))) {
            state.turns.last().lines.append(text.toString());
            return;
        }
    }
    TranscriptTurn turn;
    turn.speaker = speaker;
    turn.speakerIndex = index;
    turn.lines.append(text.toString());
    turn.sequence = int(state.turns.size());
    state.turns.append(std::move(turn));
}

QList<TranscriptTurn> TranscriptTurns::finish(const FoldState& state)
{
    if (state.turns.isEmpty())
        return {};
    QList<TranscriptTurn> turns = state.turns;
    if (!state.preamble.isEmpty())
        turns.first().lines = state.preamble + turns.first().lines;
    for (qsizetype i = 0; i < turns.size(); ++i)
        if (turns.at(i).sequence != i)
            turns[i].sequence = int(i);
    return turns;
}

QList<TranscriptTurn> TranscriptTurns::parse(const QString& text)
{
    if (text.isEmpty())
        return {};
    FoldState state;
    for (const QStringView line : QStringView(text).tokenize(u'\n'))
        fold(line, state);
    return finish(state);
}

QString TranscriptTurns::plainText(const QList<TranscriptTurn>& turns)
{
    QStringList out;
    out.reserve(turns.size());
    for (const TranscriptTurn& turn : turns) {
        QString label;
        if (turn.speaker == TranscriptSpeaker::me)
            label = QStringLiteral("Me");
        else if (turn.speakerIndex)
            label = QStringLiteral("Speaker %1").arg(*turn.speakerIndex);
        else
            label = QStringLiteral("Them");
        out.append(label + QStringLiteral(": ") + turn.text());
    }
    return out.join(QLatin1Char('\n'));
}

bool TurnClosePolicy::isSentenceTerminator(char32_t c)
{
    return c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

bool TurnClosePolicy::shouldClose(const QString& text)
{
    // Fewer code units than the minimum can't hold that many characters.
    if (text.size() < minimumLength)
        return false;
    bool terminated = false;
    for (const QChar c : text)
        if (isSentenceTerminator(c.unicode())) {
            terminated = true;
            break;
        }
    if (!terminated)
        return false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0)
        if (++count >= minimumLength)
            return true;
    return false;
}

bool TranscriptLabel::isRecognized(QStringView label)
{
    if (label == u"Me" || label == u"Them")
        return true;
    static constexpr QStringView prefix = u"Speaker ";
    return label.size() > prefix.size() && label.startsWith(prefix)
        && numericRunEnd(label, prefix.size()) == label.size();
}

std::optional<std::pair<QStringView, QStringView>> TranscriptLabel::split(QStringView line)
{
    const qsizetype at = line.indexOf(u": ");
    if (at <= 0 || !isRecognized(line.left(at)))
        return std::nullopt;
    return std::pair {line.left(at), line.mid(at + 2)};
}

bool IncrementalTurnParser::sharesPrefix(QStringView a, QStringView b, qsizetype units)
{
    return a.size() >= units && b.size() >= units && a.left(units) == b.left(units);
}

QList<TranscriptTurn> IncrementalTurnParser::parse(const QString& text)
{
    if (text.isEmpty()) {
        m_previousText.clear();
        m_previousResult.clear();
        m_checkpoint = {};
        m_checkpointOffset = 0;
        return {};
    }
    if (text == m_previousText)
        return m_previousResult;
    // Every line before the checkpoint ends in a line feed inside the shared prefix and folds to the same state
    // again; only the last line (the one a live transcript rewrites) and what follows are read.
    TranscriptTurns::FoldState state;
    qsizetype from = 0;
    if (m_checkpointOffset > 0 && sharesPrefix(text, m_previousText, m_checkpointOffset)) {
        state = m_checkpoint;
        from = m_checkpointOffset;
    }
    const QStringView view(text);
    qint64 pieces = 0;
    qsizetype lineStart = from;
    while (true) {
        const qsizetype feed = view.indexOf(u'\n', lineStart);
        if (feed < 0)
            break;
        TranscriptTurns::fold(view.mid(lineStart, feed - lineStart), state);
        ++pieces;
        lineStart = feed + 1;
    }
    m_checkpoint = state;
    m_checkpointOffset = lineStart;
    TranscriptTurns::fold(view.mid(lineStart), state);
    ++pieces;
    m_linesFolded += pieces;
    m_previousText = text;
    m_previousResult = TranscriptTurns::finish(state);
    return m_previousResult;
}

const QList<TranscriptTurn>& IncrementalTurnParser::parseLines(
    qsizetype count, qsizetype unchanged, const std::function<QStringView(qsizetype)>& lineAt)
{
    TranscriptTurns::FoldState& state = m_lineState;
    qsizetype from = std::min({unchanged, count, m_linesRead});
    if (from == m_linesRead) {
        // Every line read stands as it was: go on after them.
    } else if (from >= m_markBase && from - m_markBase < m_marks.size()) {
        // Back to the state before the first changed line.
        const Mark& mark = m_marks.at(from - m_markBase);
        state.turns.resize(mark.turns);
        if (mark.open)
            state.turns.last() = *mark.open;
        state.preamble.resize(mark.preamble);
        m_marks.resize(from - m_markBase);
    } else {
        from = 0;
        state = {};
        m_marks.clear();
        m_markBase = 0;
    }
    for (qsizetype i = from; i < count; ++i) {
        // Marks run on without a gap once they begin.
        if (!m_marks.isEmpty() || i >= count - markedLines) {
            if (m_marks.isEmpty())
                m_markBase = i;
            m_marks.append(
                {state.turns.size(), state.preamble.size(), state.turns.isEmpty() ? std::nullopt : std::optional(state.turns.constLast())});
        }
        TranscriptTurns::fold(lineAt(i), state);
    }
    // Only the last lines keep their marks.
    const qsizetype drop = std::clamp<qsizetype>(count - markedLines - m_markBase, 0, m_marks.size());
    if (drop > 0) {
        m_marks.remove(0, drop);
        m_markBase += drop;
    }
    m_linesFolded += count - from;
    m_linesRead = count;
    if (count == 0)
        state = {};
    // The fold numbers its turns as it makes them; only a preamble makes the result differ from it.
    if (!state.preamble.isEmpty())
        m_lineResult = TranscriptTurns::finish(state);
    return lineTurns();
}

} // namespace tollvane
