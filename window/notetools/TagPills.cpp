#include "window/notetools/TagPills.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/notes/NoteEditPlan.h"
#include "window/notechrome/LibraryCopy.h"
#include "design/L10n.h"

namespace tollvane {

QString FolderLook::icon(const QString& folderName)
{
    const QString n = folderName.toLower();
    if (n == u"dictations")
        return QStringLiteral("waveform");
    if (n == u"notes")
        return QStringLiteral("square.and.pencil");
    if (n == u"decisions")
        return QStringLiteral("checkmark.seal.fill");
    if (n == u"meetings")
        return QStringLiteral("person.2.fill");
    if (n == u"conversations")
        return QStringLiteral("bubble.left.and.bubble.right.fill");
    if (n == u"projects")
        return QStringLiteral("hammer.fill");
    if (n == u"inbox")
        return QStringLiteral("tray.fill");
    return QStringLiteral("folder.fill");
}

std::optional<QList<TagsRegionModel::Pill>> TagsRegionModel::pills(const VaultDoc& doc, bool readingLayout)
{
    if (!readingLayout)
        return std::nullopt;
    QList<Pill> out;
    if (!doc.folder.isEmpty())
        out.append({Pill::Kind::folder, FolderDisplayName::title(doc.folder), doc.folder,
            FolderLook::colorHex(doc.folder), {}});
    if (!doc.project.isEmpty())
        out.append({Pill::Kind::project, doc.project, doc.project, projectHex, {}});
    for (const QString& tag : doc.tags)
        out.append({Pill::Kind::tag, QStringLiteral("#") + tag, tag, TagColor::hex(tag),
            L10n::format(LibraryCopy::text("library.tags.chip_help", "Show notes tagged %@"), {tag})});
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QStringList TagsRegionModel::chipFilter(const QString& tag)
{
    return NoteEditPlan::sanitizedTags({tag});
}

QString TagsRegionModel::placeholder()
{
    return LibraryCopy::text("library.edit.tags_placeholder", "Add a tag");
}

} // namespace tollvane
