#include "window/nav/WindowNav.h"

#include "design/L10n.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/FolderDisplayName.h"

namespace tollvane {

WindowNav::WindowNav(VaultBrowserModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
}

void WindowNav::setNav(const Nav& nav)
{
    if (m_nav == nav)
        return;
    m_nav = nav;
    m_model.setFolderFilter(m_nav.kind == Case::folder ? std::optional(m_nav.folder) : std::nullopt);
    emit navChanged();
}

void WindowNav::showNotesPage()
{
    if (!showsNotesPage())
        setNav(Nav::of(Case::all));
}

QString WindowNav::title() const
{
    const auto text = [](const char* key, const char* english) {
        return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
    };
    switch (m_nav.kind) {
    case Case::folder:
        return FolderDisplayName::title(m_nav.folder);
    case Case::home:
        return text("library.nav.home", "Home");
    case Case::all:
        return text("library.nav.all_notes", "All Notes");
    case Case::chat:
        return text("library.nav.ask", "Ask");
    case Case::reminders:
    case Case::actionItems:
        return text("library.nav.action_items", "Action items");
    case Case::newNote:
        return text("library.new_note.title", "New note");
    case Case::graph:
        return text("library.nav.graph", "Graph");
    case Case::secondBrain:
        return text("library.nav.second_brain", "Second Brain");
    case Case::phoneNotes:
        return text("library.phone_notes.nav", "Phone Notes");
    case Case::tag:
        return text("library.nav.tagged", "Tagged");
    case Case::help:
        return text("library.sidebar.footer_help", "Help");
    case Case::settings:
        return text("library.sidebar.settings_button", "Settings");
    }
    return {};
}

} // namespace tollvane
