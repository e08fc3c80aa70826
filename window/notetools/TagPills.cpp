#include "window/notetools/TagPills.h"
#include "design/AccentDarkVariant.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/notes/NoteEditPlan.h"
#include "window/notechrome/LibraryCopy.h"
#include "design/L10n.h"

namespace tollvane {

const QList<quint32>& TagColor::palette()
{
    static const QList<quint32> p{0x7CC4F2, 0xB08CFF, 0xFF5A5F, 0x3DD68C, 0xFFB84D, 0x4DD0C8, 0xFF8FB1, 0x9E9EFF};
    return p;
}

int TagColor::index(const QString& tag)
{
    const QByteArray bytes = tag.trimmed().toLower().toUtf8();
    if (bytes.isEmpty())
        return 0;
    quint64 h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    return int(h % 8);
}

quint32 FolderLook::colorHex(const QString& folderName)
{
    const QString n = folderName.toLower();
    if (n == u"dictations" || n == u"notes")
        return 0x7CC4F2;
    if (n == u"decisions")
        return 0xB08CFF;
    if (n == u"meetings")
        return 0xFF5A5F;
    if (n == u"conversations")
        return 0x2E86DE;
    if (n == u"projects")
        return 0x3DD68C;
    return 0xFFC300;
}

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

namespace {

QColor rgb(quint32 hex, double alpha = 1)
{
    QColor c = QColor::fromRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
    c.setAlphaF(alpha);
    return c;
}

} // namespace

QColor AccentPill::fill(quint32 baseHex, ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? rgb(AccentDarkVariant::pastel(baseHex), 0.16) : rgb(baseHex);
}

QColor AccentPill::foreground(quint32 baseHex, ColorScheme scheme, const QColor& lightInk)
{
    return scheme == ColorScheme::dark ? rgb(AccentDarkVariant::pastel(baseHex)) : lightInk;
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
        out.append({Pill::Kind::tag, QStringLiteral("#") + tag, tag, TagColor::base(tag),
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
