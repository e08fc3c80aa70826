#include "foundation/SerialQueue.h"
#include "platform/settings/UserDefaults.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "vault/ingest/IngestLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(IngestLedger, LineFormatAndPathRewrite)
{
    const QUuid id("{ABCDEF01-2345-6789-ABCD-EF0123456789}");
    EXPECT_EQ(IngestLedger::line(id, QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc()), "/v/a\tb\nc.md"),
        QByteArray("abcdef01-2345-6789-abcd-ef0123456789\t2024-05-01T09:30:00Z\t/v/a b c.md\n"));

    const QString text = "id\tt\t/v/a/x.md\n"
                         "  id\tt\t/v/a/y.md  \n"
                         "id\tt\t/v/a2/x.md\n"
                         "id\t/v/a/two.md\n"
                         "id\tt\t/v/a/x.md\textra\n"
                         "\n   \n";
    EXPECT_EQ(IngestLedger::rewritePaths(text, "/v/a/", "/v/b/a/"),
        QString("id\tt\t/v/b/a/x.md\n"
                "id\tt\t/v/b/a/y.md\n"
                "id\tt\t/v/a2/x.md\n"
                "id\t/v/a/two.md\n"
                "id\tt\t/v/a/x.md\textra\n"
                "\n   \n"));
}

TEST(IngestLedger, RewriteAfterAFolderMoveTouchesTheFileOnlyWhenALineChanges)
{
    const QString dir = test::makeTempDir("ledger");
    const QString ledger = dir + "/.ledger";
    const auto write = [&](const QByteArray& bytes) {
        QFile f(ledger);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto read = [&] {
        QFile f(ledger);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_FALSE(IngestLedger::rewriteAfterFolderMove(dir + "/missing", "/v", "a", "b/a"));
    write("id\tt\t/v/other/x.md\n");
    EXPECT_FALSE(IngestLedger::rewriteAfterFolderMove(ledger, "/v", "a", "b/a"));
    write("id\tt\t/v/a/x.md\n\xff\xfe");
    EXPECT_FALSE(IngestLedger::rewriteAfterFolderMove(ledger, "/v", "a", "b/a"));
    EXPECT_EQ(read(), QByteArray("id\tt\t/v/a/x.md\n\xff\xfe"));
    write("id\tt\t/v/a/x.md\n");
    EXPECT_TRUE(IngestLedger::rewriteAfterFolderMove(ledger, "/v/", "a", "b/a"));
    EXPECT_EQ(read(), QByteArray("id\tt\t/v/b/a/x.md\n"));

    // The ledger lives under the ingest root from the preferences, "~" expanded.
    UserDefaults::standard().set(QStringLiteral("ingestRootPath"), QStringLiteral("~/Phone/Ingest"));
    EXPECT_EQ(IngestLedger::ledgerPath(IngestLedger::ingestRoot()), QDir::homePath() + "/Phone/Ingest/.processed/.ledger");
    UserDefaults::standard().remove(QStringLiteral("ingestRootPath"));
    EXPECT_TRUE(IngestLedger::ingestRoot().endsWith("/Documents/Ingest"));
    EXPECT_EQ(IngestLedger::queue().label(), QString("com.omberlyn.tollvane.ingest"));
}
