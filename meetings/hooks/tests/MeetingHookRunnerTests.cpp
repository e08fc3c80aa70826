#include "meetings/hooks/MeetingHookLog.h"
#include "meetings/hooks/MeetingHookRunner.h"
#include "platform/notify/MemoryDesktopNotifications.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <csignal>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small shell script of the test's own, executable.
QString script(const QString& name, const QByteArray& body)
{
    static const QString dir = test::makeTempDir(QStringLiteral("hooks"));
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

MeetingHookEvent sampleEvent(qsizetype transcriptBytes = 40)
{
    MeetingHookEvent event;
    event.sessionID = QStringLiteral("S-7");
    event.occurredAt = QStringLiteral("2026-03-10T09:00:00Z");
    event.transcript = QString(transcriptBytes, QLatin1Char('w'));
    event.notePath = QStringLiteral("/vault/meetings/Sync.md");
    return event;
}

std::optional<qint32> exitCode(const MeetingHookOutcome& outcome)
{
    if (const auto* ran = std::get_if<MeetingHookOutcome::RanToCompletion>(&outcome.kind))
        return ran->exitCode;
    return std::nullopt;
}

bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

} // namespace

TEST(MeetingHookRunner, HandsTheHookTheEventOnStandardInputWithNoArgumentsInTheSupportFolder)
{
    const QString hook = script(QStringLiteral("exit3.sh"), "cat > got.json; echo \"$#\" > argc; exit 3");
    const MeetingHookOutcome outcome = MeetingHookRunner::run(hook, sampleEvent(), 10);
    EXPECT_EQ(exitCode(outcome), 3);
    EXPECT_EQ(outcome.stderrExcerpt, QString());
    EXPECT_GT(outcome.durationSeconds, 0);
    const QString support = AppPaths::applicationSupportDir();
    EXPECT_EQ(readAll(support + QStringLiteral("/got.json")), sampleEvent().stdinData());
    EXPECT_EQ(readAll(support + QStringLiteral("/argc")), QByteArray("0\n"));
}

TEST(MeetingHookRunner, KeepsTheFirstBytesOfStandardErrorAndDrainsTheRest)
{
    const auto twoLines = MeetingHookRunner::run(
        script(QStringLiteral("two.sh"), "echo first >&2; echo second >&2; echo ignored"), sampleEvent(), 10);
    EXPECT_EQ(twoLines.stderrExcerpt, QStringLiteral("first\nsecond\n"));
    // A flood far past the pipe's buffer: the hook must not block on a full pipe, and only 4096 bytes stay.
    const auto flood = MeetingHookRunner::run(
        script(QStringLiteral("flood.sh"), "head -c 2000000 /dev/zero | tr '\\000' x >&2; exit 0"), sampleEvent(), 10);
    EXPECT_EQ(exitCode(flood), 0);
    EXPECT_EQ(flood.stderrExcerpt, QString(MeetingHookStderrBuffer::cap, QLatin1Char('x')));
}

TEST(MeetingHookRunner, AHookThatNeverReadsItsInputStillHasItsOutcome)
{
    // Four megabytes of transcript into a hook that exits without reading: the write fails, the run does not.
    const auto outcome
        = MeetingHookRunner::run(script(QStringLiteral("deaf.sh"), "sleep 0.2; exit 0"), sampleEvent(4 << 20), 10);
    EXPECT_EQ(exitCode(outcome), 0);
}

TEST(MeetingHookRunner, ASleepingHookIsStoppedAtItsTimeOutAndOneIgnoringTheSignalIsKilledASecondLater)
{
    QElapsedTimer clock;
    clock.start();
    const auto sleeping = MeetingHookRunner::run(script(QStringLiteral("sleep.sh"), "sleep 60"), sampleEvent(), 0.3);
    EXPECT_TRUE(std::holds_alternative<MeetingHookOutcome::TimedOut>(sleeping.kind));
    EXPECT_LT(clock.elapsed(), 5000);

    clock.restart();
    const auto stubborn = MeetingHookRunner::run(
        script(QStringLiteral("stubborn.sh"), "trap '' TERM; echo waiting >&2; while :; do sleep 0.05; done"),
        sampleEvent(), 0.3);
    EXPECT_TRUE(std::holds_alternative<MeetingHookOutcome::TimedOut>(stubborn.kind));
    EXPECT_GE(clock.elapsed(), 300 + MeetingHookRunner::killGraceMs);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(stubborn.stderrExcerpt, QStringLiteral("waiting\n"));
}

TEST(MeetingHookRunner, ATimeOutStopsTheHooksChildrenToo)
{
    // The child keeps the hook's standard error open and ignores the polite signal, as a stuck uploader would.
    const QString pidFile = test::makeTempDir(QStringLiteral("hook-child")) + QStringLiteral("/child.pid");
    const QString hook = script(QStringLiteral("parent.sh"),
        "sh -c \"trap '' TERM; while :; do sleep 0.05; done\" >&2 &\necho $! > '" + pidFile.toUtf8() + "'\nsleep 60");
    const auto outcome = MeetingHookRunner::run(hook, sampleEvent(), 0.5);
    EXPECT_TRUE(std::holds_alternative<MeetingHookOutcome::TimedOut>(outcome.kind));
    const pid_t child = pid_t(readAll(pidFile).trimmed().toLongLong());
    ASSERT_GT(child, 0);
    // Reaped by init once killed; a moment may pass before the kernel lets it go.
    EXPECT_TRUE(test::waitFor([&] { return !alive(child); }, 3000)) << "child " << child << " still runs";
    if (alive(child))
        ::kill(child, SIGKILL);
}

