#include "meetings/hooks/MeetingHookLog.h"

#include "diagnostics/LogRotation.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"
#include "platform/paths/PrivateFiles.h"

namespace tollvane {

QString MeetingHookLog::url()
{
    return AppPaths::applicationSupportDir() + QStringLiteral("/meeting-hook.log");
}

SerialQueue& MeetingHookLog::queue()
{
    static SerialQueue queue {QString::fromLatin1(queueLabel)};
    return queue;
}

void MeetingHookLog::append(const QString& line)
{
    PrivateFiles::ensureFolder(AppPaths::applicationSupportDir());
    LogRotation::rotateAndAppend((line + QLatin1Char('\n')).toUtf8(), url(), queue(), capBytes, keepBytes);
}

} // namespace tollvane
