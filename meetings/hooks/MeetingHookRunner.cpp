#include "meetings/hooks/MeetingHookRunner.h"
#include "services/Notifier.h"

#include <QFileInfo>

#include "meetings/hooks/MeetingHookDecision.h"
#include "meetings/hooks/MeetingHookLog.h"
#include "meetings/hooks/MeetingHookLogLine.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/PrivateFiles.h"
#include "services/Prefs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>
#include <QThreadPool>
#include <csignal>
#include <unistd.h>

namespace tollvane {

namespace {

QThreadPool& runs()
{
    // The log's queue is made first, so it outlives the runs that write to it at exit.
    MeetingHookLog::queue();
    static QThreadPool pool;
    return pool;
}

QString iso(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODate);
}

QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

bool groupAlive(qint64 group)
{
    return ::kill(pid_t(-group), 0) == 0;
}

} // namespace

MeetingHookOutcome MeetingHookRunner::run(const QString& path, const MeetingHookEvent& event, double timeout)
{
    const QString workingDir = AppPaths::applicationSupportDir();
    PrivateFiles::ensureFolder(workingDir);

    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    process.setWorkingDirectory(workingDir);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A group of its own, led by the hook: the time-out reaches everything it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    MeetingHookStderrBuffer stderrBuffer;
    QElapsedTimer clock;
    clock.start();
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return MeetingHookOutcome {MeetingHookOutcome::FailedToLaunch {process.errorString()}, QString(), 0};
    const qint64 group = process.processId();
    // A hook that never reads, or has already gone, leaves these writes unread; that is no failure.
    process.write(event.stdinData());
    process.closeWriteChannel();

    const qint64 deadline = qint64(timeout * 1000);
    bool timedOut = false;
    qint64 killAt = -1;
    const auto signalAtTime = [&] {
        const qint64 now = clock.elapsed();
        if (!timedOut && now >= deadline) {
            timedOut = true;
            ::kill(pid_t(-group), SIGTERM);
            killAt = now + killGraceMs;
        } else if (killAt >= 0 && now >= killAt) {
            ::kill(pid_t(-group), SIGKILL);
            killAt = -1;
        }
    };
    while (process.state() != QProcess::NotRunning) {
        signalAtTime();
        process.waitForFinished(50);
        stderrBuffer.append(process.readAllStandardError());
    }
    const double duration = double(clock.elapsed()) / 1000;
    // The hook has gone; what it started and that ignored the polite signal is killed when the grace runs out.
    while (killAt >= 0 && groupAlive(group)) {
        ::usleep(20000);
        signalAtTime();
    }
    stderrBuffer.append(process.readAllStandardError());

    const MeetingHookOutcome::Kind kind = timedOut
        ? MeetingHookOutcome::Kind(MeetingHookOutcome::TimedOut {})
        : MeetingHookOutcome::Kind(MeetingHookOutcome::RanToCompletion {qint32(process.exitCode())});
    return MeetingHookOutcome {kind, utf8OrEmpty(stderrBuffer.data), duration};
}

std::optional<QString> MeetingHookRunner::failure(const MeetingHookOutcome& outcome)
{
    if (const auto* ran = std::get_if<MeetingHookOutcome::RanToCompletion>(&outcome.kind))
        return ran->exitCode == 0 ? std::nullopt
                                  : std::optional<QString>(QStringLiteral("exited with code %1").arg(ran->exitCode));
    if (const auto* failed = std::get_if<MeetingHookOutcome::FailedToLaunch>(&outcome.kind))
        return QStringLiteral("could not start (%1)").arg(failed->error);
    return QStringLiteral("ran past %1 s and was stopped").arg(timeoutSeconds);
}

void MeetingHookRunner::fireAndForget(const QString& sessionID, const QDateTime& occurredAt, const QString& transcript,
    const std::optional<QString>& notePath, bool structured)
{
    const auto decision
        = MeetingHookDecision::decide(Prefs::meetingHookEnabled(), Prefs::meetingHookPath().value_or(QString()));
    const QString timestamp = iso(QDateTime::currentDateTimeUtc());
    if (const auto* skip = std::get_if<MeetingHookDecision::SkipReason>(&decision)) {
        if (*skip != MeetingHookDecision::SkipReason::disabled)
            MeetingHookLog::append(MeetingHookLogLine::skipped(timestamp, sessionID, *skip));
        return;
    }
    const QString path = std::get<MeetingHookDecision::Run>(decision).path;
    MeetingHookEvent event;
    event.sessionID = sessionID;
    event.occurredAt = iso(occurredAt);
    event.transcript = transcript;
    event.notePath = notePath;
    event.structured = structured;
    runs().start([timestamp, sessionID, path, event] {
        const MeetingHookOutcome outcome = run(path, event, timeoutSeconds);
        MeetingHookLog::append(MeetingHookLogLine::outcome(timestamp, sessionID, path, outcome, timeoutSeconds));
        // A hook that failed is said where the user sees it, not only in its log.
        if (const std::optional<QString> why = failure(outcome))
            Notifier::warn(QStringLiteral("Post-meeting hook failed"),
                QStringLiteral("The meeting's note is saved, but the hook %1 %2. Its output is in meeting-hook.log.")
                    .arg(QFileInfo(path).fileName(), *why));
    });
}

void MeetingHookRunner::waitForRuns()
{
    runs().waitForDone();
}

} // namespace tollvane
