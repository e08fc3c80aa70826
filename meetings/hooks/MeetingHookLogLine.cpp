#include "meetings/hooks/MeetingHookLogLine.h"

namespace tollvane {

namespace {

QString excerpt(const QString& stderrText)
{
    if (stderrText.isEmpty())
        return QStringLiteral("(none)");
    QString out = stderrText;
    return out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

template<class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

QString MeetingHookLogLine::skipped(
    const QString& timestamp, const QString& sessionID, MeetingHookDecision::SkipReason reason)
{
    return timestamp + QStringLiteral(" meeting-hook: skipped session=") + sessionID + QStringLiteral(" reason=")
        + MeetingHookDecision::logText(reason);
}

QString MeetingHookLogLine::outcome(const QString& timestamp, const QString& sessionID, const QString& path,
    const MeetingHookOutcome& outcome, double timeoutSeconds)
{
    const QString head = timestamp + QStringLiteral(" meeting-hook: ");
    const QString who = QStringLiteral("session=") + sessionID + QStringLiteral(" path=") + path;
    return std::visit(Overloaded {
                          [&](const MeetingHookOutcome::RanToCompletion& ran) {
                              return head + QStringLiteral("ran ") + who
                                  + QStringLiteral(" exit=%1 duration=%2s stderr=")
                                        .arg(ran.exitCode)
                                        .arg(outcome.durationSeconds, 0, 'f', 1)
                                  + excerpt(outcome.stderrExcerpt);
                          },
                          [&](const MeetingHookOutcome::TimedOut&) {
                              return head + QStringLiteral("timed out ") + who
                                  + QStringLiteral(" timeout=%1s stderr=").arg(timeoutSeconds, 0, 'f', 1)
                                  + excerpt(outcome.stderrExcerpt);
                          },
                          [&](const MeetingHookOutcome::FailedToLaunch& failed) {
                              return head + QStringLiteral("failed to launch ") + who + QStringLiteral(" error=")
                                  + failed.error;
                          },
                      },
        outcome.kind);
}

} // namespace tollvane
