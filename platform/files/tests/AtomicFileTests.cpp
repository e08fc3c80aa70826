#include "platform/files/AtomicFile.h"

#include "testing/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tollvane {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(AtomicFile, ReplacesKeepingTheModeAndWritesThroughALink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("note.md"), link = dir.filePath("link.md");
    put(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(AtomicFile::write(link, "new bytes"));
    EXPECT_EQ(contents(target), "new bytes");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(modeOf(target), mode_t(0640));

    ASSERT_TRUE(AtomicFile::writePrivately(dir.filePath("key"), "secret"));
    EXPECT_EQ(modeOf(dir.filePath("key")), mode_t(0600));
    ASSERT_TRUE(AtomicFile::writePrivately(target, "private now"));
    EXPECT_EQ(modeOf(target), mode_t(0600));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left

    // Not durable: the same whole replace and mode, only without waiting for the disk.
    AtomicFile::Options quick;
    quick.ownerOnly = true;
    quick.durable = false;
    ASSERT_TRUE(AtomicFile::write(target, "quick", quick));
    EXPECT_EQ(contents(target), "quick");
    EXPECT_EQ(modeOf(target), mode_t(0600));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// A write the disk refuses fails with the disk's reason, keeps the old bytes and leaves no temporary file; as does
// a rewrite refused because the file changed while it was being written.
TEST(AtomicFile, AFailedWriteKeepsTheOldBytesAndSaysWhy)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("note.md");
    put(target, "twenty-five bytes of note");

    const int status = test::runWithFileSizeLimit(64, [&] {
        const auto result = AtomicFile::write(target, QByteArray(300, 'x'));
        return result                                                                                 ? 0
            : result.error().typeName == QLatin1String("WriteError") && result.error().error == EFBIG ? 1
                                                                                                      : 2;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(contents(target), "twenty-five bytes of note");

    AtomicFile::Options refuse;
    refuse.unchangedOnDisk = [] { return false; };
    const auto changed = AtomicFile::write(target, "other", refuse);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().typeName, QLatin1String(AtomicFile::changedOnDiskError));
    EXPECT_EQ(contents(target), "twenty-five bytes of note");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const auto noFolder = AtomicFile::write(dir.filePath("missing/x"), "x");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().typeName, QLatin1String("OpenError"));
    EXPECT_EQ(noFolder.error().error, ENOENT);
}

// Bytes made as they are written land whole and in order; a producer that gives up, or a piece the disk refuses,
// keeps the old bytes, leaves no temporary file and stops the producer at the refused piece.
TEST(AtomicFile, AStreamedWriteLandsWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("index.json");
    ASSERT_TRUE(AtomicFile::writeStreamed(
        target, [](const AtomicFile::Sink& sink) { return sink("{\"a\":") && sink("") && sink("[1,2]}"); }));
    EXPECT_EQ(contents(target), "{\"a\":[1,2]}");

    const auto gaveUp
        = AtomicFile::writeStreamed(target, [](const AtomicFile::Sink& sink) { return sink("half of it") && false; });
    ASSERT_FALSE(gaveUp);
    EXPECT_EQ(gaveUp.error().typeName, QLatin1String("WriteError"));
    EXPECT_EQ(contents(target), "{\"a\":[1,2]}");

    const int status = test::runWithFileSizeLimit(64, [&] {
        int piecesAfterRefusal = 0;
        bool refused = false;
        const auto result = AtomicFile::writeStreamed(target, [&](const AtomicFile::Sink& sink) {
            for (int i = 0; i < 10; ++i) {
                if (refused)
                    ++piecesAfterRefusal;
                if (!sink(QByteArray(40, 'x'))) {
                    refused = true;
                    return false;
                }
            }
            return true;
        });
        if (result || piecesAfterRefusal != 0)
            return 2;
        return result.error().typeName == QLatin1String("WriteError") && result.error().error == EFBIG ? 1 : 3;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(contents(target), "{\"a\":[1,2]}");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A resumable write cut short keeps its part beside the old target; a later call keeps the durable length it is
// given, drops what lay beyond it (appended after the last record, before a crash) and lands the whole text. A part
// shorter than the length claimed, or a write the disk refuses, leaves no part and the old target.
TEST(AtomicFile, AResumableWriteKeepsItsCutPartAndContinuesIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("graph.json");
    ASSERT_TRUE(AtomicFile::write(target, "old"));
    std::optional<qint64> durable;
    const auto cut
        = AtomicFile::writeResumable(target, 0, [&](const AtomicFile::Sink& sink, const AtomicFile::Sync& sync) {
              if (!sink("first,") || !(durable = sync()))
                  return false;
              return sink("lost after the record") && false;
          });
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().typeName, QLatin1String(AtomicFile::cutError));
    EXPECT_EQ(durable, 6);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(contents(AtomicFile::partPath(target)), "first,lost after the record");

    QByteArray handed;
    ASSERT_TRUE(
        AtomicFile::writeResumable(target, *durable, [&](const AtomicFile::Sink& sink, const AtomicFile::Sync&) {
            handed = "second";
            return sink(handed);
        }));
    EXPECT_EQ(contents(target), "first,second");
    EXPECT_FALSE(QFile::exists(AtomicFile::partPath(target)));

    ASSERT_FALSE(AtomicFile::writeResumable(
        target, 0, [](const AtomicFile::Sink& sink, const AtomicFile::Sync&) { return sink("abc") && false; }));
    const auto tooShort = AtomicFile::writeResumable(
        target, 4, [](const AtomicFile::Sink& sink, const AtomicFile::Sync&) { return sink("never"); });
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(tooShort.error().typeName, QLatin1String("OpenError"));
    EXPECT_EQ(contents(target), "first,second");
    EXPECT_FALSE(QFile::exists(AtomicFile::partPath(target)));

    const int status = test::runWithFileSizeLimit(64, [&] {
        const auto result = AtomicFile::writeResumable(target, 0,
            [](const AtomicFile::Sink& sink, const AtomicFile::Sync&) { return sink(QByteArray(100, 'x')); });
        return !result && result.error().typeName == QLatin1String("WriteError") ? 1 : 2;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(contents(target), "first,second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
} // namespace tollvane
