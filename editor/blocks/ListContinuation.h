#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// Enter inside a list item: the next item with the right marker; an empty item steps out or ends the list.
struct ListContinuation {
    // The shared splice record of the editor's text planners.
    struct Replacement {
        int location = 0;
        int length = 0;
        QString replacementText;
        int newCaretLocation = 0;
        bool operator==(const Replacement&) const = default;
    };
    struct ListMatch {
        QString indent;
        QString newMarker;
        QString contentAfterMarker;
        int markerEndOffset = 0;
    };
    static std::optional<Replacement> apply(const QString& text, int caretLocation, bool shiftHeld);
    static std::optional<ListMatch> matchListLine(const QString& line);
    static int containingLineIndex(const QStringList& lines, int caret);
    static bool isFencedLine(const QStringList& lines, int lineIndex);
};

// Tab and Shift-Tab on a list item: the item and its children move one level; the region is re-indented with two
// spaces per level and its ordered items renumbered.
struct ListIndent {
    struct ParsedLine {
        QString raw;
        int depth = 0;
        std::optional<QString> marker;
        std::optional<std::pair<qint64, QChar>> ordered;
        QString inlineText;
        int prefixLength = 0;
        bool isBlank = false;
    };
    struct Document {
        QString text;
        std::vector<ParsedLine> lines;
        std::vector<std::pair<int, int>> lineRanges; // location, length
        int caretLine = 0;
        int caretLocation = 0;
        static std::optional<Document> make(const QString& text, int caretLocation);
    };
    static std::optional<ListContinuation::Replacement> decide(const QString& text, int caretLocation, bool shiftHeld);
    static QSet<int> expandedFolds(const QSet<int>& collapsed, const QString& text, int caretLocation);
};

// Several pasted lines on a list item or in a callout: every line after the first gets the block's marker.
struct ListCalloutPaste {
    struct Plan {
        int location = 0;
        QString replacementText;
        int newCaretLocation = 0;
        bool operator==(const Plan&) const = default;
    };
    static std::optional<Plan> plan(const QString& text, int caretLocation, const QString& pasted);
};

} // namespace tollvane
