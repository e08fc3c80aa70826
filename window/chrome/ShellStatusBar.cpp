#include "window/chrome/ShellStatusBar.h"

#include "design/L10n.h"

#include <QRegularExpression>

namespace tollvane {

QString ShellStatusBar::noteCountHelp()
{
    return L10n::string(QStringLiteral("library.status.notes_count_help"), QStringLiteral("Library"),
        QStringLiteral("Every note except dictations, which the Dictations folder counts."));
}

ShellStatusBar::Age ShellStatusBar::age(const QDateTime& lastSynced, const QDateTime& now)
{
    const double elapsed = double(lastSynced.msecsTo(now)) / 1000.0;
    if (elapsed < 60)
        return {Age::Kind::justNow, 0};
    const qint64 minutes = qint64(elapsed / 60);
    if (minutes < 60)
        return {Age::Kind::minutes, minutes};
    if (minutes < 1440)
        return {Age::Kind::hours, minutes / 60};
    return {Age::Kind::days, minutes / 1440};
}

QString ShellStatusBar::modelLabel(const QString& whisperModelID, bool klavonEngine)
{
    if (klavonEngine)
        return QStringLiteral("Klavon-2");
    static const QRegularExpression separators(QStringLiteral("[-._]"));
    static const QRegularExpression dateStamp(QStringLiteral("\\Av[0-9]{6,}\\z"));
    QStringList kept;
    for (const QString& piece : whisperModelID.split(separators, Qt::SkipEmptyParts)) {
        if (!dateStamp.match(piece).hasMatch())
            kept << piece;
    }
    return kept.isEmpty() ? QStringLiteral("Whisper") : QStringLiteral("Whisper ") + kept.join(QLatin1Char(' '));
}

bool ShellStatusBar::klavonEngineInUse(const QString& transcriptionEngine, bool klavonModelReady)
{
    return transcriptionEngine != QLatin1String("whisperkit") && klavonModelReady;
}

QList<ShellStatusBar::RightItem> ShellStatusBar::rightItems(
    const QString& modelLabel, int approvedAgentCount, bool secondBrainEnabled)
{
    QList<RightItem> items {{RightItem::Kind::localMode, modelLabel, 0}};
    if (secondBrainEnabled && approvedAgentCount > 0)
        items << RightItem {RightItem::Kind::agentsConnected, QString(), approvedAgentCount};
    return items;
}

} // namespace tollvane
