#include "window/library/NotesListItemModel.h"

#include <QMimeData>

namespace tollvane {

NotesListItemModel::NotesListItemModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void NotesListItemModel::setGroups(const QList<NotesListGroup>& groups)
{
    beginResetModel();
    m_groups = groups;
    rebuildLines();
    endResetModel();
}

void NotesListItemModel::setHasContext(bool hasContext)
{
    if (hasContext == m_hasContext)
        return;
    beginResetModel();
    m_hasContext = hasContext;
    rebuildLines();
    endResetModel();
}

void NotesListItemModel::rebuildLines()
{
    m_lines.clear();
    m_lineOfNote.clear();
    m_lineOfHeader.clear();
    if (m_hasContext)
        m_lines.push_back({LineKind::context, -1, -1});
    for (int g = 0; g < m_groups.size(); ++g) {
        if (m_groups[g].showsHeader) {
            if (!m_lineOfHeader.contains(m_groups[g].folder))
                m_lineOfHeader.insert(m_groups[g].folder, int(m_lines.size()));
            m_lines.push_back({LineKind::header, g, -1});
        }
        for (int r = 0; r < m_groups[g].rows.size(); ++r) {
            if (!m_lineOfNote.contains(m_groups[g].rows[r].id))
                m_lineOfNote.insert(m_groups[g].rows[r].id, int(m_lines.size()));
            m_lines.push_back({LineKind::row, g, r});
        }
    }
}

int NotesListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

const NotesListRow* NotesListItemModel::rowAt(int at) const
{
    if (at < 0 || at >= int(m_lines.size()) || m_lines[size_t(at)].kind != LineKind::row)
        return nullptr;
    const Line& l = m_lines[size_t(at)];
    return &m_groups[l.group].rows[l.row];
}

QVariant NotesListItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    const Line& l = m_lines[size_t(index.row())];
    switch (role) {
    case kindRole:
        return int(l.kind);
    case noteIDRole:
        if (const NotesListRow* row = rowAt(index.row()))
            return row->id;
        return {};
    case folderRole:
        return l.group < 0 ? QVariant() : QVariant(m_groups[l.group].folder);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (const NotesListRow* row = rowAt(index.row()))
            return row->title;
        return l.group < 0 ? QVariant() : QVariant(m_groups[l.group].folder);
    default:
        return {};
    }
}

Qt::ItemFlags NotesListItemModel::flags(const QModelIndex& index) const
{
    if (!rowAt(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList NotesListItemModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

QMimeData* NotesListItemModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes)
        if (const NotesListRow* row = rowAt(index.row()))
            return dragData(row->id);
    return nullptr;
}

QMimeData* NotesListItemModel::dragData(const QString& id)
{
    auto* data = new QMimeData;
    data->setText(QStringLiteral("note-id:") + id);
    return data;
}

std::optional<int> NotesListItemModel::lineOfNote(const QString& id) const
{
    const auto it = m_lineOfNote.constFind(id);
    return it == m_lineOfNote.constEnd() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> NotesListItemModel::lineOfHeader(const QString& folder) const
{
    const auto it = m_lineOfHeader.constFind(folder);
    return it == m_lineOfHeader.constEnd() ? std::nullopt : std::optional<int>(*it);
}

QStringList NotesListItemModel::noteIDs() const
{
    QStringList ids;
    for (const Line& l : m_lines)
        if (l.kind == LineKind::row)
            ids << m_groups[l.group].rows[l.row].id;
    return ids;
}

std::optional<qsizetype> NotesListItemModel::keyTarget(const QStringList& ids, std::optional<qsizetype> at, int key)
{
    if (ids.isEmpty())
        return std::nullopt;
    switch (key) {
    case Qt::Key_Down:
        return !at ? 0 : std::min(*at + 1, ids.size() - 1);
    case Qt::Key_Up:
        return !at ? ids.size() - 1 : std::max<qsizetype>(*at - 1, 0);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return ids.size() - 1;
    default:
        return std::nullopt;
    }
}

} // namespace tollvane
