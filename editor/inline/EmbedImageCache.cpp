#include "editor/inline/EmbedImageCache.h"

#include "vault/notes/AttachmentPlan.h"

#include <QDir>
#include <QFileInfo>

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

namespace {

// The file's real path when it is a regular file inside the root; none otherwise.
std::optional<QString> containedFile(const QString& path, const QString& root)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QString real = info.canonicalFilePath();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (real.isEmpty() || realRoot.isEmpty() || !real.startsWith(realRoot + u'/'))
        return std::nullopt;
    return real;
}

} // namespace

std::optional<QString> EmbedImageCache::noteRelativePath(const QString& target) const
{
    if (!vaultRoot || target.isEmpty() || target.startsWith(u'/') || target.contains(u"://")
        || target.startsWith(u"mailto:"))
        return std::nullopt;
    if (noteFolder)
        if (auto file = containedFile(QDir::cleanPath(QDir(*noteFolder).filePath(target)), *vaultRoot))
            return file;
    const QString fileName = target.section(u'/', -1);
    if (!AttachmentResolver::isSafe(fileName))
        return std::nullopt;
    return containedFile(QDir(*vaultRoot).filePath(u"attachments/"_qs + fileName), *vaultRoot);
}

std::optional<QImage> EmbedImageCache::embedImage(const QString& name) const
{
    if (!images)
        return std::nullopt;
    if (const auto path = attachmentPath(name); path && QFileInfo(*path).isFile())
        return images(*path);
    if (const auto path = noteRelativePath(name))
        return images(*path);
    return std::nullopt;
}

} // namespace tollvane
