#include "editor/markdown/EditorPasteboard.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QTextDocument>

namespace tollvane {

namespace {

std::optional<QByteArray> toPng(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace

std::unique_ptr<QTextDocument> EditorPasteboard::attributed(const QMimeData& data)
{
    if (!data.hasHtml())
        return nullptr;
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(data.html());
    if (document->isEmpty())
        return nullptr;
    return document;
}

std::optional<QByteArray> EditorPasteboard::pngData(const QMimeData& data)
{
    if (data.hasFormat(QStringLiteral("image/png")))
        return data.data(QStringLiteral("image/png"));
    if (data.hasImage())
        if (auto png = toPng(qvariant_cast<QImage>(data.imageData())))
            return png;
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        if (auto png = toPng(QImage::fromData(data.data(format))))
            return png;
    }
    return std::nullopt;
}

std::optional<QList<QUrl>> EditorPasteboard::fileURLs(const QMimeData& data)
{
    QList<QUrl> files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            files << url;
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

std::optional<QString> EditorPasteboard::draggedText(const QMimeData& data)
{
    if (data.hasText())
        return data.text();
    if (auto document = attributed(data))
        return document->toPlainText();
    return std::nullopt;
}

} // namespace tollvane
