#include "window/notereader/ReaderEmbeds.h"

#include "vault/notes/AttachmentPlan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace tollvane {

std::optional<QUrl> ReaderEmbeds::resolvedAttachmentURL(const QString& name, const std::optional<QString>& vaultRoot)
{
    const auto path = AttachmentResolver::url(name, vaultRoot);
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

bool ReaderEmbeds::isContainedRegularFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo file(url.toLocalFile());
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString real = file.canonicalFilePath();
    if (folder.isEmpty() || real.isEmpty() || !real.startsWith(folder + u'/'))
        return false;
    // Only a regular file: reading a pipe or a device would block the main thread.
    struct stat st {};
    return ::stat(QFile::encodeName(real).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<ImageEmbedCacheKey> ReaderEmbeds::containedStat(const QUrl& url)
{
    if (!isContainedRegularFile(url))
        return std::nullopt;
    return ImageEmbedCacheKey::stat(url);
}

QSizeF ReaderEmbeds::displaySize(const QSizeF& natural)
{
    return AttachmentImageSize::display(natural, columnWidth, maxImageHeight);
}

ReaderImageEmbedCache<QImage> ReaderEmbeds::makeImageCache()
{
    return ReaderImageEmbedCache<QImage>(ReaderImageEmbedDecode::byteBudget, &ReaderEmbeds::containedStat,
        &ReaderImageEmbedDecode::decode, [](const QImage& image) { return ReaderImageEmbedDecode::byteCost(image); });
}

} // namespace tollvane
