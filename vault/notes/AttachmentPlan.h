#pragma once
#include <QDateTime>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>
#include <utility>

namespace tollvane {

// The name an attachment gets in the "attachments" folder: safe characters, no climbing dots, at most 80
// characters of stem, and never a name the folder already holds (compared without regard to case). Pure.
struct AttachmentPlan {
    static const QString invalidCharacters; // / \ : * ? " < > |

    static QString destination(const QString& originalFilename, const QSet<QString>& existing, const QDateTime& now);

    static QString sanitizedExtension(const QString& extension);
    static QString sanitizedStem(const QString& stem);
    // "attachment " and the UTC day "yyyy-MM-dd".
    static QString datedFallbackStem(const QDateTime& now);
    static QString filename(const QString& stem, const QString& extension);
    // The text after the last "." of the last path component ("" for none or a leading dot), and the rest.
    static std::pair<QString, QString> splitExtension(const QString& name);
};

// Embeds "![[name]]" put into note text. Offsets are UTF-16 units.
struct AttachmentEmbed {
    // The end of the run of table metadata comment lines at an offset, when the offset lies on one (the editor's
    // table rule; callers hand it in).
    using MetaCommentLineEnd = std::function<std::optional<qsizetype>(const QString& text, qsizetype offset)>;

    static QString embed(const QString& name);
    static QString joined(const QStringList& names);

    static QString appendedBody(const QString& body, const QStringList& names);
    static QString insertedBody(
        const QString& body, const QStringList& names, qsizetype offset, const MetaCommentLineEnd& metaLineEnd = {});
    // The new text and the caret, or none without names.
    static std::optional<std::pair<QString, qsizetype>> editorDropInsertion(
        const QString& text, const QStringList& names, qsizetype offset, const MetaCommentLineEnd& metaLineEnd = {});
};

// An embed's name back to a file, only inside the attachments folder.
struct AttachmentResolver {
    static bool isSafe(const QString& name);
    static std::optional<QString> url(const QString& name, const std::optional<QString>& vaultRoot);
};

struct AttachmentImageSize {
    static QSizeF display(const QSizeF& natural, double columnWidth, double maxHeight);
};

struct ClipboardImagePaste {
    // "Pasted image yyyy-MM-dd HH-mm-ss.png" in the given time zone.
    static QString pastedImageName(const QDateTime& now, const QTimeZone& timeZone);
    static std::pair<QString, qsizetype> insertEmbed(const QString& text, qsizetype caretLocation, const QString& name);
};

} // namespace tollvane
