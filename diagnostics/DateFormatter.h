#pragma once
#include <QString>
#include <memory>
#include <mutex>

class QDateTime;
class QTimeZone;

namespace tollvane {

// A fixed-pattern date formatter over ICU, reading Unicode date patterns exactly as the platform formatter
// does. Configured once at construction; string() may be called from any thread (ICU documents its formatters
// as unsynchronized, so each call takes the formatter's own mutex).
class DateFormatter {
public:
    DateFormatter(const QString& pattern, const QTimeZone& zone, const char* localeId = "en_US_POSIX");
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    const QString& pattern() const { return m_pattern; }
    // The ICU zone identifier in use ("Etc/Unknown" when ICU does not know the zone asked for).
    QString timeZoneId() const;
    bool isValid() const;
    QString string(const QDateTime& date) const;

private:
    struct Impl;
    QString m_pattern;
    std::unique_ptr<Impl> m_impl;
    mutable std::mutex m_mutex;
};

} // namespace tollvane
