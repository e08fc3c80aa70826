#include "packages/KlavonKit/KlavonContainer/KlavonArchive.h"
#include "packages/KlavonKit/KlavonContainer/TarContainerReader.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace klavon;
namespace fx = klavon::fixtures;

namespace {

QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A container-like payload of some size, not all one byte value.
QByteArray payload(int size, int seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint32_t state = std::uint32_t(seed) * 2654435761u;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = char(state >> 24);
    }
    return bytes;
}

class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = tollvane::test::makeTempDir(QStringLiteral("archive"));
        m_target = QDir(m_dir).filePath("models/klavon");
    }
    QString archiveOf(const QByteArray& tar, const QString& name = QStringLiteral("model.tar.zst"))
    {
        const QString path = QDir(m_dir).filePath(name);
        EXPECT_TRUE(fx::writeFile(path, fx::zstdCompress(tar)));
        return path;
    }
    QString finalPath() const { return QDir(m_target).filePath("model.zorvite"); }
    QString partialPath() const { return QDir(m_target).filePath("model.zorvite.partial"); }
    QString archiveError(const QString& archive, const std::optional<QString>& digest = std::nullopt)
    {
        const auto result = KlavonArchive::extractContainer(archive, m_target, digest);
        if (result)
            return QStringLiteral("(extracted)");
        const auto* e = result.error().as<KlavonError>();
        const auto* a = e ? e->as<KlavonError::Archive>() : nullptr;
        return a ? a->message : result.error().description();
    }

    QString m_dir;
    QString m_target;
};

} // namespace

TEST_F(Extraction, TarFixtureHeadersFollowTheLayout)
{
    const QByteArray block = fx::TarBuilder::headerBlock("model.zorvite", '0', 1000, {}, true, 0);
    ASSERT_EQ(block.size(), 512);
    EXPECT_EQ(block.mid(124, 12), QByteArray("00000001750") + '\0');
    EXPECT_EQ(block.mid(257, 6), QByteArray("ustar") + '\0');
    int sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? 32 : std::uint8_t(block[i]);
    EXPECT_EQ(block.mid(148, 8), QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    EXPECT_EQ(fx::TarBuilder::paxRecord("path", "a/b"), QByteArray("12 path=a/b\n"));
    EXPECT_EQ(fx::TarBuilder::paxRecord("path", QByteArray(95, 'x')).left(4), QByteArray("105 "));
}

TEST_F(Extraction, ExtractsTheContainerFromAFolderInsideTheArchive)
{
    const QByteArray container = payload(5000);
    const QString archive = archiveOf(fx::TarBuilder()
                                          .entry("release/", '5', {})
                                          .file("release/README", "hello")
                                          .file("release/v2/model.zorvite", container)
                                          .end()
                                          .bytes());
    const auto result = KlavonArchive::extractContainer(archive, m_target, sha(container).toUpper());
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result.value(), finalPath());
    EXPECT_EQ(readAll(finalPath()), container);
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_target).filePath("README")));
}

TEST_F(Extraction, HonoursLongNamesAndPaxPathsButNotGlobalOnes)
{
    const QByteArray container = payload(1300, 2);
    const QByteArray longPath = QByteArray(120, 'd') + "/model.zorvite";
    EXPECT_EQ(readAll(KlavonArchive::extractContainer(
                  archiveOf(fx::TarBuilder().longName(longPath).file("short-name", container).end().bytes()), m_target,
                  std::nullopt)
                          .value()),
        container);

    const QString paxTarget = m_target + "-pax";
    const auto pax = KlavonArchive::extractContainer(
        archiveOf(
            fx::TarBuilder().paxPath(QByteArray(150, 'p') + "/model.zorvite").file("other", container).end().bytes()),
        paxTarget, sha(container));
    ASSERT_TRUE(pax) << pax.error().description().toStdString();
    EXPECT_EQ(readAll(pax.value()), container);

    // A global header's path names no entry; a PAX name is used once, by the next entry only.
    EXPECT_EQ(
        archiveError(archiveOf(fx::TarBuilder().paxPath("model.zorvite", 'g').file("other", container).end().bytes())),
        QStringLiteral("archive has no model.zorvite"));
    const auto once = KlavonArchive::extractContainer(archiveOf(fx::TarBuilder()
                                                                    .paxPath("renamed")
                                                                    .file("model.zorvite", "x")
                                                                    .file("model.zorvite", container)
                                                                    .end()
                                                                    .bytes()),
        m_target + "-once", sha(container));
    ASSERT_TRUE(once) << once.error().description().toStdString();
    // The ustar prefix joins the name.
    const auto prefixed = KlavonArchive::extractContainer(
        archiveOf(fx::TarBuilder().entry("model.zorvite", '0', container, "some/prefix").end().bytes()),
        m_target + "-p", sha(container));
    EXPECT_TRUE(prefixed);
}

