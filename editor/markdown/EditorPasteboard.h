#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QMimeData;
class QTextDocument;

namespace tollvane {

// What the editor reads from a clipboard or a drag. Rich content is HTML, parsed by QTextDocument with its
// default resource loader, which reads no remote resource: a pasted page never reaches the network. (An
// RTF-only clipboard is read by the rich paste, through its converter to HTML.)
struct EditorPasteboard {
    // The HTML content as a document, or null without HTML or when it holds no text.
    static std::unique_ptr<QTextDocument> attributed(const QMimeData& data);
    // PNG bytes: PNG data unchanged, else any image Qt reads converted to PNG.
    static std::optional<QByteArray> pngData(const QMimeData& data);
    // The local files of a drag; none when it holds no file URL.
    static std::optional<QList<QUrl>> fileURLs(const QMimeData& data);
    // The plain text of a drag, or of its HTML.
    static std::optional<QString> draggedText(const QMimeData& data);
};

} // namespace tollvane
