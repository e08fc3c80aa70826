#pragma once
#include "tasks/ActionItemDisplayOptions.h"
#include "tasks/ActionItemDraft.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <memory>

namespace tollvane {

// The task screens' texts, from the "Library" table with English defaults.
struct ActionItemsCopy {
    static QString viewTitle(ActionItemViewFilter::View view);
    static QString groupTitle(ActionItemGrouping::Kind kind);
    static QString groupTitle(const ActionItemDisplayOptions::Group::Key& key);
    static QString priorityName(TaskPriority priority);
    static QString priorityLabel(TaskPriority priority); // "" for normal
    static QString groupByName(ActionItemDisplayOptions::GroupBy groupBy);
    static QString checkboxLabel(const QString& title, bool done);
};

// The create dialog's names of a priority and a quick pick, and the short date of a due day on a chip (with the
// year only when it is not today's). Pure.
struct ActionItemCreateCopy {
    static QString priorityTitle(TaskPriority priority);
    static QString quickPickTitle(ActionItemDraft::QuickPick pick);
    static std::optional<QString> dueChip(
        const QString& due, const QDateTime& today, const QTimeZone& zone, const QLocale& locale = QLocale());
};

// A date format made from a template for one time zone and locale; immutable, shared by every thread.
struct TemplateDateFormatter {
    QString pattern;
    QTimeZone zone;
    QLocale locale;
    QString format(const QDateTime& date) const { return locale.toString(date.toTimeZone(zone), pattern); }
};

// One formatter per template, zone and locale for the life of the process. Any thread.
struct TemplateDateFormatterCache {
    static std::shared_ptr<const TemplateDateFormatter> formatter(
        const QString& templ, const QTimeZone& zone, const QLocale& locale);
};

} // namespace tollvane
