#pragma once
#include <QHash>
#include "window/library/NotesListRows.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

class QMimeData;

namespace tollvane {

// The notes list's lines as an item model: the page's context block first when it has one, then for each group its
// header (when it shows one) and its rows. The list view draws the lines with its row delegate; the model knows no
// widgets. A row is the one line that can be dragged: it carries the plain text "note-id:" and the note's path.
class NotesListItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class LineKind { context, header, row };
    enum Role { kindRole = Qt::UserRole + 1, noteIDRole, folderRole };
    struct Line {
        LineKind kind = LineKind::row;
        int group = -1; // none for the context
        int row = -1; // none for a header
    };

    explicit NotesListItemModel(QObject* parent = nullptr);

    void setGroups(const QList<NotesListGroup>& groups);
    const QList<NotesListGroup>& groups() const { return m_groups; }
    void setHasContext(bool hasContext);
    bool hasContext() const { return m_hasContext; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    const Line& line(int at) const { return m_lines[size_t(at)]; }
    // The row of a note, and its line; none when the list does not show it.
    const NotesListRow* rowAt(int at) const;
    std::optional<int> lineOfNote(const QString& id) const;
    std::optional<int> lineOfHeader(const QString& folder) const;
    // The notes in the order the list shows them.
    QStringList noteIDs() const;

    // What dragging a note carries.
    static QMimeData* dragData(const QString& id);

    // Where a key moves the keyboard's row among `ids` from `at` (none: the keyboard has not moved yet and no shown
    // note is selected): Down and Up by one, stopping at the ends, Home and End to them. None for other keys.
    static std::optional<qsizetype> keyTarget(const QStringList& ids, std::optional<qsizetype> at, int key);

private:
    void rebuildLines();

    QList<NotesListGroup> m_groups;
    bool m_hasContext = false;
    std::vector<Line> m_lines;
    // First line of each note and each group header: the list asks where a note is for every row it maps.
    QHash<QString, int> m_lineOfNote;
    QHash<QString, int> m_lineOfHeader;
};

} // namespace tollvane
