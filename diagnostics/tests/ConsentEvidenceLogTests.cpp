#include "diagnostics/ConsentEvidenceLog.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

TEST(ConsentEvidenceRecord, GoldenLinesAndRawValues)
{
    const auto cancelled = ConsentEvidenceRecord::make(QStringLiteral("S-1"), ConsentSurface::menu, false,
        QDateTime(QDate(2025, 3, 4), QTime(17, 5, 9, 450), QTimeZone(3600)));
    EXPECT_EQ(cancelled.toJson(),
        QByteArray(R"({"timestamp":"2025-03-04T16:05:09Z","sessionID":"S-1","noticeVersion":"1","surface":"menu",)"
                   R"("outcome":"cancelled"})"));
    const auto companion
        = ConsentEvidenceRecord::make(QStringLiteral("S-2"), ConsentSurface::companionNewMeeting, true);
    EXPECT_TRUE(companion.toJson().contains(R"("surface":"companionNewMeeting","outcome":"proceeded")"));
    EXPECT_EQ(ConsentEvidenceRecord::fromJson(companion.toJson()), companion);

    const std::pair<ConsentSurface, const char*> surfaces[]
        = {{ConsentSurface::hotkey, "hotkey"}, {ConsentSurface::huddle, "huddle"}, {ConsentSurface::menu, "menu"},
            {ConsentSurface::huddleAutoSplit, "huddleAutoSplit"},
            {ConsentSurface::companionNewMeeting, "companionNewMeeting"}};
    for (const auto& [surface, raw] : surfaces) {
        EXPECT_EQ(toRaw(surface), QString::fromLatin1(raw));
        EXPECT_EQ(consentSurfaceFromRaw(QString::fromLatin1(raw)), surface);
    }
    EXPECT_EQ(consentSurfaceFromRaw(QStringLiteral("Menu")), std::nullopt);
    QByteArray unknown = cancelled.toJson();
    unknown.replace("\"menu\"", "\"dock\"");
    EXPECT_FALSE(ConsentEvidenceRecord::fromJson(unknown));
}

TEST(ConsentEvidenceLog, FirstAppendCreatesTheFolderAndReturnsTrue)
{
    EXPECT_EQ(
        ConsentEvidenceLog().path(), AppPaths::applicationSupportDir() + QStringLiteral("/consent-evidence.jsonl"));
    EXPECT_EQ(ConsentEvidenceLog::mutationQueue().label(), QStringLiteral("com.omberlyn.tollvane.consentEvidenceLog"));
    const QString dir = test::makeTempDir() + QStringLiteral("/a/b");
    ConsentEvidenceLog log(dir);
    const auto r = ConsentEvidenceRecord::make(QStringLiteral("S"), ConsentSurface::hotkey, true);
    EXPECT_TRUE(log.append(r));
    EXPECT_EQ(test::readAll(log.path()), r.toJson() + '\n');
}

TEST(ConsentEvidenceLog, KeepsTheNewest1000)
{
    ConsentEvidenceLog log(test::makeTempDir());
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.append(ConsentEvidenceRecord::make(QString::number(i), ConsentSurface::huddle, true).toJson())
            .append('\n');
    test::writeAll(log.path(), bytes);
    EXPECT_TRUE(log.append(ConsentEvidenceRecord::make(QStringLiteral("new"), ConsentSurface::menu, false)));
    const QList<QByteArray> lines = test::linesOf(log.path());
    ASSERT_EQ(lines.size(), 1000);
    EXPECT_EQ(ConsentEvidenceRecord::fromJson(lines.first())->sessionID, QStringLiteral("1"));
    EXPECT_EQ(ConsentEvidenceRecord::fromJson(lines.last())->sessionID, QStringLiteral("new"));
}

TEST(ConsentEvidenceLog, UnwritableFolderReturnsFalseAndKeepsTheOldFile)
{
    const QString dir = test::makeTempDir();
    ConsentEvidenceLog log(dir);
    const auto first = ConsentEvidenceRecord::make(QStringLiteral("first"), ConsentSurface::menu, true);
    ASSERT_TRUE(log.append(first));

    // a file where the folder should be
    const QString blocked = test::makeTempDir() + QStringLiteral("/file");
    test::writeAll(blocked, "x");
    EXPECT_FALSE(ConsentEvidenceLog(blocked).append(first));
    EXPECT_EQ(test::readAll(blocked), QByteArray("x"));

    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFileInfo(dir).isWritable()) {
        // Root's rights ignore the folder's permissions: the test runs again as an ordinary user.
        if (!test::runningAsRoot())
            GTEST_SKIP() << "the folder stays writable for this user";
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("ConsentEvidenceLog.UnwritableFolderReturnsFalseAndKeepsTheOldFile"), {}, true);
        if (!run.notRun.isEmpty())
            GTEST_SKIP() << qPrintable(run.notRun);
        test::expectChildPassed(run, 1);
        return;
    }
    EXPECT_FALSE(log.append(ConsentEvidenceRecord::make(QStringLiteral("second"), ConsentSurface::menu, true)));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(test::readAll(log.path()), first.toJson() + '\n');
}

TEST(ConsentEvidenceLog, ConcurrentAppendsLoseNothing)
{
    ConsentEvidenceLog log(test::makeTempDir());
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i)
                log.append(
                    ConsentEvidenceRecord::make(QStringLiteral("%1-%2").arg(w).arg(i), ConsentSurface::hotkey, true));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(test::linesOf(log.path()).size(), 100);
}
