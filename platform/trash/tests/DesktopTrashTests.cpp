#include "platform/trash/DesktopTrash.h"

#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString makeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(FreedesktopTrash, MovesTheFileIntoTheHomeTrashWithItsRecord)
{
    const QString trash = FreedesktopTrash::homeTrash();
    ASSERT_TRUE(trash.startsWith(test::testHome())); // the test home, never the user's
    const QString dir = test::makeTempDir("trash-src");
    const QString file = makeFile(dir + "/Old idea 100%.md", "bye");
    const auto outcome = DesktopTrash::standard().moveToTrash(file);
    ASSERT_TRUE(outcome.isOk());
    EXPECT_EQ(outcome.value(), trash + "/files/Old idea 100%.md");
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(contents(outcome.value()), "bye");
    const QString record = QString::fromUtf8(contents(trash + "/info/Old idea 100%.md.trashinfo"));
    EXPECT_TRUE(record.startsWith(
        "[Trash Info]\nPath=" + QString::fromLatin1(QUrl::toPercentEncoding(file, "/")) + "\nDeletionDate="))
        << qPrintable(record);
    EXPECT_TRUE(record.contains("Old%20idea%20100%25.md"));
    EXPECT_EQ(QFileInfo(trash).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}

TEST(FreedesktopTrash, SameNamesGetTheirOwnItemsAndFoldersGoWhole)
{
    const QString dir = test::makeTempDir("trash-same");
    const auto first = DesktopTrash::standard().moveToTrash(makeFile(dir + "/same.md", "one"));
    const auto second = DesktopTrash::standard().moveToTrash(makeFile(dir + "/same.md", "two"));
    ASSERT_TRUE(first.isOk() && second.isOk());
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(contents(first.value()), "one");
    EXPECT_EQ(contents(second.value()), "two");
    EXPECT_TRUE(QFileInfo::exists(
        FreedesktopTrash::homeTrash() + "/info/" + QFileInfo(second.value()).fileName() + ".trashinfo"));

    makeFile(dir + "/folder/inner.md", "inner");
    const auto folder = DesktopTrash::standard().moveToTrash(dir + "/folder");
    ASSERT_TRUE(folder.isOk());
    EXPECT_EQ(contents(folder.value() + "/inner.md"), "inner");
}

TEST(FreedesktopTrash, AMissingFileFailsAndTouchesNothing)
{
    const auto outcome = DesktopTrash::standard().moveToTrash(test::makeTempDir("trash-none") + "/nothing.md");
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error().typeName, "NotFound");
}

TEST(FreedesktopTrash, RecordsUseTheRecordPathAndLocalTime)
{
    const QDateTime at = QDateTime(QDate(2004, 8, 31), QTime(22, 32, 8), Qt::LocalTime);
    EXPECT_EQ(FreedesktopTrash::infoText("/home/u/a b.md", at),
        "[Trash Info]\nPath=/home/u/a%20b.md\nDeletionDate=2004-08-31T22:32:08\n");
}
