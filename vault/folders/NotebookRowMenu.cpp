#include "vault/folders/NotebookRowMenu.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NotebookDeletePlan.h"
#include "vault/folders/NotebookPath.h"

namespace tollvane {

namespace {

bool isIn(const QSet<QString>& names, const QString& folder)
{
    for (const QString& n : names)
        if (FolderText::caseInsensitiveMatch(n, folder))
            return true;
    return false;
}

// Steps 1 and 4 of the menu: the new note, and what a folder's protection leaves of the editing commands.
void appendTail(QList<NotebookRowMenu::Option>& out, bool protectedFolder, bool isCustom)
{
    if (protectedFolder)
        return;
    if (isCustom) {
        out.append(NotebookRowMenu::Option::edit);
        out.append(NotebookRowMenu::Option::remove);
    }
    out.append(NotebookRowMenu::Option::deleteFolder);
}

} // namespace

QList<NotebookRowMenu::Option> NotebookRowMenu::options(const QString& folder, bool isCustom)
{
    QList<Option> out {Option::newNote};
    if (NotebookPath::canHostChildren(folder))
        out.append(Option::newSubfolder);
    out.append(Option::setEmoji);
    out.append(Option::togglePin);
    appendTail(out, isIn(NotebookDeletePlan::protectedNames(), folder), isCustom);
    return out;
}

std::optional<QString> NotebookRowMenu::label(Option option)
{
    switch (option) {
    case Option::newNote:
        return libraryString("library.sidebar.new_note_context_menu", "New note");
    case Option::newSubfolder:
        return libraryString("library.sidebar.new_subfolder", "New subfolder");
    case Option::setEmoji:
        return libraryString("library.emoji.set_menu_item", "Set emoji…");
    case Option::togglePin:
        return std::nullopt;
    case Option::edit:
        return libraryString("library.sidebar.edit_notebook", "Edit…");
    case Option::remove:
        return libraryString("library.sidebar.remove_notebook", "Remove folder");
    case Option::deleteFolder:
        return libraryString("library.sidebar.delete_notebook", "Delete folder");
    }
    return std::nullopt;
}

QString NotebookRowMenu::symbol(Option option, bool pinned)
{
    switch (option) {
    case Option::newNote:
        return QStringLiteral("doc.badge.plus");
    case Option::newSubfolder:
        return QStringLiteral("folder.badge.plus");
    case Option::setEmoji:
        return QStringLiteral("face.smiling");
    case Option::togglePin:
        return pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin");
    case Option::edit:
        return QStringLiteral("pencil");
    case Option::remove:
    case Option::deleteFolder:
        return QStringLiteral("trash");
    }
    return {};
}

bool NotebookRowAffordance::offersNewNoteInFolder(
    const QString& folder, bool isCustomNotebook, const QSet<QString>& protectedNames)
{
    QList<NotebookRowMenu::Option> options {NotebookRowMenu::Option::newNote};
    appendTail(options, isIn(protectedNames, folder), isCustomNotebook);
    return options.contains(NotebookRowMenu::Option::newNote);
}

} // namespace tollvane
