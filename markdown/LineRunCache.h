#pragma once
#include "markdown/LineLexer.h"

#include <QSet>
#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

// How a line's runs were obtained in the last pass.
enum class LineGlobalizeKind : quint8 { verbatim, shifted, fresh };

// The per-editor cache of each line's text, lexer states and runs, so that a pass re-lexes only the lines
// whose text or entry state changed. One per editor, used on the main thread only.
//
// Positions are UTF-16 offsets, so a line's runs relative to the whole text are its local runs moved by the
// line's start: moving a reused line to its new place is updating its start, and its kind says whether it
// moved (`shifted`) or not (`verbatim`).
class LineRunCache {
public:
    LineRunCache() = default;
    LineRunCache(const LineRunCache&) = delete;
    LineRunCache& operator=(const LineRunCache&) = delete;

    // Forgets everything: the next pass lexes every line.
    void reset();

    int lineCount() const { return int(m_lineStart.size()); }
    QStringView line(int i) const;
    int lineStartUTF16(int i) const { return m_lineStart[size_t(i)]; }
    std::span<const int> lineStartsUTF16() const { return m_lineStart; }
    int lineLength(int i) const;
    const LineLexerState& entryState(int i) const { return m_entryStates[size_t(i)]; }
    const LineLexerState& exitState(int i) const { return m_exitStates[size_t(i)]; }
    std::span<const LineRun> localRuns(int i) const { return m_localRuns[size_t(i)]; }
    // A run of line i relative to the whole text.
    LineRun globalRun(int i, int k) const
    {
        LineRun r = m_localRuns[size_t(i)][size_t(k)];
        r.range.location += m_lineStart[size_t(i)];
        return r;
    }
    const std::vector<LineGlobalizeKind>& lastPassLineKinds() const { return m_kinds; }
    // The text line i had before the last pass, for the lines that pass lexed again (their text or entry state
    // changed) and that existed before; none for the others, whose text is unchanged.
    std::optional<QStringView> previousLineText(int i) const;
    // Counts passes; a pass's consumer can tell whether it saw the one before.
    quint64 passCount() const { return m_passes; }

    int recomputedLineCount() const { return m_recomputed; }
    int reusedLineCount() const { return m_reused; }
    int globalizedLineCount() const { return m_globalized; }

private:
    friend void coreLineRuns(const QString& text, LineRunCache& cache, std::optional<TextRange> changed);

    // The cache's own copy of the text, never shared with the caller's, so the caller's next edit does not
    // copy the whole text. It holds a gap of unused characters at a line start (or the end), which a pass moves
    // to its edit and back to the next line start: a keystroke moves the characters of one line, not the rest
    // of the text. No line spans the gap.
    QString m_text;
    qsizetype m_length = 0; // of the text, the gap left out
    qsizetype m_gapStart = 0;
    qsizetype m_gapLength = 0;
    qsizetype physical(qsizetype at) const { return at < m_gapStart ? at : at + m_gapLength; }
    void moveGap(qsizetype to);
    void closeGap() { moveGap(m_length); }
    std::vector<std::pair<int, QString>> m_previousLines; // ascending by line
    quint64 m_passes = 0;
    std::vector<int> m_lineStart;
    std::vector<LineLexerState> m_entryStates;
    std::vector<LineLexerState> m_exitStates;
    std::vector<std::vector<LineRun>> m_localRuns;
    std::vector<int> m_lastRunEnd; // end of each line's last local run (0 without runs), kept compact
    std::vector<LineGlobalizeKind> m_kinds;
    std::vector<int> m_scratchStarts;
    int m_recomputed = 0;
    int m_reused = 0;
    int m_globalized = 0;
};

// Lexes a text into the cache, reusing every line whose text and entry state are unchanged since the last
// pass (lines are matched by index). Afterwards the cache describes this text. `changed`, when known, is a
// stretch of the new text outside which it equals the last pass's text (the same prefix before it and the same
// suffix after it), which spares comparing the whole text.
void coreLineRuns(const QString& text, LineRunCache& cache, std::optional<TextRange> changed = std::nullopt);

// One fenced code block, as its fence lines.
struct CodeBlockRange {
    int fenceStartLine = 0;
    std::optional<int> fenceEndLine; // absent for a fence never closed
    bool operator==(const CodeBlockRange&) const = default;
};

std::vector<CodeBlockRange> codeBlockRanges(const std::vector<QStringView>& lines);
std::vector<CodeBlockRange> codeBlockRanges(QStringView text);

// The active lines plus the fence lines of every code block that holds an active line.
QSet<int> expandedActiveLines(const QSet<int>& activeLines, int lineCount, const std::vector<CodeBlockRange>& blocks);
// The lines the caret (length 0, ends included) or the selection (overlap) touches.
QSet<int> activeLineIndices(QStringView text, TextRange selectedRange);
// The lines whose first run is a quote marker.
QSet<int> quoteLineIndices(const QString& text);

} // namespace MarkdownEditorStyle

} // namespace tollvane
