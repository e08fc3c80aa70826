#include "meetings/recorder/MeetingAttributionDigest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

MeetingAttributionDigest digest(int n)
{
    MeetingAttributionDigest d;
    d.sessionID = QStringLiteral("session-%1").arg(n);
    d.startedAtISO = QStringLiteral("2026-12-19T14:32:05Z");
    d.finalizedAtISO = QStringLiteral("2026-12-19T14:40:00Z");
    d.outcome = QStringLiteral("success");
    d.segments = {{QStringLiteral("mic"), 0.5, 2.0, 12}, {QStringLiteral("system"), 2.0, 4.5, 30}};
    return d;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(MeetingAttributionDigest, RoundTripsEveryFieldAndLeavesAbsentOnesOut)
{
    MeetingAttributionDigest full = digest(1);
    full.echoSuppressionDropped = 2;
    full.echoSuppressionTotal = 9;
    full.inputDeviceAtStart = AudioDeviceIdentity {4, QStringLiteral("Room")};
    full.inputDeviceAtStop = AudioDeviceIdentity {7, QStringLiteral("Headset")};
    full.inputDeviceChanges = {{3.5, {4, QStringLiteral("Room")}, {7, QStringLiteral("Headset")}}};
    full.outputRouteAtStart = MeetingOutputRoute::classify(QStringLiteral("Built-in Speakers"), true);
    full.outputRouteAtStop = MeetingOutputRoute::classify(QStringLiteral("USB Headset"), false);
    full.chunkBoundaries = {{0, 0, 12, QStringLiteral("speechPause")}};
    full.energyVerdicts = {{1, 2, QStringLiteral("keep"), 0.25f, 0.5f, 1.0f, 4}};
    full.echoPairs = {MeetingEchoPairDigest::make(3, QStringLiteral("Hello there."), QStringLiteral("hello there"), 0.98765)};
    EXPECT_EQ(MeetingAttributionDigest::fromJson(full.toJson()), full);
    const QJsonObject o = QJsonDocument::fromJson(full.toJson()).object();
    EXPECT_TRUE(o.value(QStringLiteral("inputDeviceChanges")).toArray().at(0).toObject().contains(QStringLiteral("new")));

    const QJsonObject bare = QJsonDocument::fromJson(digest(2).toJson()).object();
    for (const char* key : {"inputDeviceAtStart", "inputDeviceAtStop", "outputRouteAtStart", "outputRouteAtStop"})
        EXPECT_FALSE(bare.contains(QLatin1String(key))) << key;
    // Both echo numbers are written even without a summary: a reader needs them.
    EXPECT_EQ(bare.value(QStringLiteral("echoSuppressionTotal")).toInt(-1), 0);
}

TEST(MeetingAttributionDigest, ReadsOlderLinesAndRefusesIncompleteOnes)
{
    QJsonObject o = QJsonDocument::fromJson(digest(1).toJson()).object();
    for (const char* key : {"chunkBoundaries", "energyVerdicts", "echoPairs"})
        o.remove(QLatin1String(key));
    o.insert(QStringLiteral("inputDeviceAtStart"), QJsonValue::Null);
    const auto older = MeetingAttributionDigest::fromJson(QJsonDocument(o).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->chunkBoundaries.isEmpty());
    EXPECT_FALSE(older->inputDeviceAtStart);
    for (const char* key : {"segments", "sessionID", "echoSuppressionDropped", "inputDeviceChanges"}) {
        QJsonObject missing = QJsonDocument::fromJson(digest(1).toJson()).object();
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(MeetingAttributionDigest::fromJson(QJsonDocument(missing).toJson())) << key;
    }
    EXPECT_FALSE(MeetingAttributionDigest::fromJson("{\"sessionID\":"));
}

TEST(MeetingAttributionDigestLog, KeepsTheNewestThirtyAndDropsOnlyBadLines)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("nested/support"));
    const MeetingAttributionDigestLog log(dir);
    for (int i = 1; i <= 31; ++i)
        log.append(digest(i));
    QList<MeetingAttributionDigest> all = log.allDigests();
    ASSERT_EQ(all.size(), 30);
    EXPECT_EQ(all.first().sessionID, QStringLiteral("session-2"));
    EXPECT_EQ(all.last().sessionID, QStringLiteral("session-31"));
    const QString path = QDir(dir).filePath(QString::fromLatin1(MeetingAttributionDigestLog::fileName));
    EXPECT_TRUE(fileBytes(path).endsWith('\n'));

    // A line with a byte that is not UTF-8, and one that is no digest: only they go at the next append.
    writeBytes(path, digest(1).toJson() + "\n{\"sessionID\":\"x\xff\"}\nnot json\n" + digest(2).toJson() + "\n");
    log.append(digest(3));
    all = log.allDigests();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].sessionID, QStringLiteral("session-1"));
    EXPECT_EQ(all[1].sessionID, QStringLiteral("session-2"));
    EXPECT_EQ(all[2].sessionID, QStringLiteral("session-3"));
}

TEST(MeetingEchoPairDigest, HashesTheNormalizedTextAndRoundsTheSimilarity)
{
    const QString a = MeetingEchoPairDigest::hash(QStringLiteral("Hello, there!"));
    EXPECT_EQ(a.size(), 16);
    EXPECT_EQ(a, MeetingEchoPairDigest::hash(QStringLiteral("hello there")));
    EXPECT_NE(a, MeetingEchoPairDigest::hash(QStringLiteral("hello where")));
    for (const QChar c : a)
        EXPECT_TRUE(c.isDigit() || (c >= u'a' && c <= u'f'));
    const auto pair = MeetingEchoPairDigest::make(2, QStringLiteral("héllo"), QStringLiteral("hello there"), 0.123456);
    EXPECT_EQ(pair.micLength, 5);
    EXPECT_EQ(pair.sysLength, 11);
    EXPECT_DOUBLE_EQ(pair.similarity, 0.1235);
}

} // namespace
} // namespace tollvane
