#include "meetings/hooks/MeetingHookDecision.h"

#include <QFileInfo>

namespace tollvane {

MeetingHookDecision::Outcome MeetingHookDecision::decide(bool enabled, const QString& path)
{
    if (!enabled)
        return SkipReason::disabled;
    const QString trimmed = path.trimmed();
    if (!trimmed.startsWith(QLatin1Char('/')))
        return SkipReason::pathNotAbsolute;
    const QFileInfo info(trimmed);
    if (!info.isFile() || !info.isExecutable())
        return SkipReason::pathNotExecutableFile;
    return Run {trimmed};
}

QString MeetingHookDecision::logText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::disabled:
        return QStringLiteral("disabled");
    case SkipReason::pathNotAbsolute:
        return QStringLiteral("path_not_absolute");
    case SkipReason::pathNotExecutableFile:
        break;
    }
    return QStringLiteral("path_not_executable_file");
}

} // namespace tollvane
