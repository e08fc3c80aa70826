#include "meetings/calls/BrowserCallLiveness.h"

#include "meetings/session/MeetingController.h"

namespace tollvane {

BrowserCallLiveness::Verdict BrowserCallLiveness::observe(bool isActive, const std::optional<QString>& title)
{
    if (!isActive) {
        fingerprint.reset();
        return Verdict::unknown;
    }
    const QString normalized = normalizedTitle(title.value_or(QString()));
    // A tab without a title (or only a badge) never ends a call.
    if (normalized.isEmpty())
        return Verdict::unknown;
    if (!fingerprint) {
        fingerprint = normalized;
        return Verdict::live;
    }
    return normalized == *fingerprint ? Verdict::live : Verdict::ended;
}

QString BrowserCallLiveness::normalizedTitle(const QString& title)
{
    QString text = title.trimmed();
    if (text.startsWith(u'(')) {
        const qsizetype close = text.indexOf(u')');
        if (close > 1) {
            const QString inside = text.mid(1, close - 1);
            if (std::all_of(inside.begin(), inside.end(), [](QChar c) { return c.isNumber(); }))
                text = text.mid(close + 1).trimmed();
        }
    }
    return text.toLower();
}

QString BrowserCallLiveness::endedLogLine(
    CallSource source, const std::optional<QString>& inCallTitle, const std::optional<QString>& nowTitle)
{
    return QStringLiteral("huddle-detect: call ended by tab title (%1) in-call=\"%2\" now=\"%3\"")
        .arg(CallSourceSlug::of(source), inCallTitle.value_or(QString()), normalizedTitle(nowTitle.value_or(QString())));
}

std::optional<QString> BrowserFrontTitle::observe(
    const std::optional<QString>& windowTitle, qint64 fileWrittenMs, qint64 nowMs, double nowSeconds)
{
    if (!windowTitle) {
        seen.reset();
        return std::nullopt;
    }
    if (seen != windowTitle) {
        seen = windowTitle;
        seenAtMs = nowMs;
        seenAtSeconds = nowSeconds;
    }
    if (fileWrittenMs >= seenAtMs || nowSeconds - seenAtSeconds >= holdSeconds)
        return seen;
    return std::nullopt;
}

std::optional<QString> BrowserGateDiagnostics::tick(
    bool isDiagnosing, bool isRunningInput, const std::optional<MatchedTab>& match)
{
    if (!isDiagnosing) {
        lastSnapshot.reset();
        secondsSinceLastEmit = 0;
        return std::nullopt;
    }
    const Snapshot snapshot {isRunningInput, match};
    const auto line = [&](const char* prefix) {
        const QString tab
            = match ? QStringLiteral("url=%1 title=%2").arg(match->url, match->title) : QStringLiteral("no-match");
        return QStringLiteral("huddle-detect[diag]: %1 isRunningInput=%2 %3")
            .arg(QLatin1String(prefix), isRunningInput ? QStringLiteral("true") : QStringLiteral("false"), tab);
    };
    if (!lastSnapshot || *lastSnapshot != snapshot) {
        lastSnapshot = snapshot;
        secondsSinceLastEmit = 0;
        return line("transition");
    }
    secondsSinceLastEmit += 2.0;
    if (secondsSinceLastEmit < 60.0)
        return std::nullopt;
    secondsSinceLastEmit = 0;
    return line("heartbeat");
}

} // namespace tollvane
