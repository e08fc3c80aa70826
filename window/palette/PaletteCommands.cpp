#include "window/palette/PaletteCommands.h"

#include "design/L10n.h"
#include "vault/NoteMatching.h"

namespace tollvane {

namespace {

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

QString PaletteCommandIDs::toRaw(PaletteCommandID id)
{
    switch (id) {
    case PaletteCommandID::newNote:
        return QStringLiteral("newNote");
    case PaletteCommandID::newActionItem:
        return QStringLiteral("newActionItem");
    case PaletteCommandID::openSettings:
        return QStringLiteral("openSettings");
    case PaletteCommandID::toggleAppearance:
        return QStringLiteral("toggleAppearance");
    }
    return {};
}

const QList<PaletteCommandID>& PaletteCommandIDs::all()
{
    static const QList<PaletteCommandID> ids {PaletteCommandID::newNote, PaletteCommandID::newActionItem,
        PaletteCommandID::openSettings, PaletteCommandID::toggleAppearance};
    return ids;
}

const std::function<void()>& PaletteActions::action(PaletteCommandID id) const
{
    switch (id) {
    case PaletteCommandID::newNote:
        return newNote;
    case PaletteCommandID::newActionItem:
        return newActionItem;
    case PaletteCommandID::openSettings:
        return openSettings;
    case PaletteCommandID::toggleAppearance:
        break;
    }
    return toggleAppearance;
}

QList<PaletteCommand> PaletteCommands::all()
{
    return {
        {PaletteCommandID::newNote, lib("library.palette.cmd_new_note", "New note"),
            {QStringLiteral("create"), QStringLiteral("page")}},
        {PaletteCommandID::newActionItem, lib("library.palette.cmd_new_action_item", "New action item"),
            {QStringLiteral("task"), QStringLiteral("todo"), QStringLiteral("reminder")}},
        {PaletteCommandID::openSettings, lib("library.palette.cmd_open_settings", "Go to Settings"),
            {QStringLiteral("preferences"), QStringLiteral("options")}},
        {PaletteCommandID::toggleAppearance, lib("library.palette.cmd_toggle_appearance", "Toggle dark mode"),
            {QStringLiteral("appearance"), QStringLiteral("theme"), QStringLiteral("light")}},
    };
}

QList<PaletteCommand> PaletteCommands::available(const PaletteActions& actions)
{
    QList<PaletteCommand> out;
    for (const PaletteCommand& c : all()) {
        if (actions.action(c.id))
            out << c;
    }
    return out;
}

QList<PaletteCommand> PaletteCommands::filter(const QList<PaletteCommand>& commands, const QString& query)
{
    QList<PaletteCommand> out;
    for (const PaletteCommand& c : commands) {
        if (VaultLibrary::matches(query, c.title, c.keywords, QString(), QString()))
            out << c;
    }
    return out;
}

const QList<PaletteScope>& PaletteScopes::all()
{
    static const QList<PaletteScope> scopes {
        PaletteScope::all, PaletteScope::notes, PaletteScope::actionItems, PaletteScope::folders, PaletteScope::ask};
    return scopes;
}

QString PaletteScopes::label(PaletteScope scope)
{
    switch (scope) {
    case PaletteScope::all:
        return lib("library.palette.scope_all", "All");
    case PaletteScope::notes:
        return lib("library.palette.scope_notes", "Notes");
    case PaletteScope::actionItems:
        return lib("library.palette.scope_action_items", "Action items");
    case PaletteScope::folders:
        return lib("library.palette.scope_folders", "Folders");
    case PaletteScope::ask:
        return lib("library.palette.scope_ask", "Ask AI");
    }
    return {};
}

QList<PaletteScope> PaletteScopes::available(bool hasTasks, bool askEnabled)
{
    QList<PaletteScope> out {PaletteScope::all, PaletteScope::notes};
    if (hasTasks)
        out << PaletteScope::actionItems;
    out << PaletteScope::folders;
    if (askEnabled)
        out << PaletteScope::ask;
    return out;
}

PaletteScope PaletteScopes::cycled(PaletteScope from, const QList<PaletteScope>& list, bool backward)
{
    const qsizetype at = list.indexOf(from);
    if (at < 0)
        return PaletteScope::all;
    const qsizetype n = list.size();
    return list[backward ? (at - 1 + n) % n : (at + 1) % n];
}

} // namespace tollvane
