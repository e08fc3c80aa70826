#pragma once
#include <QStringView>
#include <optional>

namespace tollvane {

// Whether a Markdown line is a heading of level 1 to 3 by its leading hash marks, after leading white space.
// Four or more marks, or a mark without a following space, is no heading.
struct ActiveLineTypingFont {
    static std::optional<int> headingLevel(QStringView line);
};

} // namespace tollvane
