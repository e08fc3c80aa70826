#include "window/palette/PaletteCopy.h"

#include "design/L10n.h"

namespace tollvane {

namespace {

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

QList<PaletteCopy::Hint> PaletteCopy::hints()
{
    return {
        {QStringLiteral("↑↓"), lib("library.palette.hint_navigate", "navigate")},
        {QStringLiteral("↵"), lib("library.palette.hint_open", "open")},
        {QStringLiteral("⌘↵"), lib("library.palette.hint_open_new_tab", "open in new tab")},
        {QStringLiteral("tab"), lib("library.palette.hint_scope", "scope")},
        {QStringLiteral("esc"), lib("library.palette.hint_close", "close")},
    };
}

QList<PaletteCopy::Hint> PaletteCopy::hints(PaletteIntent intent)
{
    QList<Hint> list = hints();
    if (intent == PaletteIntent::open)
        return list;
    QList<Hint> out;
    for (Hint h : list) {
        if (h.keys == QStringLiteral("⌘↵"))
            continue;
        if (h.keys == QStringLiteral("↵"))
            h.label = lib("library.palette.verb_pin", "Pin").toLower();
        out << h;
    }
    return out;
}

std::optional<QString> PaletteCopy::editedMeta(
    const std::optional<QDateTime>& modified, const QDateTime& now, const QLocale& locale, const QTimeZone& zone)
{
    if (!modified)
        return std::nullopt;
    // Whole seconds, cut toward zero; a date in the future reads as just now.
    const qint64 s = (now.toMSecsSinceEpoch() - modified->toMSecsSinceEpoch()) / 1000;
    const auto counted = [](const char* key, const char* english, qint64 n) {
        return L10n::format(lib(key, english), {n});
    };
    if (s < 60)
        return lib("library.palette.edited_just_now", "edited just now");
    if (s < 3600)
        return counted("library.palette.edited_minutes", "edited %dm ago", s / 60);
    if (s < 86400)
        return counted("library.palette.edited_hours", "edited %dh ago", s / 3600);
    if (s < 604800)
        return counted("library.palette.edited_days", "edited %dd ago", s / 86400);
    const QDate day = modified->toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    return locale.toString(day, day.year() == today.year() ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy"));
}

QString PaletteCopy::noteMeta(const QString& folder, bool isPinned, const std::optional<QString>& edited)
{
    const QString crumb = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QStringLiteral(" / "));
    const QString second = isPinned ? lib("library.sidebar.pinned_header", "Pinned") : edited.value_or(QString());
    if (second.isEmpty())
        return crumb;
    if (crumb.isEmpty())
        return second;
    return crumb + QStringLiteral(" · ") + second;
}

} // namespace tollvane
