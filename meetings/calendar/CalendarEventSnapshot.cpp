#include "meetings/calendar/CalendarEventSnapshot.h"

#include <array>
#include <utility>

namespace tollvane {

namespace {

constexpr std::array kAvailability {
    std::pair {CalendarEventAvailability::busy, "busy"},
    std::pair {CalendarEventAvailability::free, "free"},
    std::pair {CalendarEventAvailability::tentative, "tentative"},
    std::pair {CalendarEventAvailability::unavailable, "unavailable"},
};

constexpr std::array kAuthorization {
    std::pair {CalendarAuthorizationStatus::notDetermined, "notDetermined"},
    std::pair {CalendarAuthorizationStatus::restricted, "restricted"},
    std::pair {CalendarAuthorizationStatus::denied, "denied"},
    std::pair {CalendarAuthorizationStatus::fullAccess, "fullAccess"},
    std::pair {CalendarAuthorizationStatus::writeOnly, "writeOnly"},
};

template<typename Table, typename E> QString rawOf(const Table& table, E value)
{
    for (const auto& [e, raw] : table)
        if (e == value)
            return QString::fromLatin1(raw);
    return {};
}

template<typename E, typename Table> std::optional<E> fromRawIn(const Table& table, const QString& raw)
{
    for (const auto& [e, text] : table)
        if (raw == QLatin1String(text))
            return e;
    return std::nullopt;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QString toRaw(CalendarEventAvailability availability)
{
    return rawOf(kAvailability, availability);
}

std::optional<CalendarEventAvailability> calendarEventAvailabilityFromRaw(const QString& raw)
{
    return fromRawIn<CalendarEventAvailability>(kAvailability, raw);
}

QString toRaw(CalendarAuthorizationStatus status)
{
    return rawOf(kAuthorization, status);
}

std::optional<CalendarAuthorizationStatus> calendarAuthorizationStatusFromRaw(const QString& raw)
{
    return fromRawIn<CalendarAuthorizationStatus>(kAuthorization, raw);
}

QString CalendarEventSnapshot::normalizedTitle(const QString& title)
{
    return title.trimmed();
}

QStringList CalendarEventSnapshot::normalizedAttendees(const QList<std::optional<QString>>& names)
{
    QStringList out;
    for (const std::optional<QString>& name : names) {
        if (!name)
            continue;
        qsizetype b = 0, e = name->size();
        while (b < e && isSpaceOrTab(name->at(b)))
            ++b;
        while (e > b && isSpaceOrTab(name->at(e - 1)))
            --e;
        if (e > b)
            out << name->mid(b, e - b);
    }
    return out;
}

CalendarAccessPlan::Decision CalendarAccessPlan::decision(CalendarAuthorizationStatus status)
{
    switch (status) {
    case CalendarAuthorizationStatus::notDetermined:
        return Decision::ask;
    case CalendarAuthorizationStatus::fullAccess:
        return Decision::proceed;
    case CalendarAuthorizationStatus::restricted:
    case CalendarAuthorizationStatus::denied:
    case CalendarAuthorizationStatus::writeOnly:
        break;
    }
    return Decision::disabled;
}

QString CalendarAccessPlan::name(Decision decision)
{
    switch (decision) {
    case Decision::ask:
        return QStringLiteral("ask");
    case Decision::proceed:
        return QStringLiteral("proceed");
    case Decision::disabled:
        break;
    }
    return QStringLiteral("disabled");
}

} // namespace tollvane
