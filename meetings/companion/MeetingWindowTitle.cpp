#include "meetings/companion/MeetingWindowTitle.h"

#include <QSet>
#include <QStringList>

namespace tollvane {

namespace {

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<QString> MeetingWindowTitle::clean(const std::optional<QString>& title, const QString& appName)
{
    // Removed in this order: " - Zoom" goes before "Zoom Meeting" is looked for.
    static const QStringList decorations = {QStringLiteral(" - Google Meet"), QStringLiteral(" | Microsoft Teams"),
        QStringLiteral("Microsoft Teams"), QStringLiteral(" - Zoom"), QStringLiteral("Zoom Meeting"),
        QStringLiteral("Meet - "), QStringLiteral("Slack - "), QStringLiteral(" - Slack"), QStringLiteral("Discord")};
    static const QSet<QString> genericTitles
        = {QStringLiteral("meeting"), QStringLiteral("huddle"), QStringLiteral("zoom meeting")};
    if (!title)
        return std::nullopt;
    QString text = title->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (const QString& decoration : decorations)
        text.remove(decoration, Qt::CaseInsensitive);
    text = trimmedSpacesAndTabs(text);
    if (text.isEmpty() || text.compare(appName, Qt::CaseInsensitive) == 0 || genericTitles.contains(text.toLower()))
        return std::nullopt;
    return text;
}

} // namespace tollvane
