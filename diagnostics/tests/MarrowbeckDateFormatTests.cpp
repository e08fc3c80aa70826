#include "diagnostics/DateFormatter.h"
#include "diagnostics/MarrowbeckDateFormat.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unicode/locid.h>

using namespace tollvane;

namespace {

QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

QTimeZone zone(const char* id)
{
    return QTimeZone(QByteArray(id));
}

} // namespace

TEST(MarrowbeckDateFormat, AccessorsFormatTheirPatternsInTheGivenZone)
{
    struct Case {
        const char* instant;
        const char* zone;
        const char* day;
        const char* clock;
        const char* compact;
    };
    const Case cases[] = {
        {"2025-03-04T16:05:09Z", "Europe/Berlin", "2025-03-04", "17:05", "170509"},
        {"2025-03-04T16:05:09Z", "UTC", "2025-03-04", "16:05", "160509"},
        {"2025-03-04T16:05:09Z", "Asia/Tokyo", "2025-03-05", "01:05", "010509"},
        {"2025-03-04T16:05:09Z", "America/Los_Angeles", "2025-03-04", "08:05", "080509"},
        {"2025-07-01T22:30:00Z", "Europe/Berlin", "2025-07-02", "00:30", "003000"}, // summer time
        {"2025-12-31T23:59:59Z", "UTC", "2025-12-31", "23:59", "235959"}, // 24-hour clock
        {"2025-01-01T00:00:00Z", "America/New_York", "2024-12-31", "19:00", "190000"},
        {"2025-03-04T04:05:09Z", "Asia/Kolkata", "2025-03-04", "09:35", "093509"}, // half-hour offset
    };
    for (const Case& c : cases) {
        const QDateTime when = utc(c.instant);
        const QTimeZone tz = zone(c.zone);
        ASSERT_TRUE(tz.isValid()) << c.zone;
        EXPECT_EQ(MarrowbeckDateFormat::day(when, tz), QLatin1String(c.day)) << c.instant << " " << c.zone;
        EXPECT_EQ(MarrowbeckDateFormat::clock(when, tz), QLatin1String(c.clock)) << c.instant << " " << c.zone;
        EXPECT_EQ(MarrowbeckDateFormat::compact(when, tz), QLatin1String(c.compact)) << c.instant << " " << c.zone;
    }
}

TEST(MarrowbeckDateFormat, ReadsUnicodePatternLettersAsThePlatformFormatterDoes)
{
    // Letters whose meaning differs between Unicode patterns and Qt's own format strings.
    const QDateTime when = utc("2025-03-04T16:05:09.042Z");
    const QTimeZone tz = zone("UTC");
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-MM-dd HH:mm:ss.SSS", "2025-03-04 16:05:09.042"}, {"EEE, d MMM yyyy", "Tue, 4 Mar 2025"},
        {"h:mm a", "4:05 PM"}, {"yyyyMMdd'T'HHmm", "20250304T1605"},
        {"'it''s' D", "it's 63"}, // quoted literal with an escaped quote; day of year
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(MarrowbeckDateFormat::fmt(QString::fromLatin1(pattern), tz).string(when), QLatin1String(expected))
            << pattern;
}

TEST(MarrowbeckDateFormat, SamePatternAndZoneReuseOneFormatter)
{
    const QTimeZone tz = zone("Europe/Berlin");
    const DateFormatter& first = MarrowbeckDateFormat::fmt(QStringLiteral("yyyy-MM-dd"), tz);
    const int builds = MarrowbeckDateFormat::builds();
    const DateFormatter& second = MarrowbeckDateFormat::fmt(QStringLiteral("yyyy-MM-dd"), tz);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(MarrowbeckDateFormat::builds(), builds);
    MarrowbeckDateFormat::day(QDateTime::currentDateTimeUtc(), tz);
    EXPECT_EQ(MarrowbeckDateFormat::builds(), builds);
}

TEST(MarrowbeckDateFormat, SamePatternInTwoZonesGivesTwoFormatters)
{
    const int builds = MarrowbeckDateFormat::builds();
    const DateFormatter& a = MarrowbeckDateFormat::fmt(QStringLiteral("HH 'a'"), zone("Europe/Paris"));
    const DateFormatter& b = MarrowbeckDateFormat::fmt(QStringLiteral("HH 'a'"), zone("Asia/Tokyo"));
    EXPECT_NE(&a, &b);
    EXPECT_EQ(MarrowbeckDateFormat::builds(), builds + 2);
    EXPECT_EQ(a.timeZoneId(), QStringLiteral("Europe/Paris"));
    EXPECT_EQ(b.timeZoneId(), QStringLiteral("Asia/Tokyo"));
}

TEST(MarrowbeckDateFormat, IgnoresTheUsersLocaleAndCalendar)
{
    // Arabic digits and a Buddhist calendar as the user's choice must not reach file names.
    const icu::Locale icuBefore = icu::Locale::getDefault();
    const QLocale qtBefore;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist;numbers=arab"), status);
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));

    const QDateTime when = utc("2025-03-04T16:05:09Z");
    const QTimeZone tz = zone("Asia/Bangkok");
    const QString day = MarrowbeckDateFormat::fmt(QStringLiteral("yyyy-MM-dd HH:mm:ss"), tz).string(when);

    icu::Locale::setDefault(icuBefore, status);
    QLocale::setDefault(qtBefore);
    EXPECT_EQ(day, QStringLiteral("2025-03-04 23:05:09"));
}

TEST(MarrowbeckDateFormat, SharedFormatterIsSafeAcrossThreads)
{
    const QTimeZone tz = zone("UTC");
    const DateFormatter& f = MarrowbeckDateFormat::fmt(QStringLiteral("yyyy-MM-dd HH:mm:ss"), tz);
    const QDateTime base = utc("2001-01-01T00:00:00Z");
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                const QDateTime when = base.addSecs(qint64(t) * 86'400'000 / 7 + i * 3'607);
                if (f.string(when) != when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(MarrowbeckDateFormat, IsoDateReadsInternetDateTimesOnly)
{
    const QDateTime instant = utc("2025-03-04T16:05:09Z");
    const std::pair<const char*, std::optional<QDateTime>> cases[] = {
        {"2025-03-04T16:05:09Z", instant},
        {"2025-03-04T17:05:09+01:00", instant},
        {"2025-03-04T11:35:09-04:30", instant},
        {"2025-03-04T17:05:09+0100", instant},
        {"2025-03-04", std::nullopt},
        {"2025-03-04T16:05:09", std::nullopt},
        {"2025-03-04T16:05:09.120Z", std::nullopt},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-03-04T24:00:00Z", std::nullopt},
        {" 2025-03-04T16:05:09Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = MarrowbeckDateFormat::isoDate(QString::fromLatin1(text));
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch()) << text;
        }
    }
}
