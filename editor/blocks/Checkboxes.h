#pragma once
#include <QString>
#include <optional>
#include <vector>

namespace tollvane {

// Maps between text positions and task checkboxes; tasks are named by their checkbox ordinal.
struct CheckboxHit {
    struct Marker {
        int location = 0;
        int length = 0;
        bool checked = false;
        bool operator==(const Marker&) const = default;
    };
    struct Range {
        int lowerBound = 0;
        int upperBound = 0;
        bool operator==(const Range&) const = default;
    };
    static std::vector<Marker> markers(const QString& text);
    static std::optional<int> ordinal(int characterIndex, const QString& text);
    static std::optional<Range> stateCharRange(int ordinal, const QString& text);
    static bool isSurgicalEditSafe(const QString& raw, const QString& updated, Range range);
    static std::optional<Range> markerPrefixRangeExcludingIndent(const QString& line);
};

// Keeps the caret out of a callout's syntax.
struct CalloutCaretSnap {
    static std::optional<int> skipDestination(const QString& text, int caret);
};

// Callout head-line type rewrites.
struct CalloutRewrite {
    static std::optional<QString> rewriteType(const QString& line, const QString& rawType);
    static std::optional<QString> rewrittenText(const QString& text, int location, int length, const QString& rawType);
};

} // namespace tollvane
