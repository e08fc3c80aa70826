#pragma once
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The editor's embedded images: the vault root its image features need, and the lookup of an embed's
// attachment through the safety check. Decoding and the byte budget belong to the shared image cache, which
// the owner plugs in as `images` (64 MiB for an editor).
class EmbedImageCache {
public:
    static constexpr qint64 editorByteBudget = 64ll * 1024 * 1024;

    std::optional<QString> vaultRoot;
    std::function<std::optional<QImage>(const QString& path)> images;

    // The attachment's file, or none without a vault root or for a name the safety check refuses.
    std::optional<QString> attachmentPath(const QString& name) const;
    std::optional<QImage> image(const QString& attachmentName) const;
};

} // namespace tollvane
