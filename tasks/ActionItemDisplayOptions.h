#pragma once
#include "tasks/TaskViews.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <variant>

namespace tollvane {

class UserDefaults;

// The filters, grouping, sort and layout of the task page, and the rows and screen order they give. Stored as
// JSON under "actionItemsDisplayOptions"; an unreadable value loads as the defaults. Pure but for load and save.
struct ActionItemDisplayOptions {
    enum class GroupBy { due, priority, source };
    enum class Sort { due, priority };
    enum class Layout { list, board };

    QSet<TaskPriority> priorities;
    QSet<ActionItemGrouping::Source> sources;
    QSet<ActionItemGrouping::Kind> dues;
    GroupBy groupBy = GroupBy::due;
    Sort sort = Sort::due;
    Layout layout = Layout::list;
    bool operator==(const ActionItemDisplayOptions&) const = default;

    struct Group {
        using Key = std::variant<ActionItemGrouping::Kind, TaskPriority, ActionItemGrouping::Source>;
        Key key;
        QList<SourcedTask> tasks;
        bool operator==(const Group&) const = default;
        // "due.", "priority." or "source." and the raw value.
        static QString id(const Key& key);
        QString id() const { return id(key); }
    };
    struct ListRow {
        QString id; // "g:" and the group id, or "t:" and the task id
        std::variant<Group, SourcedTask> kind;
    };

    QList<SourcedTask> filtered(const QList<SourcedTask>& tasks, const QDateTime& now, const QTimeZone& zone) const;
    QList<Group> apply(const QList<SourcedTask>& tasks, const QDateTime& now, const QTimeZone& zone) const;

    static QList<ListRow> listRows(
        const QList<Group>& groups, const QSet<QString>& collapsed, const QList<SourcedTask>& doneRows);
    static QStringList visibleOrder(const QList<Group>& groups, const QSet<QString>& collapsed, Layout layout);
    static const QSet<QString>& defaultCollapsed(); // {"due.noDate"}

    QByteArray encoded() const;
    static ActionItemDisplayOptions decoded(const QByteArray& data);
    static ActionItemDisplayOptions load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

private:
    QList<SourcedTask> sorted(const QList<SourcedTask>& tasks) const;
};

} // namespace tollvane
