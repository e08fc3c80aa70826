#pragma once
#include "markdown/LineRange.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace tollvane {

// A callout: a quote whose head line carries a type tag ("> [!note] Title") and the quote lines after it.
// Only what the styling needs of the block model: the head-line syntax and the blocks of a text.
struct CalloutBlock {
    enum class CalloutType { note, tip, info, warning, danger, success, question };

    struct Parsed {
        CalloutType type = CalloutType::note;
        QString title;
        bool operator==(const Parsed&) const = default;
    };

    struct Placement {
        LineRange lineRange; // the head line and its body lines
        CalloutType type = CalloutType::note;
        bool operator==(const Placement&) const = default;
    };

    static std::optional<CalloutType> typeFromRaw(QStringView raw);
    static QStringView rawValue(CalloutType type);

    static std::optional<Parsed> parse(QStringView line);
    // Where the title of a head line begins (after "]", an optional "-" or "+", an optional space).
    static std::optional<int> titleStart(QStringView line);
    static std::vector<Placement> blocks(QStringView text);
};

} // namespace tollvane
