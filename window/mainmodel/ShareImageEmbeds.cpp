#include "window/mainmodel/ShareImageEmbeds.h"
#include "editor/inline/EmbedImageCache.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <memory>

namespace tollvane {

std::optional<QString> ShareImageEmbeds::dataUrl(const QByteArray& bytes)
{
    // A type the page's reader decodes as a picture and nothing more: no SVG, whose markup can reach out.
    static const QStringList raster = {QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"), QStringLiteral("image/webp"), QStringLiteral("image/bmp")};
    const QString type = QMimeDatabase().mimeTypeForData(bytes).name();
    if (!raster.contains(type))
        return std::nullopt;
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

MarkdownToHTML::ImageSource ShareImageEmbeds::source() const
{
    if (!vaultRoot)
        return {};
    EmbedImageCache resolver;
    resolver.vaultRoot = vaultRoot;
    resolver.noteFolder = noteFolder;
    auto spent = std::make_shared<qint64>(0);
    return [resolver, spent](QStringView target) -> std::optional<QString> {
        // A path as typed, else with its percent escapes decoded ("my%20photo.png").
        std::optional<QString> path = resolver.noteRelativePath(target.toString());
        if (!path && target.contains(u'%'))
            path = resolver.noteRelativePath(QUrl::fromPercentEncoding(target.toUtf8()));
        if (!path)
            return std::nullopt;
        const qint64 size = QFileInfo(*path).size();
        if (size > maxImageBytes || *spent + size > maxPageBytes)
            return std::nullopt;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.read(maxImageBytes + 1);
        if (bytes.size() > maxImageBytes)
            return std::nullopt;
        auto url = dataUrl(bytes);
        if (url)
            *spent += bytes.size();
        return url;
    };
}

} // namespace tollvane