TEST_F(Extraction, TakesTheFirstRegularContainerEntryOnly)
{
    const QByteArray first = payload(700, 3), second = payload(900, 4);
    EXPECT_EQ(archiveError(archiveOf(fx::TarBuilder().entry("model.zorvite", '2', {}).end().bytes())),
        QStringLiteral("archive has no model.zorvite"));
    const auto result = KlavonArchive::extractContainer(archiveOf(fx::TarBuilder()
                                                                      .entry("model.zorvite", '5', {})
                                                                      .file("a/model.zorvite", first)
                                                                      .file("model.zorvite", second)
                                                                      .end()
                                                                      .bytes()),
        m_target, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(readAll(result.value()), first);
    // An entry typed NUL is a regular file too; a closing zero block ends the archive, whatever follows.
    const auto nulTyped = KlavonArchive::extractContainer(
        archiveOf(fx::TarBuilder().entry("model.zorvite", '\0', second).end().raw("garbage").bytes()), m_target + "-n",
        sha(second));
    EXPECT_TRUE(nulTyped) << nulTyped.error().description().toStdString();
}

TEST_F(Extraction, ReadsSizeFieldsOfEveryForm)
{
    // A size field of all NULs reads as 0: an empty container.
    QByteArray block = fx::TarBuilder::headerBlock("model.zorvite", '0', 0, {}, true, 0);
    std::fill(block.begin() + 124, block.begin() + 136, '\0');
    std::int64_t sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? 32 : std::uint8_t(block[i]);
    block.replace(148, 8, QByteArray::number(qlonglong(sum), 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    const auto empty = KlavonArchive::extractContainer(archiveOf(block + QByteArray(1024, 0)), m_target, sha({}));
    ASSERT_TRUE(empty) << empty.error().description().toStdString();
    EXPECT_EQ(QFileInfo(empty.value()).size(), 0);

    // Base-256: top bit set, then the value big-endian.
    const QByteArray container = payload(600, 5);
    block = fx::TarBuilder::headerBlock("model.zorvite", '0', 0, {}, true, 0);
    QByteArray size(12, 0);
    size[0] = char(0x80);
    size[10] = char(600 >> 8);
    size[11] = char(600 & 0xff);
    block.replace(124, 12, size);
    sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? 32 : std::uint8_t(block[i]);
    block.replace(148, 8, QByteArray::number(qlonglong(sum), 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    const QByteArray tar = block + container + QByteArray(512 - 600 % 512, 0) + QByteArray(1024, 0);
    EXPECT_EQ(
        readAll(KlavonArchive::extractContainer(archiveOf(tar), m_target + "-b", sha(container)).value()), container);
}

TEST_F(Extraction, ReportsEachBrokenArchiveWithItsText)
{
    const QByteArray container = payload(3000, 6);
    const QByteArray tar = fx::TarBuilder().file("model.zorvite", container).end().bytes();
    const QByteArray compressed = fx::zstdCompress(tar);

    EXPECT_EQ(
        archiveError(archiveOf(fx::TarBuilder().entry("model.zorvite", '0', container, {}, true, 1).end().bytes())),
        QStringLiteral("tar header checksum is wrong (not a tar archive)"));
    EXPECT_EQ(
        archiveError(archiveOf(QByteArray(300, 'x'))), QStringLiteral("tar stream ends early (truncated archive)"));
    EXPECT_EQ(archiveError(archiveOf(QByteArray(512, 'x'))),
        QStringLiteral("tar header checksum is wrong (not a tar archive)"));
    EXPECT_EQ(
        archiveError(archiveOf(tar.left(512 + 1000))), QStringLiteral("tar stream ends early (truncated archive)"));
    EXPECT_EQ(archiveError(archiveOf(fx::TarBuilder().file("other", "x").end().bytes())),
        QStringLiteral("archive has no model.zorvite"));
    // An extended header too large to gather is refused before its body is read.
    EXPECT_EQ(archiveError(archiveOf(fx::TarBuilder::headerBlock("pax", 'x', std::int64_t(1) << 26, {}, true, 0))),
        QStringLiteral("tar extended header is too large"));

    const QString cut = QDir(m_dir).filePath("cut.tar.zst");
    ASSERT_TRUE(fx::writeFile(cut, compressed.left(compressed.size() / 2)));
    EXPECT_EQ(archiveError(cut), QStringLiteral("zstd stream ends early (truncated archive)"));
    const QString empty = QDir(m_dir).filePath("empty");
    ASSERT_TRUE(fx::writeFile(empty, {}));
    EXPECT_EQ(archiveError(empty), QStringLiteral("empty archive"));
    const QString garbage = QDir(m_dir).filePath("garbage.zst");
    ASSERT_TRUE(fx::writeFile(garbage, QByteArray::fromHex("28b52ffd") + QByteArray(64, char(0xff))));
    EXPECT_TRUE(archiveError(garbage).startsWith(QStringLiteral("zstd: "))) << archiveError(garbage).toStdString();

    // No failure leaves a partial file behind.
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    EXPECT_FALSE(QFileInfo::exists(finalPath()));
    const auto missing = KlavonArchive::extractContainer(QDir(m_dir).filePath("absent"), m_target, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<FileSystemError>()->code, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
}

TEST_F(Extraction, PartialFileCannotBeCreated)
{
    ASSERT_TRUE(QDir().mkpath(partialPath())); // a folder where the partial file should go
    const QString archive = archiveOf(fx::TarBuilder().file("model.zorvite", "x").end().bytes());
    EXPECT_EQ(archiveError(archive), QStringLiteral("cannot create %1").arg(partialPath()));
    EXPECT_FALSE(QFileInfo::exists(finalPath()));
}

TEST_F(Extraction, WrongDigestLeavesNoPartialAndTheOldFinalFile)
{
    const QByteArray container = payload(2000, 7);
    const QString archive = archiveOf(fx::TarBuilder().file("model.zorvite", container).end().bytes());
    ASSERT_TRUE(QDir().mkpath(m_target));
    ASSERT_TRUE(fx::writeFile(finalPath(), "old"));
    ASSERT_TRUE(fx::writeFile(partialPath(), "left over from a crash"));
    const QString wrong(64, u'0');
    const auto result = KlavonArchive::extractContainer(archive, m_target, wrong);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KlavonFailure(KlavonError::checksumMismatch(wrong, sha(container))));
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    EXPECT_EQ(readAll(finalPath()), QByteArray("old"));
    // The right digest replaces it.
    ASSERT_TRUE(KlavonArchive::extractContainer(archive, m_target, sha(container)));
    EXPECT_EQ(readAll(finalPath()), container);
}

TEST_F(Extraction, ContainerURLPassesPlainFilesAndReusesCheckedExtractions)
{
    const QByteArray container = payload(1500, 8);
    const QString plain = QDir(m_dir).filePath("model.zorvite");
    ASSERT_TRUE(fx::writeFile(plain, container));
    EXPECT_EQ(KlavonArchive::containerURL(plain, m_target, std::nullopt).value(), plain);
    EXPECT_EQ(KlavonArchive::containerURL(plain, m_target, sha(container)).value(), plain);
    EXPECT_EQ(KlavonArchive::containerURL(plain, m_target, QString(64, u'1')).error(),
        KlavonFailure(KlavonError::checksumMismatch(QString(64, u'1'), sha(container))));
    const QString empty = QDir(m_dir).filePath("empty");
    ASSERT_TRUE(fx::writeFile(empty, {}));
    EXPECT_EQ(KlavonArchive::containerURL(empty, m_target, std::nullopt).value(), empty);
    EXPECT_FALSE(KlavonArchive::isZstd(empty).value());
    EXPECT_FALSE(KlavonArchive::isZstd(QDir(m_dir).filePath("absent")));
    // An uncompressed tar is not zstd either: it is taken to be the container itself.
    const QString tar = QDir(m_dir).filePath("plain.tar");
    ASSERT_TRUE(fx::writeFile(tar, fx::TarBuilder().file("model.zorvite", container).end().bytes()));
    EXPECT_EQ(KlavonArchive::containerURL(tar, m_target, std::nullopt).value(), tar);

    const QString archive = archiveOf(fx::TarBuilder().file("model.zorvite", container).end().bytes());
    EXPECT_TRUE(KlavonArchive::isZstd(archive).value());
    EXPECT_EQ(KlavonArchive::containerURL(archive, m_target, sha(container)).value(), finalPath());
    // Without a digest an earlier extraction is returned as it is, even damaged.
    ASSERT_TRUE(fx::writeFile(finalPath(), "damaged"));
    EXPECT_EQ(KlavonArchive::containerURL(archive, m_target, std::nullopt).value(), finalPath());
    EXPECT_EQ(readAll(finalPath()), QByteArray("damaged"));
    // With one, a damaged extraction is replaced by a checked one.
    EXPECT_EQ(KlavonArchive::containerURL(archive, m_target, sha(container)).value(), finalPath());
    EXPECT_EQ(readAll(finalPath()), container);
}

TEST(TarContainerReader, GivesTheSameDigestHoweverTheStreamIsCut)
{
    const QByteArray container = payload(4000, 9);
    const QByteArray tar = fx::TarBuilder().paxPath("x/model.zorvite").file("y", container).end().bytes();
    const QString dir = tollvane::test::makeTempDir();
    for (int piece : {1, 7, 511, 512, 513, 100000}) {
        const QString path = QDir(dir).filePath(QStringLiteral("out-%1").arg(piece));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        TarContainerReader reader(fd, path);
        for (qsizetype at = 0; at < tar.size(); at += piece)
            ASSERT_TRUE(reader.feed(reinterpret_cast<const std::uint8_t*>(tar.constData()) + at,
                std::min<qsizetype>(piece, tar.size() - at)));
        const auto digest = reader.finish();
        ::close(fd);
        ASSERT_TRUE(digest) << piece;
        EXPECT_EQ(digest.value(), sha(container)) << piece;
        EXPECT_EQ(readAll(path), container) << piece;
    }
}

TEST(TarContainerReader, StopsQuietlyAtMalformedPaxRecords)
{
    const QByteArray container = payload(100, 10);
    for (const QByteArray& records : {QByteArray("0 path=model.zorvite\n"), QByteArray("x path=model.zorvite\n"),
             QByteArray("99 path=model.zorvite\n"), QByteArray("nospace"), QByteArray("3 p\n"),
             QByteArray("12 path=a/b\n") + "-5 path=model.zorvite\n"}) {
        const QByteArray tar
            = fx::TarBuilder().entry("pax", 'x', records).file("model.zorvite", container).end().bytes();
        const QString path = QDir(tollvane::test::makeTempDir()).filePath("out");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        TarContainerReader reader(fd, path);
        ASSERT_TRUE(reader.feed(reinterpret_cast<const std::uint8_t*>(tar.constData()), tar.size()));
        const auto digest = reader.finish();
        ::close(fd);
        // The well-formed "12 path=a/b" record names the entry "b"; the broken ones name nothing.
        if (records.startsWith("12 "))
            EXPECT_FALSE(digest) << records.constData();
        else
            EXPECT_TRUE(digest) << records.constData();
    }
    // A length with a sign is read.
    const QByteArray signedRecord = "+27 path=dir/model.zorvite\n";
    const QByteArray tar = fx::TarBuilder().entry("pax", 'x', signedRecord).file("other", container).end().bytes();
    const QString path = QDir(tollvane::test::makeTempDir()).filePath("out");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    TarContainerReader reader(fd, path);
    ASSERT_TRUE(reader.feed(reinterpret_cast<const std::uint8_t*>(tar.constData()), tar.size()));
    EXPECT_TRUE(reader.finish());
    ::close(fd);
}

TEST_F(Extraction, ReadsWhatTheSystemTarWrites)
{
    const QString tarTool = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tarTool.isEmpty())
        GTEST_SKIP() << "no tar on this system";
    const QByteArray container = payload(70000, 11);
    const QString source = QDir(m_dir).filePath("src");
    const QString deep = QString(110, u'n') + QStringLiteral("/") + QString(60, u'm');
    ASSERT_TRUE(QDir().mkpath(QDir(source).filePath(deep)));
    ASSERT_TRUE(fx::writeFile(QDir(source).filePath(deep + QStringLiteral("/model.zorvite")), container));
    for (const char* format : {"pax", "gnu"}) {
        const QString tarPath = QDir(m_dir).filePath(QStringLiteral("sys-%1.tar").arg(QLatin1String(format)));
        QProcess tar;
        tar.start(tarTool,
            {QStringLiteral("--format=%1").arg(QLatin1String(format)), QStringLiteral("-cf"), tarPath,
                QStringLiteral("-C"), source, QStringLiteral(".")});
        ASSERT_TRUE(tar.waitForFinished(30000));
        ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().constData();
        const QString archive
            = archiveOf(readAll(tarPath), QStringLiteral("sys-%1.tar.zst").arg(QLatin1String(format)));
        const auto result = KlavonArchive::extractContainer(archive, m_target + QLatin1String(format), sha(container));
        ASSERT_TRUE(result) << format << ": " << result.error().description().toStdString();
        EXPECT_EQ(readAll(result.value()), container);
    }
}
