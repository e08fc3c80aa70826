#include "tasks/ManualTaskEntry.h"

namespace tollvane {

QString ManualTaskEntry::insertingLine(
    const QString& line, const std::optional<QString>& existing, const QString& title, const QString& createdISO)
{
    if (existing && !existing->isEmpty()) {
        QString text = *existing;
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        return text + line + QLatin1Char('\n');
    }
    return QStringLiteral("---\ntitle: \"") + QString(title).replace(u'"', u'\'')
        + QStringLiteral("\"\ntype: task\ncreated: ") + createdISO + QStringLiteral("\nsource: marrowbeck\n---\n")
        + line + QLatin1Char('\n');
}

} // namespace tollvane
