#include "diagnostics/ErrorReporter.h"

#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/MarrowbeckLog.h"

#include <array>
#include <mutex>

namespace tollvane {

namespace {

constexpr std::array<std::pair<ErrorArea, const char*>, 14> kAreas {{
    {ErrorArea::dictation, "dictation"},
    {ErrorArea::transcription, "transcription"},
    {ErrorArea::cleanup, "cleanup"},
    {ErrorArea::meeting, "meeting"},
    {ErrorArea::audio, "audio"},
    {ErrorArea::auth, "auth"},
    {ErrorArea::vault, "vault"},
    {ErrorArea::paste, "paste"},
    {ErrorArea::keychain, "keychain"},
    {ErrorArea::analytics, "analytics"},
    {ErrorArea::lifecycle, "lifecycle"},
    {ErrorArea::support, "support"},
    {ErrorArea::update, "update"},
    {ErrorArea::notes, "notes"},
}};

struct Hooks {
    std::mutex mutex;
    ErrorReporter::Capture capture;
    ErrorReporter::Sentinel sentinel;
};

Hooks& hooks()
{
    static auto* h = new Hooks; // never destroyed: reports may come from threads still running at exit
    return *h;
}

} // namespace

QString toRaw(ErrorArea area)
{
    for (const auto& [value, raw] : kAreas) {
        if (value == area)
            return QString::fromLatin1(raw);
    }
    return QString();
}

std::optional<ErrorArea> errorAreaFromRaw(const QString& raw)
{
    for (const auto& [value, text] : kAreas) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

bool ErrorTelemetry::isValidCode(const QString& code)
{
    if (code.isEmpty() || code.size() > 40)
        return false;
    return std::all_of(code.begin(), code.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
    });
}

QString ErrorReporter::reportedCode(const QString& code)
{
    return ErrorTelemetry::isValidCode(code) ? code : QStringLiteral("invalid_code");
}

void ErrorReporter::report(ErrorArea area, const QString& code, const QString& message)
{
    const QString areaRaw = toRaw(area);
    const QString checked = reportedCode(code);
    MarrowbeckLog::write(QLatin1Char('[') + areaRaw + QLatin1Char('.') + code + QStringLiteral("] ") + message);

    Capture capture;
    Sentinel sentinel;
    {
        std::lock_guard lock(hooks().mutex);
        capture = hooks().capture;
        sentinel = hooks().sentinel;
    }
    if (capture)
        capture(AnalyticsEvent::appError(areaRaw, checked));
    if (sentinel)
        sentinel(areaRaw);
}

void ErrorReporter::setCapture(Capture capture)
{
    std::lock_guard lock(hooks().mutex);
    hooks().capture = std::move(capture);
}

void ErrorReporter::setSentinel(Sentinel sentinel)
{
    std::lock_guard lock(hooks().mutex);
    hooks().sentinel = std::move(sentinel);
}

} // namespace tollvane
