#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace tollvane {

// The window's tabs as a value: every operation returns a new value and leaves the receiver as it was. Tab 0 is
// the notes list, the only list tab, never closed or moved. Note identifiers are note paths, compared under
// canonical equivalence.
struct NoteTabs {
    enum class Kind { list, note, newNote, empty, chat };
    struct Tab {
        Kind kind = Kind::list;
        std::optional<QString> noteID;
        bool isPreview = false;
        QStringList back; // most recent last
        QStringList forward;
        QUuid id = QUuid::createUuid();
        bool operator==(const Tab&) const = default;
        static Tab make(Kind kind, const std::optional<QString>& noteID = std::nullopt, bool preview = false);
    };

    QList<Tab> tabs{Tab::make(Kind::list)};
    qint64 activeIndex = 0;
    bool operator==(const NoteTabs&) const = default;

    const Tab& active() const { return tabs.at(activeIndex); }
    static bool sameNote(const QString& a, const QString& b);
    std::optional<qsizetype> indexOfNote(const QString& id) const;
    std::optional<qsizetype> composerIndex() const;

    NoteTabs openInNew(const QString& id) const;
    NoteTabs openInBackground(const QString& id) const;
    NoteTabs openReplacingActive(const QString& id) const;
    NoteTabs openRespectingPromotion(const QString& id) const;
    NoteTabs inserting(const QString& id, qsizetype at) const;
    NoteTabs promote(qsizetype at) const;
    NoteTabs closing(qsizetype at) const;
    NoteTabs closingOthers(qsizetype keeping) const;
    // The note tabs whose note is gone from the vault (deleted or moved away outside the window) close, and the
    // gone notes leave every history; `exists` answers for a note identifier.
    NoteTabs closingMissingNotes(const std::function<bool(const QString&)>& exists) const;
    NoteTabs moving(qsizetype from, qsizetype to) const;
    NoteTabs openingNewTab() const;
    NoteTabs openingNewNotePage() const;
    NoteTabs resolvingNewNotePage(const QString& id) const;
    NoteTabs closingNewNotePage() const;
    NoteTabs forgettingDeletedNote(const QString& deleted, const std::optional<QString>& reselecting) const;
    NoteTabs activatingKeyNumber(int n) const;
    // Ctrl+Tab and Ctrl+Shift+Tab: the next (`step` 1) or previous (-1) tab, round from the last to the list tab.
    NoteTabs cycling(int step) const;
    // A note moved or renamed: its tabs and history entries follow it. A tab that already shows `to` is kept and
    // a tab that showed `from` beside it closes, as the composer does when it resolves to a shown note.
    NoteTabs renamingNote(const QString& from, const QString& to) const;
    // A folder moved: every note below `fromDir` follows to the same place below `toDir`.
    NoteTabs renamingFolder(const QString& fromDir, const QString& toDir) const;

private:
    NoteTabs openReplacing(const QString& id, bool forcePreview) const;
};

} // namespace tollvane
