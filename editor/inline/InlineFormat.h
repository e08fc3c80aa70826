#pragma once
#include "foundation/TextRange.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// Bold, italic, code, strikethrough and highlight markers toggled around a selection, and a selection made a
// link. Pure: each gives the edit to apply, or none.
struct InlineFormat {
    enum class MarkerType { bold, italic, code, strikethrough, highlight };
    static constexpr MarkerType allTypes[] = {
        MarkerType::bold, MarkerType::italic, MarkerType::code, MarkerType::strikethrough, MarkerType::highlight};

    struct Replacement {
        TextRange range;
        QString replacementText;
        TextRange selectedRangeAfter;
        bool operator==(const Replacement&) const = default;
    };

    static QString rawValue(MarkerType type);
    static std::optional<MarkerType> fromRawValue(QStringView raw);
    static QString marker(MarkerType type);

    static std::optional<Replacement> toggle(QStringView text, TextRange selectedRange, MarkerType type);
    static bool isURL(QStringView candidate);
    static std::optional<Replacement> linkWrap(QStringView text, TextRange selectedRange, QStringView url);

    // Whitespace and line breaks trimmed off both ends of a range; none when nothing is left.
    static std::optional<TextRange> trimmedInnerRange(QStringView text, TextRange range);
};

} // namespace tollvane
