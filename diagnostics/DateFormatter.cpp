#include "diagnostics/DateFormatter.h"

#include <QDateTime>
#include <QTimeZone>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tollvane {

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

} // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(const QString& pattern, const QTimeZone& zone, const char* localeId)
    : m_pattern(pattern)
    , m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icu::Locale(localeId), status);
    if (U_FAILURE(status))
        return;
    format->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone.id()))));
    m_impl->format = std::move(format);
}

DateFormatter::~DateFormatter() = default;

bool DateFormatter::isValid() const
{
    return m_impl->format != nullptr;
}

QString DateFormatter::timeZoneId() const
{
    if (!m_impl->format)
        return QString();
    icu::UnicodeString id;
    m_impl->format->getTimeZone().getID(id);
    return fromIcu(id);
}

QString DateFormatter::string(const QDateTime& date) const
{
    if (!m_impl->format || !date.isValid())
        return QString();
    icu::UnicodeString out;
    std::lock_guard lock(m_mutex);
    m_impl->format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace tollvane
