#include "reader/ImageEmbedCache.h"

#include <QFile>
#include <QImageReader>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace tollvane {

std::optional<ImageEmbedCacheKey> ImageEmbedCacheKey::stat(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        return std::nullopt;
    struct stat st {};
    if (::fstatat(AT_FDCWD, encoded.constData(), &st, 0) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return std::nullopt;
    return ImageEmbedCacheKey {
        path, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000LL + qint64(st.st_mtim.tv_nsec)};
}

std::optional<QImage> ReaderImageEmbedDecode::decode(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    return image;
}

qint64 ReaderImageEmbedDecode::byteCost(qint64 wide, qint64 high)
{
    constexpr qint64 maxCost = std::numeric_limits<qint64>::max();
    if (wide <= 0 || high <= 0)
        return 4;
    if (wide > maxCost / 4 / high)
        return maxCost;
    return 4 * std::max<qint64>(wide * high, 1);
}

qint64 ReaderImageEmbedDecode::byteCost(const QImage& image)
{
    // A QImage is always a bitmap: its pixel size is known.
    return byteCost(image.width(), image.height());
}

ReaderImageEmbedCache<QImage> ReaderImageEmbedDecode::makeCache()
{
    return ReaderImageEmbedCache<QImage>(byteBudget, &ImageEmbedCacheKey::stat, &ReaderImageEmbedDecode::decode,
        [](const QImage& image) { return ReaderImageEmbedDecode::byteCost(image); });
}

} // namespace tollvane
