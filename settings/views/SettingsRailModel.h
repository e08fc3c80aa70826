#pragma once
#include "settings/SettingsRoute.h"

#include <QAbstractListModel>

namespace tollvane {

// The rail's scroll list as an item model: the `group` and `section` rows of the rail's rows, in their order. The
// way back and the footers are drawn apart from the list (SettingsQuietRail). Main thread.
class SettingsRailModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // SettingsRail::Row::Kind as int
        SectionRole, // the section's raw value (section rows)
        IsCurrentRole,
        IsFirstRole, // the first entry of the list: its heading sits flush with the top
        SymbolRole,
    };

    explicit SettingsRailModel(QObject* parent = nullptr);

    void setRows(const QList<SettingsRail::Row>& rows);
    void setSelected(std::optional<SettingsSection> selected);
    const QList<SettingsRail::Row>& listRows() const { return m_list; }
    QModelIndex indexOf(SettingsSection section) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<SettingsRail::Row> m_list;
    std::optional<SettingsSection> m_selected;
};

} // namespace tollvane
