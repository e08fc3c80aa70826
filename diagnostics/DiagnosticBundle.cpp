#include "diagnostics/DiagnosticBundle.h"

#include "diagnostics/LogScrubber.h"
#include "diagnostics/LogTail.h"

#include <QFile>

namespace tollvane {

const QStringList& DiagnosticBundle::forbiddenKeyMarkers()
{
    static const QStringList markers {QStringLiteral("token"), QStringLiteral("key"), QStringLiteral("password")};
    return markers;
}

QMap<QString, QString> DiagnosticBundle::sanitizedSettings(const QMap<QString, QString>& settings)
{
    QMap<QString, QString> kept;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString name = it.key().toLower();
        const bool secret = std::any_of(forbiddenKeyMarkers().begin(), forbiddenKeyMarkers().end(),
            [&](const QString& marker) { return name.contains(marker); });
        if (!secret)
            kept.insert(it.key(), it.value());
    }
    return kept;
}

QStringList DiagnosticBundle::recentLogLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = LogTail::decode(file.readAll(), logTailBytes);
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = LogScrubber::scrub(line);
    return lines;
}

} // namespace tollvane