TEST(MeetingHookRunner, AFileThatCannotBeExecutedFailsToLaunch)
{
    const QString dir = test::makeTempDir(QStringLiteral("hook-bad"));
    const QString path = dir + QStringLiteral("/garbage");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x7f\x45\x4c\x46 not really a program", 26));
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    const auto outcome = MeetingHookRunner::run(path, sampleEvent(), 10);
    ASSERT_TRUE(std::holds_alternative<MeetingHookOutcome::FailedToLaunch>(outcome.kind));
    EXPECT_FALSE(std::get<MeetingHookOutcome::FailedToLaunch>(outcome.kind).error.isEmpty());
    EXPECT_EQ(outcome.durationSeconds, 0);
}

TEST(MeetingHookRunner, FireAndForgetLogsTheRunOrTheSkipAndNothingWhenDisabled)
{
    const QString enabledKey = QString::fromLatin1(PrefsKey::meetingHookEnabled);
    const QString pathKey = QString::fromLatin1(PrefsKey::meetingHookPath);
    QFile::remove(MeetingHookLog::url());

    const QString hook = script(QStringLiteral("save.sh"), "cat > saved.json");
    Prefs::d().set(pathKey, hook);
    MeetingHookRunner::fireAndForget(
        QStringLiteral("S-off"), QDateTime::currentDateTimeUtc(), QStringLiteral("x"), std::nullopt, false);
    MeetingHookRunner::waitForRuns();
    EXPECT_FALSE(QFile::exists(MeetingHookLog::url())) << "a disabled hook is silent";

    Prefs::d().set(enabledKey, true);
    const QDateTime savedAt(QDate(2026, 3, 10), QTime(9, 0, 0, 250), QTimeZone::utc());
    MeetingHookRunner::fireAndForget(
        QStringLiteral("S-on"), savedAt, QStringLiteral("Me: hello"), QStringLiteral("/vault/meetings/Sync.md"), true);
    Prefs::d().set(pathKey, QStringLiteral("relative/save.sh"));
    MeetingHookRunner::fireAndForget(QStringLiteral("S-rel"), savedAt, QStringLiteral("x"), std::nullopt, false);
    MeetingHookRunner::waitForRuns();

    // The run logs when it ends, before or after the skip that followed it.
    QStringList lines = QString::fromUtf8(readAll(MeetingHookLog::url())).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.takeLast(), QString());
    if (lines[0].contains(QStringLiteral("meeting-hook: ran")))
        lines.swapItemsAt(0, 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" meeting-hook: skipped session=S-rel reason=path_not_absolute")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" meeting-hook: ran session=S-on path=") + hook + " exit=0 duration="))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("s stderr=(none)")));
    const auto saved = MeetingHookEvent::fromJson(readAll(AppPaths::applicationSupportDir() + "/saved.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->occurredAt, QStringLiteral("2026-03-10T09:00:00Z"));
    EXPECT_EQ(saved->notePath, QStringLiteral("/vault/meetings/Sync.md"));
    EXPECT_TRUE(saved->structured);
    Prefs::d().remove(enabledKey);
    Prefs::d().remove(pathKey);
}

// A hook that fails is said on the desktop as well as in its log; one that succeeds says nothing.
TEST(MeetingHookRunner, AFailingOrHangingHookIsSaidOnTheDesktop)
{
    auto memory = std::make_shared<MemoryDesktopNotifications>();
    DesktopNotifications::setShared(memory);
    const QString enabledKey = QString::fromLatin1(PrefsKey::meetingHookEnabled);
    const QString pathKey = QString::fromLatin1(PrefsKey::meetingHookPath);
    Prefs::d().set(enabledKey, true);
    struct Case {
        const char* body;
        const char* said; // none: nothing is said
    };
    const Case cases[] = {{"exit 0", nullptr}, {"exit 3", "exited with code 3"}};
    for (const Case& c : cases) {
        Prefs::d().set(pathKey, script(QStringLiteral("hook.sh"), c.body));
        const qsizetype before = memory->posted().size();
        MeetingHookRunner::fireAndForget(QStringLiteral("S-notice"), QDateTime::currentDateTimeUtc(),
            QStringLiteral("Me: hi"), QStringLiteral("/vault/meetings/Sync.md"), false);
        MeetingHookRunner::waitForRuns();
        ASSERT_EQ(memory->posted().size(), before + (c.said ? 1 : 0)) << c.body;
        if (c.said) {
            EXPECT_EQ(memory->posted().last().title, QStringLiteral("Post-meeting hook failed"));
            EXPECT_TRUE(memory->posted().last().body.contains(QLatin1String(c.said)))
                << memory->posted().last().body.toStdString();
        }
    }
    const MeetingHookOutcome hung {MeetingHookOutcome::TimedOut {}, QString(), 10};
    EXPECT_EQ(MeetingHookRunner::failure(hung), QStringLiteral("ran past 10 s and was stopped"));
    Prefs::d().remove(enabledKey);
    Prefs::d().remove(pathKey);
    DesktopNotifications::setShared(nullptr);
}

TEST(MeetingHookLog, CutsALogPastFiveMebibytesToItsLastMebibyteBeforeAppending)
{
    QDir().mkpath(AppPaths::applicationSupportDir());
    {
        QFile f(MeetingHookLog::url());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(MeetingHookLog::capBytes + 1, 'o'));
    }
    MeetingHookLog::append(QStringLiteral("newest"));
    const QByteArray log = readAll(MeetingHookLog::url());
    EXPECT_EQ(log.size(), MeetingHookLog::keepBytes + 7);
    EXPECT_TRUE(log.endsWith("ooo\nnewest\n") || log.endsWith("ooonewest\n"));
    QFile::remove(MeetingHookLog::url());
}
