#pragma once
#include <QString>
#include <QTimeZone>
#include <optional>

class QDateTime;

namespace tollvane {

class DateFormatter;

// Fixed-pattern date formats shared by every subsystem, so file names, daily-note stems and time stamps
// never depend on the user's locale. One formatter per pattern and time zone, built on first use and kept
// for the process; the cache is guarded by a mutex that covers only lookup and insertion.
struct MarrowbeckDateFormat {
    // The cached formatter (locale en_US_POSIX) for `pattern` in `zone`; the same object on every call.
    static const DateFormatter& fmt(const QString& pattern, const QTimeZone& zone);

    static QString day(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone()); // "yyyy-MM-dd"
    static QString clock(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone()); // "HH:mm"
    static QString compact(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone()); // "HHmmss"

    // An ISO 8601 internet date-time such as "2025-03-04T16:05:09Z" or "...+01:00"; nothing otherwise.
    static std::optional<QDateTime> isoDate(const QString& text);
    // What a default ISO 8601 formatter writes: UTC to whole seconds, "2025-03-04T16:05:09Z".
    static QString isoString(const QDateTime& date);

    // Formatters created since launch (one per cache miss).
    static int builds();
};

} // namespace tollvane
