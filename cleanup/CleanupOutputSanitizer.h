#pragma once
#include <QString>

namespace tollvane {

struct CleanupOutputSanitizer {
    // Bans em and en dashes from model-written text: an en dash between digits becomes a hyphen, a
    // dash at the start or end of a line goes, any other dash becomes a comma. A text without
    // dashes comes back identical.
    static QString enforceEmDashBan(const QString& text);
};

} // namespace tollvane
