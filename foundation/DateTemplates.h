#pragma once
#include <QLocale>
#include <QString>

namespace tollvane {

// A locale's own date pattern for a date template. Templates: "j:mm" or "jmm" (the short time without seconds),
// "MMMd" (month and day) and "MMMdyyyy" or "yMMMd" (month, day and year), in the locale's order. Any thread.
struct DateTemplates {
    static QString patternFor(const QString& templ, const QLocale& locale);
};

} // namespace tollvane
