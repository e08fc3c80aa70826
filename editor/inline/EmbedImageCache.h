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
    // The folder of the note the editor shows, against which the Markdown image form's paths are read.
    std::optional<QString> noteFolder;
    std::function<std::optional<QImage>(const QString& path)> images;

    // The attachment's file, or none without a vault root or for a name the safety check refuses.
    std::optional<QString> attachmentPath(const QString& name) const;
    std::optional<QImage> image(const QString& attachmentName) const;

    // A path as the Markdown image form gives it ("../attachments/x.png", "x.png"): the file it names from the
    // note's folder, else the file of that name in the vault's attachments; none for a file that is missing or
    // lies outside the vault (links followed), for an absolute path and for a web address.
    std::optional<QString> noteRelativePath(const QString& target) const;
    // An embed line's image: an attachment name first, then a path from the note.
    std::optional<QImage> embedImage(const QString& name) const;
};

} // namespace tollvane
