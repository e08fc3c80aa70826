#pragma once
#include "editor/blocks/BlockConvert.h"
#include "editor/blocks/ListContinuation.h"
#include "foundation/TextRange.h"
#include "markdown/ToggleBlock.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tollvane {

// Editing rules around a toggle's title row: its "<summary>" markup is concealed, so only the title text between
// the tags may be selected, typed into or deleted.
struct ToggleTitle {
    struct Enter {
        enum class Case { caretMove, splice };
        Case kind = Case::caretMove;
        int caret = 0; // caretMove
        ListContinuation::Replacement splice;
        bool operator==(const Enter&) const = default;
    };
    struct BoundaryDelete {
        enum class Case { caretAt, deleteToggle, unwrapToggle };
        Case kind = Case::caretAt;
        int offset = 0; // caretAt
        bool operator==(const BoundaryDelete&) const = default;
    };
    struct BodyLayout {
        std::map<int, int> indentLevels;
        QSet<int> leadLines;
        bool operator==(const BodyLayout&) const = default;
        static BodyLayout none() { return {}; }
    };

    // Offsets within the line.
    static std::optional<TextRange> titleRange(QStringView line);
    static std::optional<TextRange> documentTitleRange(const QString& text, int caret);
    static std::optional<TextRange> documentTitleRange(const QString& text, const std::vector<TextRange>& ranges, int lineIndex);
    static std::optional<TextRange> adjustedRange(const QString& text, TextRange proposed);
    static std::optional<QString> sanitizedInsertion(const QString& text, TextRange proposed, const QString& typed);
    static std::optional<bool> transposeIsWithinTitle(const QString& text, int caret);
    static std::optional<BoundaryDelete> boundaryDelete(const QString& text, int caret, bool forward);
    static int wordBoundary(QStringView title, int from, bool forward);
    static std::optional<Enter> enter(const QString& text, int caret);
    static BodyLayout bodyLayout(const QStringList& lines);
    static std::optional<int> bodyLandingLine(const ToggleBlock::EditorToggle& toggle, const QStringList& lines);
};

// The lines a caret may never rest on: toggle open and close lines, and the lines a collapsed toggle hides.
struct ToggleCaret {
    struct CollapsedClick {
        enum class Case { caretAt, pastEnd };
        Case kind = Case::caretAt;
        int offset = 0;
        bool operator==(const CollapsedClick&) const = default;
    };
    static std::optional<int> lineIndex(int offset, const QString& text, const std::vector<TextRange>& ranges);
    static QSet<int> guardedLineIndices(const QString& text, const QSet<int>& collapsed);
    static std::optional<int> skipDestination(const QString& text, int caret, const QSet<int>& collapsed);
    // Always a zero-length range when present.
    static std::optional<TextRange> adjustedRange(const QString& text, TextRange proposed, const QSet<int>& collapsed);
    static std::optional<int> boundaryDelete(const QString& text, int caret, bool forward, const QSet<int>& collapsed);
    static std::optional<CollapsedClick> collapsedClickRedirect(const QString& text, int caret, const QSet<int>& collapsed);
};

// ">>>" and a space at the start of a line turn the line into a toggle titled with the rest of the line.
struct ToggleMarkerShortcut {
    struct Result {
        QString newText;
        int newCaretLocation = 0;
        bool operator==(const Result&) const = default;
    };
    static std::optional<Result> conversion(const QString& text, int caret);
};

// The chevrons drawn over toggle title rows, and which toggle a click on one means. (The styling's own
// ToggleChevronHit only knows the tag range of one line.)
struct ToggleChevrons {
    struct PlaceholderAnchor {
        TextRange lineRange;
        bool inlineAnchor = false;
        bool operator==(const PlaceholderAnchor&) const = default;
    };
    struct Chevron {
        TextRange range;
        bool folded = false;
        int ordinal = 0;
        std::optional<int> headingLevel;
        std::optional<PlaceholderAnchor> placeholder;
        bool hasEmptyTitle = false;
        bool operator==(const Chevron&) const = default;
    };
    static std::vector<Chevron> chevrons(const QString& text, const QSet<int>& collapsed);
    static std::optional<int> ordinal(int characterIndex, const QString& text);
};

// Line replacements that turn a toggle into something else or remove it.
struct ToggleConvert {
    struct Replacement {
        LineRange replacedLines;
        QStringList newLines;
        bool operator==(const Replacement&) const = default;
    };
    struct SummaryTarget {
        enum class Case { toHeading, toPlain };
        Case kind = Case::toPlain;
        int level = 0;
    };
    static std::vector<BlockConvert::BlockType> menuTargets(const QString& text, int summaryLineIndex);
    static std::optional<Replacement> unwrapPlan(const QString& text, int summaryLineIndex, std::optional<int> toHeadingLevel);
    static std::optional<Replacement> unwrapPlan(const QString& text, int summaryLineIndex);
    static std::optional<Replacement> summaryFormPlan(const QString& text, int summaryLineIndex, SummaryTarget to);
    static std::optional<Replacement> deleteWholeTogglePlan(const QString& text, int summaryLineIndex);
    // The text with the replacement applied (every other line unchanged).
    static QString applied(const QString& text, const Replacement& replacement);
};

struct ToggleFoldBulk {
    static QSet<int> nextCollapsedSet(const QSet<int>& currentCollapsed, const std::vector<ToggleBlock::EditorToggle>& toggles);
};

// Turns chevrons between folded (0 degrees) and open (90 degrees) over 0.2 s. Main thread only.
class ChevronAnimator {
public:
    struct Animation {
        double start = 0;
        bool opening = false;
        bool operator==(const Animation&) const = default;
    };
    static constexpr double duration = 0.2;
    static constexpr double timerInterval = 1.0 / 60.0;

    ChevronAnimator();
    ~ChevronAnimator();
    ChevronAnimator(const ChevronAnimator&) = delete;
    ChevronAnimator& operator=(const ChevronAnimator&) = delete;

    void start(int ordinal, bool opening);
    double angle(int ordinal, bool folded) const;
    // One timer tick; public so a test can drive the clock.
    void step();
    bool timerRunning() const;

    std::map<int, Animation> animations;
    std::function<double()> now;
    bool reduceMotion = false;
    std::function<void()> onTick;

private:
    std::unique_ptr<QTimer> m_timer;
};

} // namespace tollvane
