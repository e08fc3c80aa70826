#include "meetings/session/MeetingIdlePlan.h"

#include <QRegularExpression>

namespace tollvane {

namespace {

bool atLeastAfter(const QDateTime& now, const QDateTime& since, double seconds)
{
    return since.msecsTo(now) >= qint64(seconds * 1000);
}

bool holdsLetterOrDigit(const QString& word)
{
    // Code points, so a letter outside the basic plane counts and an emoji does not.
    for (const char32_t c : word.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            return true;
    }
    return false;
}

} // namespace

std::optional<MeetingIdlePlan::Effect> MeetingIdlePlan::observe(int meaningfulTotal, const QDateTime& now)
{
    if (autoPaused)
        return std::nullopt;
    if (meaningfulTotal > lastSegmentTotal) {
        lastSegmentTotal = meaningfulTotal;
        lastActivityAt = now;
        if (nudgeVisible) {
            nudgeVisible = false;
            nudgeShownAt.reset();
            return Effect::clearNudge;
        }
        return std::nullopt;
    }
    if (nudgeVisible) {
        if (nudgeShownAt && atLeastAfter(now, *nudgeShownAt, autoPauseAfterSeconds)) {
            nudgeVisible = false;
            nudgeShownAt.reset();
            autoPaused = true;
            return Effect::autoPause;
        }
        return std::nullopt;
    }
    if (snoozedUntil && now < *snoozedUntil)
        return std::nullopt;
    if (atLeastAfter(now, lastActivityAt, nudgeAfterSeconds)) {
        nudgeVisible = true;
        nudgeShownAt = now;
        return Effect::showNudge;
    }
    return std::nullopt;
}

void MeetingIdlePlan::snooze(const QDateTime& now)
{
    nudgeVisible = false;
    nudgeShownAt.reset();
    lastActivityAt = now;
    snoozedUntil = now.addMSecs(qint64(snoozeSeconds * 1000));
}

void MeetingIdlePlan::rearm(const QDateTime& now, int meaningfulTotal)
{
    autoPaused = false;
    nudgeVisible = false;
    nudgeShownAt.reset();
    snoozedUntil.reset();
    lastActivityAt = now;
    lastSegmentTotal = meaningfulTotal;
}

int MeetingIdlePlan::meaningfulCount(const QStringList& texts)
{
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    int count = 0;
    for (const QString& text : texts) {
        int words = 0;
        for (const QString& word : text.split(space, Qt::SkipEmptyParts)) {
            if (holdsLetterOrDigit(word))
                ++words;
        }
        if (words >= 3)
            ++count;
    }
    return count;
}

QString MeetingEndLogLines::idleNudgeShown(int thresholdSeconds, const QString& sessionID)
{
    return QStringLiteral("meeting: idle nudge shown, no speech for %1s session=%2")
        .arg(thresholdSeconds)
        .arg(sessionID);
}

QString MeetingEndLogLines::idleAutoPaused(int afterSeconds, const QString& sessionID)
{
    return QStringLiteral("meeting: idle auto-paused, no answer for %1s session=%2").arg(afterSeconds).arg(sessionID);
}

} // namespace tollvane
