#pragma once
#include <QStringView>

namespace tollvane {

// The line a dictation note carries to name the recording it came from ("<!-- session: <id> -->"): kept in the
// file so a recovery finds its note again, never shown to the reader. Pure.
struct SessionMarker {
    // Whether the line, spaces around it aside, is such a marker and nothing else.
    static bool isMarkerLine(QStringView line);
    static bool mayContainMarker(QStringView text) { return text.contains(u"<!-- session:"); }
};

} // namespace tollvane
