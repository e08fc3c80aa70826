#pragma once
#include "foundation/TextRange.h"

#include <QString>
#include <optional>
#include <vector>

namespace tollvane {

// The Markdown links of a text ("[label](destination)") as the lexer marks them, for the link panel, the link
// shortcut and link pasting. Ranges are UTF-16.
struct LinkSpan {
    struct Match {
        TextRange fullRange; // from "[" through ")"
        TextRange labelRange; // between "[" and "]"
        TextRange urlRange; // between "(" and ")"
        QString label;
        QString url;
        bool operator==(const Match&) const = default;
    };

    static std::vector<Match> all(const QString& text);
    // The first link whose full range holds the caret, both ends included.
    static std::optional<Match> find(const QString& text, int caret);
};

} // namespace tollvane
