#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

class AnalyticsEvent;

// The area of the application a failure belongs to; raw values are the case names.
enum class ErrorArea {
    dictation,
    transcription,
    cleanup,
    meeting,
    audio,
    auth,
    vault,
    paste,
    keychain,
    analytics,
    lifecycle,
    support,
    update,
    notes,
};

QString toRaw(ErrorArea area);
// Exactly the raw values; anything else gives nothing.
std::optional<ErrorArea> errorAreaFromRaw(const QString& raw);

// Which codes may leave the machine: 1 to 40 characters of a-z, 0-9 and "_".
struct ErrorTelemetry {
    static bool isValidCode(const QString& code);
};

// The one funnel for failures that matter to support: the full story goes to the log, only the area and a
// checked code to analytics, and the area to the crash sentinel. Any thread; never fails. The hooks do nothing
// until launch installs them; they are guarded by a mutex so a report racing the install stays sound.
struct ErrorReporter {
    using Capture = std::function<void(const AnalyticsEvent&)>;
    using Sentinel = std::function<void(const QString& areaRaw)>;

    // Logs "[area.code] message" (the code as given), captures app_error with the checked code, records the area.
    static void report(ErrorArea area, const QString& code, const QString& message);
    // The code when isValidCode accepts it, else "invalid_code".
    static QString reportedCode(const QString& code);

    static void setCapture(Capture capture);
    static void setSentinel(Sentinel sentinel);
};

} // namespace tollvane
