#include "window/notechrome/NoteHeaderModel.h"
#include "markdown/icons/PageIcon.h"
#include "vault/folders/FolderDisplayName.h"
#include "window/notechrome/LibraryCopy.h"

namespace tollvane {

QList<NoteBreadcrumbModel::Crumb> NoteBreadcrumbModel::crumbs(const QString& folderIdentity,
    const QString& noteTitle, const std::function<std::optional<QString>(const QString&)>& folderEmoji,
    const std::optional<QString>& pageEmoji)
{
    QList<Crumb> out;
    const QStringList pieces = folderIdentity.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& piece : pieces) {
        prefix = prefix.isEmpty() ? piece : prefix + QLatin1Char('/') + piece;
        out.append({QStringLiteral("folder:") + prefix, FolderDisplayName::title(prefix), prefix, false,
            PageIcon::normalized(folderEmoji ? folderEmoji(prefix) : std::nullopt)});
    }
    QString label = noteTitle.trimmed();
    if (label.isEmpty())
        label = LibraryCopy::text("library.note.untitled", "Untitled");
    out.append({QStringLiteral("note"), label, std::nullopt, true, PageIcon::normalized(pageEmoji)});
    return out;
}

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString NoteTitleSanitize::collapseNewlines(const QString& title)
{
    if (std::none_of(title.begin(), title.end(), isLineBreak))
        return title;
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral(" ");
    QString out;
    out.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (!isLineBreak(trimmed[i])) {
            out.append(trimmed[i]);
            continue;
        }
        while (i + 1 < trimmed.size() && (trimmed[i + 1].isSpace() || isLineBreak(trimmed[i + 1])))
            ++i;
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        out.append(QLatin1Char(' '));
    }
    return out;
}

QString PinStar::help() const
{
    switch (item) {
    case PinnedNotesState::MenuItem::pin:
        return LibraryCopy::text("library.sidebar.pin_menu_item", "Pin to sidebar");
    case PinnedNotesState::MenuItem::unpin:
        return LibraryCopy::text("library.sidebar.unpin_menu_item", "Unpin from sidebar");
    case PinnedNotesState::MenuItem::full:
        break;
    }
    return LibraryCopy::text("library.sidebar.pins_full", "Sidebar is full. Unpin a note to add another.");
}

} // namespace tollvane
