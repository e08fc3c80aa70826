#pragma once
#include "dictation/bar/CallSource.h"

#include <QString>
#include <optional>

namespace tollvane {

// Whether the browser call being captured still runs, by the title of the tab that carries it: the first title
// seen is the call's fingerprint, and another title later means the call has ended although the address still
// matches. Only the matched tab's own title counts; without one the verdict is unknown.
struct BrowserCallLiveness {
    enum class Verdict { live, ended, unknown };
    std::optional<QString> fingerprint;

    Verdict observe(bool isActive, const std::optional<QString>& title);
    // Trimmed, a leading "(3)" count dropped, lower case.
    static QString normalizedTitle(const QString& title);
    static QString endedLogLine(CallSource source, const std::optional<QString>& inCallTitle,
        const std::optional<QString>& nowTitle);
};

// The title of the tab that carries a browser call, from its window, where the tab comes from a session file (which
// keeps no titles) and the browser's one window shows it. The window shows whichever tab is in front, and the file
// tells a switch of tabs only a few seconds later: a new window title is the tab's once a file written after it
// first showed still has the tab in front, or once it has held longer than the browser takes to write a switch.
struct BrowserFrontTitle {
    static constexpr double holdSeconds = 8;
    std::optional<QString> seen;
    qint64 seenAtMs = 0; // on the clock of the files' times
    double seenAtSeconds = 0; // on a steady clock

    // `windowTitle`: none when the tab is not known to be in front of the only window; `fileWrittenMs`: the
    // session file's last write.
    std::optional<QString> observe(
        const std::optional<QString>& windowTitle, qint64 fileWrittenMs, qint64 nowMs, double nowSeconds);
};

// A line whenever what is seen of the diagnosed browser call changes, and a heartbeat once a minute otherwise.
struct BrowserGateDiagnostics {
    struct MatchedTab {
        QString url;
        QString title;
        bool operator==(const MatchedTab&) const = default;
    };
    struct Snapshot {
        bool isRunningInput = false;
        std::optional<MatchedTab> match;
        bool operator==(const Snapshot&) const = default;
    };
    std::optional<Snapshot> lastSnapshot;
    double secondsSinceLastEmit = 0;

    std::optional<QString> tick(bool isDiagnosing, bool isRunningInput, const std::optional<MatchedTab>& match);
};

} // namespace tollvane
