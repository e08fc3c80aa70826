#include "reader/ImageEmbedCache.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString writeImage(const QString& dir, const QString& name, int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = dir + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

TEST(ImageEmbedCache, UnchangedFileDecodesOnceAndAChangedOneAgain)
{
    const QString dir = test::makeTempDir(u"embeds"_qs);
    const QString a = writeImage(dir, u"a.png"_qs, 4, 2);
    const QString b = writeImage(dir, u"b.png"_qs, 2, 2);
    auto cache = ReaderImageEmbedDecode::makeCache();
    EXPECT_EQ(cache.memo().byteBudget(), 67'108'864);

    const auto first = cache.image(QUrl::fromLocalFile(a));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(4, 2));
    cache.image(QUrl::fromLocalFile(b));
    EXPECT_EQ(cache.image(QUrl::fromLocalFile(a))->size(), QSize(4, 2));
    EXPECT_EQ(cache.decodeCount(), 2);
    EXPECT_EQ(cache.statCount(), 3);
    // The second lookup of a moved it to the most recently used end.
    ASSERT_EQ(cache.memo().order().size(), 2u);
    EXPECT_EQ(cache.memo().order().back().path, a);
    EXPECT_EQ(cache.memo().bytes(cache.memo().order().back()), 4 * 8);

    setModified(a, QDateTime::currentDateTimeUtc().addSecs(-3600));
    cache.image(QUrl::fromLocalFile(a));
    EXPECT_EQ(cache.decodeCount(), 3);
}

TEST(ImageEmbedCache, MissingFilesAndDirectoriesStoreNothingAndCorruptFilesAreRemembered)
{
    const QString dir = test::makeTempDir(u"embeds"_qs);
    auto cache = ReaderImageEmbedDecode::makeCache();
    EXPECT_FALSE(cache.image(std::nullopt));
    EXPECT_EQ(cache.statCount(), 0);
    EXPECT_FALSE(cache.image(QUrl::fromLocalFile(dir)));
    EXPECT_FALSE(cache.image(QUrl::fromLocalFile(dir + u"/missing.png"_qs)));
    EXPECT_FALSE(cache.image(QUrl(u"https://example.com/remote.png"_qs)));
    EXPECT_EQ(cache.decodeCount(), 0);
    EXPECT_TRUE(cache.memo().order().empty());

    const QString bad = dir + u"/bad.png"_qs;
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG not really");
    f.close();
    EXPECT_FALSE(cache.image(QUrl::fromLocalFile(bad)));
    EXPECT_FALSE(cache.image(QUrl::fromLocalFile(bad)));
    EXPECT_EQ(cache.decodeCount(), 1);
    EXPECT_EQ(cache.memo().totalBytes(), 1024);
}

TEST(ImageEmbedCache, ByteBudgetEvictsTheOldestAndRefusesWhatCannotFit)
{
    ByteBudgetLRU<QString, int> lru(100);
    lru.set(u"a"_qs, 1, 60);
    lru.set(u"b"_qs, 2, 50);
    EXPECT_EQ(lru.evictionCount(), 1);
    EXPECT_EQ(lru.totalBytes(), 50);
    EXPECT_FALSE(lru.contains(u"a"_qs));

    lru.set(u"b"_qs, 3, 101);
    EXPECT_EQ(lru.refusedCount(), 1);
    EXPECT_FALSE(lru.contains(u"b"_qs)); // the older entry under the key is gone
    EXPECT_EQ(lru.totalBytes(), 0);
    EXPECT_EQ(lru.evictionCount(), 1);

    lru.set(u"z"_qs, 4, 0);
    lru.set(u"n"_qs, 5, -7);
    EXPECT_EQ(lru.bytes(u"z"_qs), 1);
    EXPECT_EQ(lru.bytes(u"n"_qs), 1);
    EXPECT_EQ(lru.totalBytes(), 2);
}

TEST(ImageEmbedCache, CostIsFourBytesAPixelAndNeverOverflows)
{
    EXPECT_EQ(ReaderImageEmbedDecode::byteCost(1000, 500), 2'000'000);
    EXPECT_EQ(ReaderImageEmbedDecode::byteCost(0, 0), 4);
    EXPECT_EQ(ReaderImageEmbedDecode::byteCost(std::numeric_limits<qint64>::max() / 2, 3),
        std::numeric_limits<qint64>::max());
    // An over-budget image is returned but not kept.
    ReaderImageEmbedCache<QImage> cache(
        10, nullptr, [](const QUrl&) { return std::optional<QImage>(QImage(4, 4, QImage::Format_RGB32)); },
        [](const QImage& i) { return ReaderImageEmbedDecode::byteCost(i); });
    const QString dir = test::makeTempDir(u"embeds"_qs);
    const QString path = writeImage(dir, u"big.png"_qs, 4, 4);
    EXPECT_TRUE(cache.image(QUrl::fromLocalFile(path)));
    EXPECT_TRUE(cache.image(QUrl::fromLocalFile(path)));
    EXPECT_EQ(cache.decodeCount(), 2);
    EXPECT_EQ(cache.memo().refusedCount(), 2);
}
