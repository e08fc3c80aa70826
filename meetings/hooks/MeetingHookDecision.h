#pragma once
#include <QString>
#include <variant>

namespace tollvane {

// Whether the post-meeting hook runs, from the hook switch and the path it names (trimmed, blank counting as
// none). Reads the file system's executable test; any thread.
struct MeetingHookDecision {
    enum class SkipReason { disabled, pathNotAbsolute, pathNotExecutableFile };
    struct Run {
        QString path;
        bool operator==(const Run&) const = default;
    };
    using Outcome = std::variant<Run, SkipReason>;

    static Outcome decide(bool enabled, const QString& path);
    // "disabled", "path_not_absolute", "path_not_executable_file".
    static QString logText(SkipReason reason);
};

} // namespace tollvane
