#include "window/mainmodel/ShareNote.h"
#include "reader/MarkdownToHTML.h"
#include "reader/NoteExport.h"
#include "vault/VaultFrontmatter.h"
#include "window/notechrome/LibraryCopy.h"

#include <QDir>
#include <QFile>

namespace tollvane {

namespace {

QString extension(ShareNote::Format format)
{
    switch (format) {
    case ShareNote::Format::markdown:
        return QStringLiteral("md");
    case ShareNote::Format::pdf:
        return QStringLiteral("pdf");
    case ShareNote::Format::webPage:
        break;
    }
    return QStringLiteral("html");
}

} // namespace

// Notes that are not meetings go through this plain formatter: the title as a heading over the body.
ShareNote::Outcome ShareNote::prepare(
    const std::optional<QString>& text, bool locked, const QString& title, Format format)
{
    if (locked)
        return Reason::vaultLocked;
    if (!text)
        return Reason::noteMissing;
    const QString body = VaultLibrary::body(*text);
    if (body.trimmed().isEmpty())
        return Reason::emptyNote;
    const QString shownTitle = VaultLibrary::parseFrontmatter(*text).title.value_or(title).trimmed();
    Artifact a;
    a.title = shownTitle;
    a.filename = NoteExport::sanitizedStem(shownTitle) + QLatin1Char('.') + extension(format);
    a.isEmptyBody = body.trimmed().isEmpty();
    switch (format) {
    case Format::markdown:
        a.data = (shownTitle.isEmpty() ? body : QStringLiteral("# ") + shownTitle + QStringLiteral("\n\n") + body)
                     .toUtf8();
        break;
    case Format::pdf:
        a.data = body.toUtf8();
        break;
    case Format::webPage:
        a.data = (QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>")
            + MarkdownToHTML::escapeText(shownTitle) + QStringLiteral("</title></head><body>\n")
            + (shownTitle.isEmpty() ? QString()
                                    : QStringLiteral("<h1>") + MarkdownToHTML::escapeText(shownTitle)
                       + QStringLiteral("</h1>\n"))
            + MarkdownToHTML::render(body) + QStringLiteral("\n</body></html>\n"))
                     .toUtf8();
        break;
    }
    if (a.isEmptyBody)
        return Reason::emptyArtifact;
    return a;
}

QString ShareNote::blockedTitle()
{
    return LibraryCopy::text("library.share.blocked_title", "Cannot share this meeting");
}

QString ShareNote::blockedButton()
{
    return LibraryCopy::text("library.share.blocked_button", "OK");
}

QString ShareNote::blockedMessage(Reason reason)
{
    switch (reason) {
    case Reason::vaultLocked:
        return LibraryCopy::text(
            "library.share.blocked_vault_locked", "Your vault is locked. Unlock it to share this meeting.");
    case Reason::noteMissing:
        return LibraryCopy::text(
            "library.share.blocked_note_missing", "This meeting note could not be read from your vault.");
    case Reason::emptyNote:
        return LibraryCopy::text(
            "library.share.blocked_empty_note", "This meeting note is empty. There is nothing to share yet.");
    case Reason::emptyArtifact:
        break;
    }
    return LibraryCopy::text("library.share.blocked_empty_artifact",
        "There is nothing in this meeting note to share. Add some notes first.");
}

QString ShareNote::menuLabel(Format format)
{
    switch (format) {
    case Format::markdown:
        return LibraryCopy::text("library.share.as_markdown", "Share as Markdown…");
    case Format::pdf:
        return LibraryCopy::text("library.share.as_pdf", "Share as PDF…");
    case Format::webPage:
        break;
    }
    return LibraryCopy::text("library.share.as_web_page", "Share as Web Page…");
}

ShareStaging::ShareStaging()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tollvane-share-XXXXXX")))
{
    if (m_dir->isValid())
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

ShareStaging::~ShareStaging() = default; // QTemporaryDir removes the folder and its file

std::optional<QString> ShareStaging::write(const QString& filename, const QByteArray& data)
{
    if (!isValid() || filename.contains(QLatin1Char('/')) || filename.isEmpty())
        return std::nullopt;
    const QString path = QDir(m_dir->path()).filePath(filename);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size())
        return std::nullopt;
    return path;
}

} // namespace tollvane
