#pragma once
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// A note's creation stamp as the reader's date line ("Mar 5, 2026"), always English, one format.
struct ReaderDateLine {
    // The stamp must be a full ISO 8601 date and time with a time-zone designator, without fractional seconds.
    static std::optional<QString> resolve(const std::optional<QString>& createdISO, const QTimeZone& zone);
};

// What the reader pane shows when it has no note to show.
struct ReaderEmptyState {
    enum class Case { showNote, noMatches, noNotes, selectNote };

    static Case resolve(bool hasSelection, const QString& searchQuery, bool hasNotes);
    // The pane's text for a case from the "Library" table; empty for showNote.
    static QString text(Case state);
    static QString newNoteButtonTitle();
};

// Lets the reader drop a background parse that a newer one has overtaken. Main thread only.
struct ReaderParseTicket {
    qint64 generation = 0;
    bool operator==(const ReaderParseTicket&) const = default;

    // Starts a load: the generation to remember.
    qint64 begin() { return ++generation; }
    bool isCurrent(qint64 remembered) const { return generation == remembered; }
};

// The help texts of the reader toolbar's buttons, by symbol name, looked up anew on every read.
struct ReaderToolbarChrome {
    struct Item {
        QString symbol;
        QString help;
        bool operator==(const Item&) const = default;
    };
    static QList<Item> items();
    static std::optional<QString> help(const QString& symbol);
};

} // namespace tollvane
