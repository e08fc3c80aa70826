#include "vault/VaultDoc.h"

#include "foundation/TextChars.h"

namespace tollvane {

namespace {

// Reads `count` decimal digits at `at`; -1 when any is missing.
int digits(QStringView s, qsizetype at, int count)
{
    if (at + count > s.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::optional<QDate> fullDate(QStringView s)
{
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-')
        return std::nullopt;
    const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return std::nullopt;
    const QDate date(y, m, d);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// "yyyy-MM-ddTHH:mm:ss" then "Z" or "+HH:mm" / "-HH:mm"; nothing before or after.
std::optional<QDateTime> internetDateTime(QStringView s)
{
    const auto date = fullDate(s);
    if (!date || s.size() < 20 || (s[10] != u'T' && s[10] != u't') || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    if (h < 0 || mi < 0 || sec < 0)
        return std::nullopt;
    const QTime time(h, mi, sec);
    if (!time.isValid())
        return std::nullopt;
    const QStringView zone = s.mid(19);
    int offset = 0;
    if (zone == u"Z" || zone == u"z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == u'+' || zone[0] == u'-') && zone[3] == u':') {
        const int oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return QDateTime(*date, time, Qt::OffsetFromUTC, offset).toUTC();
}

} // namespace

std::optional<QDateTime> VaultDoc::parseCreated(const std::optional<QString>& created)
{
    if (!created)
        return std::nullopt;
    const QStringView s(*created);
    if (auto instant = internetDateTime(s))
        return instant;
    if (s.size() == 10) {
        if (const auto date = fullDate(s))
            return QDateTime(*date, QTime(0, 0), Qt::UTC);
    }
    return std::nullopt;
}

} // namespace tollvane
