#pragma once
#include "tasks/ActionItem.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The fields of one new action item as the create dialog holds them, and the Markdown lines they become: one task
// line, then the description as indented lines escaped so they never start a Markdown block. Days travel as
// yyyy-MM-dd texts in the Gregorian calendar of a time zone. Pure.
struct ActionItemDraft {
    enum class Status { open, done };
    enum class QuickPick { today, tomorrow, nextWeek };

    QString title;
    QString description;
    Status status = Status::open;
    TaskPriority priority = TaskPriority::normal;
    QString assignee = QStringLiteral("me");
    QString due;
    QString tags;
    QString linkedNote; // a note title
    bool operator==(const ActionItemDraft&) const = default;

    static ActionItemDraft fromQuickAdd(const ActionItem& item);
    static QString toRaw(Status status);
    static std::optional<Status> statusFromRaw(const QString& raw);

    // None when the cleaned title is empty.
    static std::optional<QStringList> lines(const ActionItemDraft& draft);
    // The title without due and done stamps or priority signs, its white space made single spaces.
    static QString cleanedTitle(const QString& title);
    static QStringList tagList(const QString& tags);
    static QStringList descriptionLines(const QString& description);

    // The start of that day in the zone; none for another shape or a day the calendar rolls over.
    static std::optional<QDateTime> date(const QString& iso, const QTimeZone& zone);
    static QString isoDay(const QDateTime& date, const QTimeZone& zone);
    static QString quickPickDate(QuickPick pick, const QDateTime& today, const QTimeZone& zone);
    static const QSet<QChar>& escapedStarts();
};

} // namespace tollvane
