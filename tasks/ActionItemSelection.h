#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The selected task rows of a page, changed only by `reduce` with the ids of the rows in screen order. Pure.
struct ActionItemSelection {
    struct State {
        QSet<QString> selected;
        std::optional<QString> anchor; // where a Shift-click range starts
        bool operator==(const State&) const = default;
    };
    struct Event {
        enum class Kind { click, commandClick, shiftClick, checkboxClick, selectBoxToggle, keepOnly, selectAll, clear };
        Kind kind = Kind::clear;
        QString id;
        QSet<QString> visible; // keepOnly
        static Event click(const QString& id) { return {Kind::click, id, {}}; }
        static Event commandClick(const QString& id) { return {Kind::commandClick, id, {}}; }
        static Event shiftClick(const QString& id) { return {Kind::shiftClick, id, {}}; }
        static Event checkboxClick(const QString& id) { return {Kind::checkboxClick, id, {}}; }
        static Event selectBoxToggle(const QString& id) { return {Kind::selectBoxToggle, id, {}}; }
        static Event keepOnly(const QSet<QString>& visible) { return {Kind::keepOnly, {}, visible}; }
        static Event selectAll() { return {Kind::selectAll, {}, {}}; }
        static Event clear() { return {Kind::clear, {}, {}}; }
    };
    static State reduce(const State& state, const Event& event, const QStringList& visibleOrder);
};

// Rows hidden at once when the selection is marked done, before the writes finish; the ones that failed come back.
struct ActionItemMarks {
    enum class CheckboxAction { complete, undo };
    QSet<QString> hidden;
    int failedCount = 0;
    bool operator==(const ActionItemMarks&) const = default;
};

} // namespace tollvane
