#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// The commands of a notebook row's context menu, in menu order.
struct NotebookRowMenu {
    enum class Option { newNote, newSubfolder, setEmoji, togglePin, edit, remove, deleteFolder };

    static QList<Option> options(const QString& folder, bool isCustom);
    // The label of every option but togglePin, whose text comes from the pin menu item.
    static std::optional<QString> label(Option option);
    static QString symbol(Option option, bool pinned);
};

struct NotebookRowAffordance {
    static bool offersNewNoteInFolder(
        const QString& folder, bool isCustomNotebook, const QSet<QString>& protectedNames);
};

} // namespace tollvane
