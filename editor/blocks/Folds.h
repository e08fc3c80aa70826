#pragma once
#include "markdown/HeadingFold.h"
#include "markdown/NoteBlock.h"
#include "markdown/ToggleBlock.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// The editor-side queries of heading folds. Headings come from the styling's own fold model, so the ordinals the
// text view keeps name the same headings the lexer hides.
struct HeadingFolds {
    struct Chevron {
        int ordinal = 0;
        int location = 0;
        int length = 0;
        bool folded = false;
        bool operator==(const Chevron&) const = default;
    };
    static std::optional<int> markerLength(QStringView line);
    static std::vector<Chevron> chevrons(const QString& text, const QSet<int>& collapsed);
    static std::vector<int> ordinalsToExpand(const QStringList& lines, int lineIndex);
    static std::optional<int> enclosingOrdinal(const QStringList& lines, int lineIndex);
    static std::optional<int> cmdEnterTarget(const QString& text, int caret);
    static std::optional<int> skipDestination(const QString& text, int caret, const QSet<int>& collapsed);
    // A zero-length range (its location) where typing must go instead of a range touching hidden lines.
    static std::optional<int> adjustedRange(const QString& text, int location, int length, const QSet<int>& collapsed);
};

// The editor-side toggle queries beyond what the styling needs.
struct ToggleFolds {
    struct ChromeRows {
        QSet<int> suppressedLines;
        QSet<int> blankBodyLines;
        bool operator==(const ChromeRows&) const = default;
    };
    struct Inserted {
        QString newText;
        int newCaretLocation = 0;
        bool operator==(const Inserted&) const = default;
    };
    static std::optional<int> enclosingOrdinal(const QStringList& lines, int lineIndex);
    static std::vector<int> ordinalsToExpand(const QStringList& lines, int lineIndex);
    static std::optional<int> gfmSeparatorLine(const ToggleBlock::EditorToggle& toggle, const QStringList& lines);
    static ChromeRows chromeRows(const QStringList& lines, const QSet<int>& collapsed);
    static Inserted apply(const QString& text, int triggerLocation, int triggerLength);
    static Inserted applyHeading(int level, const QString& text, int triggerLocation, int triggerLength);
    // Toggles titled "Show raw transcript" start collapsed.
    static QSet<int> initialCollapse(const QString& text);

    // One row of the reader's toggle layout: a visible toggle's header, or a run of visible content blocks at
    // one nesting depth (block indexes lo..<hi).
    struct Row {
        enum class Case { header, run };
        Case kind = Case::run;
        int ordinal = 0; // header
        QString title; // header
        bool collapsed = false; // header
        int depth = 0;
        qint64 blockIndex = 0; // header: its open line's block
        qint64 lo = 0; // run
        qint64 hi = 0; // run
        bool operator==(const Row&) const = default;
    };
    // The reader's rows of a parsed note; `flipped` holds the toggles shown against their written default.
    static std::vector<Row> rows(const std::vector<NoteBlock>& blocks, const QSet<int>& flipped);
    // The flip set with every toggle around the line open.
    static QSet<int> expandedFlips(const QStringList& lines, int lineIndex, const QSet<int>& flipped);
};

// What Command-Enter acts on at the caret (the platform's hot keys own the name KeyChord).
struct CmdEnterPlanner {
    struct CmdEnterTarget {
        enum class Case { todo, toggle, heading };
        Case kind;
        int value = 0; // line index for todo, ordinal otherwise
        bool operator==(const CmdEnterTarget&) const = default;
    };
    static std::optional<CmdEnterTarget> cmdEnterTarget(const QString& text, int caret);
};

// The fold planners' derived data of the last text. The restyle, the caret rules and the chevrons ask for the
// headings and toggles of one text many times per keystroke; this keeps them keyed by the text's generation.
class FoldPlannerCache {
public:
    const std::vector<HeadingFold::Heading>& headings(const QString& text, quint64 generation);
    const std::vector<ToggleBlock::EditorToggle>& toggles(const QString& text, quint64 generation);
    int scanCount() const { return m_scans; }

private:
    void refresh(const QString& text, quint64 generation);
    QString m_text;
    quint64 m_generation = 0;
    bool m_valid = false;
    std::vector<HeadingFold::Heading> m_headings;
    std::vector<ToggleBlock::EditorToggle> m_toggles;
    int m_scans = 0;
};

} // namespace tollvane
