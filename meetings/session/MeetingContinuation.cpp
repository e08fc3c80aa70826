#include "meetings/session/MeetingContinuation.h"

namespace tollvane {

std::optional<QString> MeetingContinuation::identity(const std::optional<QUrl>& callURL,
    const std::optional<QString>& appBundleID, const std::optional<QString>& windowTitle)
{
    if (callURL && !callURL->host().isEmpty()) {
        QString path = callURL->path().toLower();
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty())
            return std::nullopt;
        return QStringLiteral("url:") + callURL->host().toLower() + path;
    }
    const QString bundle = appBundleID.value_or(QString()).trimmed();
    const QString title = windowTitle.value_or(QString()).trimmed();
    if (!bundle.isEmpty() && !title.isEmpty())
        return QStringLiteral("app:") + bundle + QLatin1Char('|') + title;
    return std::nullopt;
}

bool MeetingContinuation::continues(
    const std::optional<Ended>& last, const std::optional<QString>& identity, const QDateTime& at)
{
    if (!last || !identity || last->identity != identity || last->reason != EndReason::sourceEnded)
        return false;
    const qint64 since = last->endedAt.msecsTo(at);
    return since >= 0 && since <= windowSeconds * 1000; // both ends included
}

std::optional<QString> MeetingContinuation::padToCarry(
    const std::optional<Ended>& last, const std::optional<QString>& identity, const QDateTime& at)
{
    if (!continues(last, identity, at))
        return std::nullopt;
    return last->padText;
}

} // namespace tollvane
