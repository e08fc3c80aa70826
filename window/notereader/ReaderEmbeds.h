#pragma once
#include "reader/ImageEmbedCache.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <optional>

namespace tollvane {

// Where the reader finds an embedded file and how large it draws an image. Attachments live in the folder
// "attachments" directly under the vault and are named by file name only.
struct ReaderEmbeds {
    static constexpr double columnWidth = 720;
    static constexpr double maxImageHeight = 420;

    // The attachment's file URL, or none without a vault root or for an unsafe name (a separator, "..", a
    // leading ".", nothing before the extension).
    static std::optional<QUrl> resolvedAttachmentURL(const QString& name, const std::optional<QString>& vaultRoot);
    // The file is a regular file whose real path (links followed) stays inside the folder the URL names; a link
    // in the attachments folder that leads elsewhere is treated as missing, so nothing outside is read.
    static bool isContainedRegularFile(const QUrl& url);
    // The contained file's cache key, none for a missing or escaping file.
    static std::optional<ImageEmbedCacheKey> containedStat(const QUrl& url);
    // Never enlarged; capped at the column's width and the height limit.
    static QSizeF displaySize(const QSizeF& natural);
    // The reader's image cache: 64 MiB of decoded images, statted through the containment check.
    static ReaderImageEmbedCache<QImage> makeImageCache();
};

} // namespace tollvane
