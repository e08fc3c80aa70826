#pragma once
#include <QString>

namespace tollvane {

// Removes the stray "..." and "…" tokens recognizers emit for pauses: an artefact and the whitespace around it
// become one space, artefacts at either end disappear, whitespace between kept words stays as it was.
struct EllipsisArtifactStrip {
    static QString strip(const QString& text);
};

} // namespace tollvane
