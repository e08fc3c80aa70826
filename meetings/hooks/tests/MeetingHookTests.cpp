#include "meetings/hooks/MeetingHookDecision.h"
#include "meetings/hooks/MeetingHookEvent.h"
#include "meetings/hooks/MeetingHookLogLine.h"
#include "meetings/hooks/MeetingHookOutcome.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingHookDecision, RunsOnlyAnEnabledAbsolutePathToAnExecutableFile)
{
    using R = MeetingHookDecision::SkipReason;
    const QString dir = test::makeTempDir(QStringLiteral("hook-paths"));
    const QString script = dir + QStringLiteral("/hook.sh");
    const QString plain = dir + QStringLiteral("/notes.txt");
    for (const QString& path : {script, plain}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Row {
        bool enabled;
        QString path;
        MeetingHookDecision::Outcome expected;
    };
    const Row rows[] = {
        {false, script, R::disabled},
        {true, QString(), R::pathNotAbsolute},
        {true, QStringLiteral("hooks/hook.sh"), R::pathNotAbsolute},
        {true, dir, R::pathNotExecutableFile},
        {true, dir + QStringLiteral("/missing"), R::pathNotExecutableFile},
        {true, QStringLiteral("  ") + script + QStringLiteral("\n"), MeetingHookDecision::Run {script}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MeetingHookDecision::decide(row.enabled, row.path), row.expected) << row.path.toStdString();
    EXPECT_EQ(MeetingHookDecision::decide(true, plain), MeetingHookDecision::Outcome(R::pathNotExecutableFile));
    EXPECT_EQ(MeetingHookDecision::logText(R::pathNotExecutableFile), QStringLiteral("path_not_executable_file"));
}

TEST(MeetingHookEvent, WritesSortedKeysAndEscapesTheSlash)
{
    MeetingHookEvent event;
    event.sessionID = QStringLiteral("S-1");
    event.occurredAt = QStringLiteral("2026-03-10T09:00:00Z");
    event.transcript = QStringLiteral("Me: \"hi\"\\ 50/50\nThem: tab\there \u00e9\u0001");
    event.notePath = QStringLiteral("/vault/meetings/Sync.md");
    event.structured = true;
    EXPECT_EQ(event.stdinData(),
        QByteArray("{\"event\":\"meeting.completed\",\"notePath\":\"\\/vault\\/meetings\\/Sync.md\",\"occurredAt\":"
                   "\"2026-03-10T09:00:00Z\",\"schemaVersion\":1,\"sessionID\":\"S-1\",\"structured\":true,"
                   "\"transcript\":\"Me: \\\"hi\\\"\\\\ 50\\/50\\nThem: tab\\there \xc3\xa9\\u0001\"}"));
    EXPECT_EQ(MeetingHookEvent::fromJson(event.stdinData()), event);

    event.notePath.reset();
    event.structured = false;
    const QByteArray noteless = event.stdinData();
    EXPECT_FALSE(noteless.contains("notePath"));
    EXPECT_EQ(QJsonDocument::fromJson(noteless).object().size(), 6);
    EXPECT_EQ(MeetingHookEvent::fromJson(noteless), event);
}

TEST(MeetingHookStderrBuffer, KeepsOnlyTheFirst4096Bytes)
{
    MeetingHookStderrBuffer buffer;
    buffer.append(QByteArray(4000, 'a'));
    buffer.append(QByteArray());
    buffer.append(QByteArray(200, 'b'));
    buffer.append(QByteArray(10, 'c'));
    EXPECT_EQ(buffer.data, QByteArray(4000, 'a') + QByteArray(96, 'b'));
}

TEST(MeetingHookLogLine, WritesEachOutcomeOnOneLine)
{
    const QString ts = QStringLiteral("2026-03-10T09:00:00Z");
    using O = MeetingHookOutcome;
    struct Row {
        O outcome;
        const char* expected;
    };
    const Row rows[] = {
        {O {O::RanToCompletion {3}, QString(), 0.04},
            "2026-03-10T09:00:00Z meeting-hook: ran session=S-1 path=/h.sh exit=3 duration=0.0s stderr=(none)"},
        {O {O::RanToCompletion {0}, QStringLiteral("one\ntwo\n"), 1.26},
            "2026-03-10T09:00:00Z meeting-hook: ran session=S-1 path=/h.sh exit=0 duration=1.3s stderr=one\\ntwo\\n"},
        {O {O::TimedOut {}, QStringLiteral("slow"), 11.0},
            "2026-03-10T09:00:00Z meeting-hook: timed out session=S-1 path=/h.sh timeout=10.0s stderr=slow"},
        {O {O::FailedToLaunch {QStringLiteral("Exec format error")}, QString(), 0},
            "2026-03-10T09:00:00Z meeting-hook: failed to launch session=S-1 path=/h.sh error=Exec format error"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MeetingHookLogLine::outcome(ts, QStringLiteral("S-1"), QStringLiteral("/h.sh"), row.outcome, 10),
            QString::fromUtf8(row.expected));
    EXPECT_EQ(MeetingHookLogLine::skipped(ts, QStringLiteral("S-2"), MeetingHookDecision::SkipReason::pathNotAbsolute),
        QStringLiteral("2026-03-10T09:00:00Z meeting-hook: skipped session=S-2 reason=path_not_absolute"));
}
