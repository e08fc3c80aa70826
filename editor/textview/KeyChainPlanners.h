#pragma once
#include "editor/textview/ChainBlocks.h"

#include <QStringList>

namespace tollvane {

// What Backspace, forward Delete and Return do to Markdown structure. Pure planners over the text and the
// caret: none means the planner does not act and the key goes on down its chain.
struct BackspaceChain {
    struct Outcome {
        enum class Kind { demote, outdent, merge, caretMove, swallow };
        Kind kind = Kind::swallow;
        ChainReplacement replacement; // demote, outdent, merge
        int location = 0; // caretMove
        bool operator==(const Outcome&) const = default;
        static Outcome swallow() { return {}; }
        static Outcome caretMove(int at) { return {Kind::caretMove, {}, at}; }
        static Outcome splice(Kind kind, ChainReplacement r) { return {kind, std::move(r), 0}; }
    };

    struct State {
        QString text;
        TextRange selection;
        QSet<int> collapsedToggles;
        std::vector<QStringView> lines; // views into `text`
        std::vector<TextRange> ranges;
        std::vector<BlockSpan> spans;
        BlockSpan span;
        int caretLine = 0;
        int caret = 0;
        QSet<int> guardedLines;

        std::optional<ChainReplacement> replacement(LineRange lineRange, const QStringList& newLines) const;
    };
    // Fills the state for the Backspace planner: the caret in its line's indentation or marker, on the first line
    // of its block, off guarded and metadata lines.
    static std::optional<State> state(const QString& text, TextRange selection, const QSet<int>& collapsedToggles);

    static std::optional<Outcome> decide(const QString& text, TextRange selection, const QSet<int>& collapsedToggles,
        const EditorBlockHooks* hooks = nullptr);

    // Line measures shared by the Backspace, Delete and Enter planners.
    static int indentLength(QStringView line);
    static int indentColumns(QStringView line);
    static int markerPrefixLength(QStringView line);
    static bool isToggleMarkerLine(QStringView line);
    static bool isMetadataLine(QStringView line);
    static bool isTextLike(BlockKind kind);
};

// The one-Backspace undo of an automatic format: after a typed space completes a marker at a line start, the
// next Backspace removes only that space.
struct AutoformatHatch {
    std::optional<int> armedCaret;
    bool operator==(const AutoformatHatch&) const = default;

    static std::optional<TextRange> markerSpan(const QString& text, int caret);
    struct Deletion {
        TextRange range;
        int caret = 0;
        bool operator==(const Deletion&) const = default;
    };
    std::optional<Deletion> backspaceReplacement(const QString& text, int caret) const;
};

struct DeleteForwardChain {
    static std::optional<BackspaceChain::Outcome> decide(
        const QString& text, TextRange selection, const QSet<int>& collapsedToggles);
};

// Which note to select after deleting one: the next, else the previous, else none.
struct DeleteReselection {
    static std::optional<QString> next(const QString& deletedID, const QStringList& orderedIDs);
};

struct EnterChain {
    static std::optional<ChainReplacement> decide(
        const QString& text, TextRange selection, const QSet<int>& collapsedToggles, bool shiftHeld);
    static std::optional<ChainReplacement> shiftQuoteContinuation(const QString& text, TextRange selection);
};

} // namespace tollvane
