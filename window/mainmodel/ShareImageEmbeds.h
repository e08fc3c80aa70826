#pragma once
#include "reader/MarkdownToHTML.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tollvane {

// The images a shared web page carries inside itself, as data URLs, so the page opens anywhere and fetches
// nothing. Only files of the vault are read (symbolic links followed to their real place), resolved as the
// editor resolves them: from the note's folder, else by name in the vault's attachments. Raster formats only,
// recognised by their contents; a file over the per-image cap or past the page's budget is named instead.
// A value; its source may be called from any thread, one page at a time.
struct ShareImageEmbeds {
    static constexpr qint64 maxImageBytes = 16LL * 1024 * 1024;
    static constexpr qint64 maxPageBytes = 48LL * 1024 * 1024;

    std::optional<QString> vaultRoot;
    std::optional<QString> noteFolder;

    // For one page: each call counts against that page's budget.
    MarkdownToHTML::ImageSource source() const;
    // "data:image/png;base64,…" for bytes of a raster image type; none for anything else.
    static std::optional<QString> dataUrl(const QByteArray& bytes);
};

} // namespace tollvane
