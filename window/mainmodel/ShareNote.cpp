#include "window/mainmodel/ShareNote.h"
#include "window/mainmodel/MeetingNoteShare.h"
#include "platform/files/AtomicFile.h"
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

// Whether the body opens with the title as its top heading: the copy then prints it once, from the body.
bool opensWithTitle(const QString& body, const QString& title)
{
    const QString first = body.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.startsWith(QLatin1String("# "))
        && first.mid(2)
               .remove(QLatin1String("[["))
               .remove(QLatin1String("]]"))
               .trimmed()
               .compare(title, Qt::CaseInsensitive)
        == 0;
}

// A page that reads like the reader: one column of comfortable width, the system's sans-serif, quiet rules and
// code in a tinted box, dark when the browser is.
const char* const pageStyle = R"(
:root { color-scheme: light dark; --ink: #141414; --soft: #4a4844; --paper: #fffffc; --rule: #e4e1da; --tint: #f3f1ec; --link: #2f5fb3; }
@media (prefers-color-scheme: dark) { :root { --ink: #ecebe8; --soft: #b9b6af; --paper: #1c1c1e; --rule: #3a3a3c; --tint: #2a2a2c; --link: #8ab4f8; } }
body { margin: 0; background: var(--paper); color: var(--ink); font: 16px/1.6 system-ui, -apple-system, "Segoe UI", "Noto Sans", sans-serif; }
main { max-width: 44rem; margin: 0 auto; padding: 3rem 1.5rem 4rem; }
h1, h2, h3 { line-height: 1.25; margin: 1.6em 0 0.5em; } h1 { font-size: 2rem; margin-top: 0; }
p, ul, ol, blockquote, pre, table { margin: 0 0 1em; } li > ul, li > ol { margin: 0; }
a { color: var(--link); }
blockquote { margin-left: 0; padding: 0.4em 1em; border-left: 4px solid var(--rule); color: var(--soft); background: var(--tint); border-radius: 0 6px 6px 0; }
code { font: 0.9em ui-monospace, "DejaVu Sans Mono", monospace; background: var(--tint); padding: 0.1em 0.3em; border-radius: 4px; }
pre { background: var(--tint); padding: 0.8em 1em; border-radius: 8px; overflow-x: auto; } pre code { background: none; padding: 0; }
table { border-collapse: collapse; } th, td { border: 1px solid var(--rule); padding: 0.35em 0.7em; text-align: left; }
hr { border: none; border-top: 1px solid var(--rule); margin: 2em 0; }
img { max-width: 100%; height: auto; border-radius: 6px; }
li input[type=checkbox] { margin-right: 0.5em; }
blockquote.callout { color: var(--ink); border-left-color: var(--link); } blockquote.callout p { margin: 0; }
blockquote.callout-warning, blockquote.callout-caution, blockquote.callout-danger { border-left-color: #d9822b; }
.callout-title { font-weight: 600; } .wikilink { color: var(--link); } .embed, .attachment { color: var(--soft); font-style: italic; }
)";

// A page with no source of images still loads none: each is named in text.
const MarkdownToHTML::ImageSource& noImages()
{
    static const MarkdownToHTML::ImageSource none = [](QStringView) { return std::optional<QString>(); };
    return none;
}

MeetingNoteShare::Format meetingFormat(ShareNote::Format format)
{
    switch (format) {
    case ShareNote::Format::markdown:
        return MeetingNoteShare::Format::markdown;
    case ShareNote::Format::pdf:
        return MeetingNoteShare::Format::pdf;
    case ShareNote::Format::webPage:
        break;
    }
    return MeetingNoteShare::Format::webPage;
}

} // namespace

// A meeting note is laid out for its reader (summary, decisions, tasks, the user's notes, the transcript); other
// notes go through the plain formatter: the title as a heading over the body.
ShareNote::Outcome ShareNote::prepare(const std::optional<QString>& text, bool locked, const QString& title,
    Format format, const MarkdownToHTML::ImageSource& images)
{
    if (locked)
        return Reason::vaultLocked;
    if (!text)
        return Reason::noteMissing;
    const QString body = VaultLibrary::body(*text);
    if (body.trimmed().isEmpty())
        return Reason::emptyNote;
    if (VaultLibrary::parseFrontmatter(*text).type == u"meeting") {
        const MeetingNoteShare::SavedNote saved = MeetingNoteShare::savedNote(*text, title);
        const MeetingNoteShare::ShareArtifact shared = MeetingNoteShare::artifact(saved, meetingFormat(format), true);
        if (shared.isEmptyBody)
            return Reason::emptyArtifact;
        return Artifact {shared.filename, shared.data, MeetingNoteShare::plainText(saved.note.title), false};
    }
    const QString shownTitle = VaultLibrary::parseFrontmatter(*text).title.value_or(title).trimmed();
    Artifact a;
    a.title = shownTitle;
    a.filename = NoteExport::sanitizedStem(shownTitle) + QLatin1Char('.') + extension(format);
    a.isEmptyBody = body.trimmed().isEmpty();
    const bool headed = !shownTitle.isEmpty() && !opensWithTitle(body, shownTitle);
    switch (format) {
    case Format::markdown:
        a.data = (headed ? QStringLiteral("# ") + shownTitle + QStringLiteral("\n\n") + body : body).toUtf8();
        break;
    case Format::pdf:
        a.data = body.toUtf8();
        break;
    case Format::webPage:
        a.data = (QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>")
            + MarkdownToHTML::escapeText(shownTitle) + QStringLiteral("</title><style>")
            + QString::fromLatin1(pageStyle) + QStringLiteral("</style></head><body><main>\n")
            + (headed ? QStringLiteral("<h1>") + MarkdownToHTML::escapeText(shownTitle) + QStringLiteral("</h1>\n")
                      : QString())
            + MarkdownToHTML::render(body, images ? images : noImages()) + QStringLiteral("\n</main></body></html>\n"))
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
    if (!AtomicFile::writePrivately(path, data))
        return std::nullopt;
    return path;
}

} // namespace tollvane
