#include "meetings/calendar/CalendarEventSnapshot.h"
#include "meetings/calendar/CalendarStatusCache.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(CalendarAccessPlan, OnlyFullAccessProceedsAndOnlyAnUnaskedStatusAsks)
{
    using S = CalendarAuthorizationStatus;
    using D = CalendarAccessPlan::Decision;
    const std::pair<S, D> table[] = {
        {S::notDetermined, D::ask},
        {S::restricted, D::disabled},
        {S::denied, D::disabled},
        {S::fullAccess, D::proceed},
        {S::writeOnly, D::disabled},
    };
    for (const auto& [status, decision] : table) {
        EXPECT_EQ(CalendarAccessPlan::decision(status), decision) << toRaw(status).toStdString();
        EXPECT_EQ(calendarAuthorizationStatusFromRaw(toRaw(status)), status);
    }
    EXPECT_EQ(CalendarAccessPlan::name(D::proceed), QStringLiteral("proceed"));
    EXPECT_EQ(calendarAuthorizationStatusFromRaw(QStringLiteral("FullAccess")), std::nullopt);
    EXPECT_EQ(calendarEventAvailabilityFromRaw(QStringLiteral("tentative")), CalendarEventAvailability::tentative);
}

TEST(CalendarEventSnapshot, TrimsAttendeeNamesOfSpacesAndTabsOnlyAndDropsTheEmptyOnes)
{
    const QList<std::optional<QString>> names {
        QStringLiteral("  Ana "), QString(), std::nullopt, QStringLiteral("\tBo"), QStringLiteral("\n\n")};
    EXPECT_EQ(CalendarEventSnapshot::normalizedAttendees(names),
        (QStringList {QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("\n\n")}));
    EXPECT_EQ(CalendarEventSnapshot::normalizedTitle(QStringLiteral(" \n\t ")), QString());
}

TEST(CalendarEventSnapshot, SnapshotsDifferingOnlyInRecurrenceAreNotEqual)
{
    CalendarEventSnapshot a;
    a.id = QStringLiteral("e1");
    CalendarEventSnapshot b = a;
    b.isRecurringOccurrence = true;
    EXPECT_NE(a, b);
}

TEST(CalendarStatusCache, HoldsNoStatusBeforeTheFirstRefreshAndTheLatestAfter)
{
    CalendarAuthorizationStatus platform = CalendarAuthorizationStatus::denied;
    CalendarStatusCache cache([&] { return platform; });
    EXPECT_EQ(cache.value(), std::nullopt);
    EXPECT_EQ(cache.refresh(), CalendarAuthorizationStatus::denied);
    platform = CalendarAuthorizationStatus::fullAccess;
    EXPECT_EQ(cache.value(), CalendarAuthorizationStatus::denied);
    EXPECT_EQ(cache.refresh(), CalendarAuthorizationStatus::fullAccess);
    EXPECT_EQ(cache.value(), CalendarAuthorizationStatus::fullAccess);
}
