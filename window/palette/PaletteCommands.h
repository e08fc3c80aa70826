#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace tollvane {

enum class PaletteCommandID { newNote, newActionItem, openSettings, toggleAppearance };

struct PaletteCommandIDs {
    static QString toRaw(PaletteCommandID id);
    static const QList<PaletteCommandID>& all();
};

struct PaletteCommand {
    PaletteCommandID id;
    QString title; // localized
    QStringList keywords;
    bool operator==(const PaletteCommand&) const = default;
};

// One optional action per command; the host fills those it supports.
struct PaletteActions {
    std::function<void()> newNote;
    std::function<void()> newActionItem;
    std::function<void()> openSettings;
    std::function<void()> toggleAppearance;

    const std::function<void()>& action(PaletteCommandID id) const;
};

struct PaletteCommands {
    // Titles are looked up on every read.
    static QList<PaletteCommand> all();
    static QList<PaletteCommand> available(const PaletteActions& actions);
    // Every word of the query in the title or the keywords, ignoring case and diacritics; no words match all.
    static QList<PaletteCommand> filter(const QList<PaletteCommand>& commands, const QString& query);
};

enum class PaletteIntent { open, pin };

enum class PaletteScope { all, notes, actionItems, folders, ask };

struct PaletteScopes {
    static const QList<PaletteScope>& all();
    static QString label(PaletteScope scope);
    static QList<PaletteScope> available(bool hasTasks, bool askEnabled);
    // The scope after (or before) `from`, wrapping; `all` when `from` is not in the list.
    static PaletteScope cycled(PaletteScope from, const QList<PaletteScope>& list, bool backward);
};

} // namespace tollvane
