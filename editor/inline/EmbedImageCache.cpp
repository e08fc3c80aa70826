#include "editor/inline/EmbedImageCache.h"

#include "vault/notes/AttachmentPlan.h"

#include <QDir>

namespace tollvane {

std::optional<QString> EmbedImageCache::attachmentPath(const QString& name) const
{
    if (!vaultRoot || !AttachmentResolver::isSafe(name))
        return std::nullopt;
    return QDir(*vaultRoot).filePath(u"attachments/"_qs + name);
}

std::optional<QImage> EmbedImageCache::image(const QString& attachmentName) const
{
    const auto path = attachmentPath(attachmentName);
    if (!path || !images)
        return std::nullopt;
    return images(*path);
}

} // namespace tollvane
