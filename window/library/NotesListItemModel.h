#pragma once
#include "window/library/NotesListRows.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

class QMimeData;

namespace tollvane {

// The notes list's lines as an item model: the page's context block first when it has one, then for each group its
// header (when it shows one) and its rows. The list view draws the lines with its row delegate; the model knows no
// widgets. A row is the one line that can be dragged: it carries the plain text "note-id:" and the note's path.
// New groups are taken in as the lines that came, went or changed (a vault change touches a few notes of a list
// that may hold a hundred thousand); only a change of most of the list resets it.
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
    // Past this many inserted, removed or changed runs of lines, or when most lines go or come, a reset is cheaper
    // for the view.
    static constexpr int maxSteps = 64;

    explicit NotesListItemModel(QObject* parent = nullptr);
    ~NotesListItemModel() override;

    // Whether any line came, went or changed.
    bool setGroups(const QList<NotesListGroup>& groups);
    const QList<NotesListGroup>& groups() const { return m_groups; }
    void setHasContext(bool hasContext);
    bool hasContext() const { return m_hasContext; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    Line line(int at) const;
    // The row of a note, and its line; none when the list does not show it.
    const NotesListRow* rowAt(int at) const;
    std::optional<int> lineOfNote(const QString& id) const;
    std::optional<int> lineOfHeader(const QString& folder) const;
    // The first line of a group, and how many headers stand before a line or a group (the view's offsets come
    // from both).
    int groupStart(int group) const { return m_groupStart[size_t(group)]; }
    int headersBeforeGroup(int group) const { return m_headersBefore[size_t(group)]; }
    int headersBefore(int line) const;
    int headerCount() const { return m_headersBefore.back(); }
    // The notes in the order the list shows them.
    QStringList noteIDs() const;

    // What dragging a note carries.
    static QMimeData* dragData(const QString& id);

    // Where a key moves the keyboard's row among `ids` from `at` (none: the keyboard has not moved yet and no shown
    // note is selected): Down and Up by one, stopping at the ends, Home and End to them. None for other keys.
    static std::optional<qsizetype> keyTarget(const QStringList& ids, std::optional<qsizetype> at, int key);

private:
    void reset(const QList<NotesListGroup>& groups);
    bool update(const QList<NotesListGroup>& groups);
    void updateGroup(int g, const NotesListGroup& to);
    // The group starts and header counts from group `from` on, after its lines came or went.
    void recount(int from = 0);
    void indexKeys();
    void renumber(int from);
    std::optional<int> groupOf(const QString& key) const;
    void forgetRows(const NotesListGroup& group);
    void forgetNote(const QString& id, const QString& key);
    void noteRows(const NotesListGroup& group, qsizetype from = 0, qsizetype count = -1);
    int linesOf(const NotesListGroup& group) const { return (group.showsHeader ? 1 : 0) + int(group.rows.size()); }

    QList<NotesListGroup> m_groups;
    bool m_hasContext = false;
    // Per group, its first line and the headers before it; one more entry for the end.
    std::vector<int> m_groupStart {0};
    std::vector<int> m_headersBefore {0};
    // A group's key names a slot that follows the group's index: groups that come or go renumber the slots after
    // them instead of hashing every key again.
    QHash<QString, int> m_slotOfKey;
    std::vector<int> m_slotGroup; // by slot: the group's index, -1 once it went
    std::vector<int> m_groupSlot; // by group: its slot
    QHash<QString, QString> m_keyOfNote; // the group a note's row stands in
    // A large group's rows by note, made when asked and dropped when the group changes.
    mutable QHash<QString, QHash<QString, int>> m_rowOfNote;
};

} // namespace tollvane
