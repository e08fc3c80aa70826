#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

class QMimeData;

namespace tollvane {

// Rich text as HTML, through Debian's unrtf in a child process (found on PATH). It runs in an empty temporary
// folder with pictures off, so a pasted document writes no file; its input and output are bounded in size and
// its run in time, and a converter that overruns is killed. None when unrtf is absent, fails or overruns: the
// paste falls back to the plain text.
struct RtfToHtml {
    static constexpr qsizetype maxInputBytes = 8 * 1024 * 1024;
    static constexpr qsizetype maxOutputBytes = 32 * 1024 * 1024;
    static constexpr std::chrono::milliseconds timeLimit {3000};

    static bool available();
    static std::optional<QString> convert(const QByteArray& rtf);
    // The RTF flavour of a clipboard ("text/rtf" or "application/rtf"), converted.
    static std::optional<QString> fromClipboard(const QMimeData& data);
};

} // namespace tollvane
