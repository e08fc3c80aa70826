#include "settings/views/SettingsRailModel.h"

namespace tollvane {

using Kind = SettingsRail::Row::Kind;

SettingsRailModel::SettingsRailModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void SettingsRailModel::setRows(const QList<SettingsRail::Row>& rows)
{
    beginResetModel();
    m_list.clear();
    for (const auto& row : rows)
        if (row.kind == Kind::group || row.kind == Kind::section)
            m_list.append(row);
    endResetModel();
}

void SettingsRailModel::setSelected(std::optional<SettingsSection> selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (!m_list.isEmpty())
        emit dataChanged(index(0), index(int(m_list.size()) - 1), {IsCurrentRole});
}

QModelIndex SettingsRailModel::indexOf(SettingsSection section) const
{
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].kind == Kind::section && m_list[i].section == section)
            return index(i);
    return {};
}

int SettingsRailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant SettingsRailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size())
        return {};
    const auto& row = m_list[index.row()];
    const bool isSection = row.kind == Kind::section;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return isSection ? SettingsSections::title(row.section) : SettingsRailGroups::title(row.group);
    case KindRole:
        return int(row.kind);
    case SectionRole:
        return isSection ? QVariant(SettingsSections::toRaw(row.section)) : QVariant();
    case IsCurrentRole:
        return isSection && m_selected == row.section;
    case IsFirstRole:
        return index.row() == 0;
    case SymbolRole:
        return isSection ? QVariant(SettingsSections::systemImage(row.section)) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags SettingsRailModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_list[index.row()].kind == Kind::section ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace tollvane
