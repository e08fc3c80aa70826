#include "meetings/session/MeetingSession.h"

#include <array>

namespace tollvane {

namespace {

constexpr std::array<const char*, 7> stateNames {
    "idle", "recording", "paused", "transcribing", "structuring", "saved", "failed"};
constexpr std::array<const char*, 9> eventNames {
    "start", "stop", "transcriptReady", "noteSaved", "discard", "fail", "reset", "pause", "resume"};

double seconds(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

QString toRaw(MeetingState state)
{
    return QString::fromLatin1(stateNames[size_t(state)]);
}

QString toRaw(MeetingEvent event)
{
    return QString::fromLatin1(eventNames[size_t(event)]);
}

std::optional<MeetingState> MeetingSession::transition(MeetingState from, MeetingEvent event)
{
    using S = MeetingState;
    using E = MeetingEvent;
    switch (from) {
    case S::idle:
        if (event == E::start)
            return S::recording;
        break;
    case S::recording:
    case S::paused:
        if (event == E::stop)
            return S::transcribing;
        if (event == E::discard)
            return S::idle;
        if (event == E::fail)
            return S::failed;
        if (from == S::recording && event == E::pause)
            return S::paused;
        if (from == S::paused && event == E::resume)
            return S::recording;
        break;
    case S::transcribing:
    case S::structuring:
        if (event == E::discard)
            return S::idle;
        if (event == E::fail)
            return S::failed;
        if (from == S::transcribing && event == E::transcriptReady)
            return S::structuring;
        if (from == S::structuring && event == E::noteSaved)
            return S::saved;
        break;
    case S::saved:
    case S::failed:
        if (event == E::reset)
            return S::idle;
        break;
    }
    return std::nullopt;
}

bool MeetingSession::isActive(MeetingState state)
{
    return state == MeetingState::recording || state == MeetingState::paused || state == MeetingState::transcribing
        || state == MeetingState::structuring;
}

QString MeetingCaptureModeRaw::toRaw(MeetingCaptureMode mode)
{
    return mode == MeetingCaptureMode::inPerson ? QStringLiteral("in-person") : QStringLiteral("call");
}

std::optional<MeetingCaptureMode> MeetingCaptureModeRaw::fromRaw(const QString& raw)
{
    if (raw == QLatin1String("call"))
        return MeetingCaptureMode::call;
    if (raw == QLatin1String("in-person"))
        return MeetingCaptureMode::inPerson;
    return std::nullopt;
}

void MeetingClock::start(const QDateTime& now)
{
    accumulated = 0;
    runningSince = now;
}

void MeetingClock::pause(const QDateTime& now)
{
    if (!runningSince)
        return;
    accumulated += seconds(*runningSince, now);
    runningSince.reset();
}

void MeetingClock::resume(const QDateTime& now)
{
    runningSince = now;
}

double MeetingClock::elapsed(const QDateTime& now) const
{
    return runningSince ? accumulated + seconds(*runningSince, now) : accumulated;
}

} // namespace tollvane
