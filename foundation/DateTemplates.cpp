#include "foundation/DateTemplates.h"

#include <QRegularExpression>

namespace tollvane {

QString DateTemplates::patternFor(const QString& templ, const QLocale& locale)
{
    if (templ == QLatin1String("j:mm") || templ == QLatin1String("jmm")) {
        QString p = locale.timeFormat(QLocale::ShortFormat);
        static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
        p.remove(seconds);
        return p;
    }
    // Month and day (and year) in the locale's own order, from its long date without the weekday.
    QString p = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*,?\\s*d{4}"));
    p.remove(weekday);
    p.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    if (!p.contains(QStringLiteral("MMM")))
        p.replace(QRegularExpression(QStringLiteral("M{1,2}")), QStringLiteral("MMM"));
    p.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    if (templ == QLatin1String("MMMd")) {
        static const QRegularExpression yearLead(QStringLiteral("^yyyy\\S?\\s*"));
        static const QRegularExpression yearTail(QStringLiteral("[\\s,./-]*yyyy\\S?"));
        if (p.startsWith(QStringLiteral("yyyy")))
            p.remove(yearLead);
        else
            p.remove(yearTail);
    }
    return p.trimmed();
}

} // namespace tollvane
