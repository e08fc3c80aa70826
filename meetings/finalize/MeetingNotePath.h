#pragma once
#include <QString>

namespace tollvane {

// The session stamp of a meeting note: the "session:" line of its frontmatter, which is how the finalizer and
// recovery find a session's note again. Pure.
struct MeetingNotePath {
    // The stamped session id, or "" when the note has no frontmatter first thing or no stamp inside it.
    static QString stampedSessionID(const QString& note);
};

} // namespace tollvane
