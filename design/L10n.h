#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <variant>

namespace tollvane {

// The one lookup of user-visible texts. A key is looked up in the named table of the in-app language, then of
// the bundle's own localization, and the English default written at the call site is the last resort. Tables
// are JSON objects of key to text, one file per table: <bundle>/<language code>/<Table>.json.
//
// A text that takes values is a printf-style pattern the caller formats with format(). A translation whose
// placeholders differ from its default's counts as missing, so a bad translation can never feed the
// formatter arguments of the wrong kind or number. Returned texts name Linux keys and places (MacTextMapping).
//
// Any thread: the language-folder cache is guarded by one mutex, held across opening a folder; each opened
// folder guards its parsed tables with its own. The hooks are read under a second mutex.
struct L10n {
    static QString string(const QString& key, const QString& table, const QString& defaultText);

    // The in-app language: the trimmed "appLanguage" when not empty, else the catalogue's choice for the
    // system language ("en" when the system gives none).
    static QString inAppLanguage();

    // Placeholders: "%@" a text, "%d" an integer, "%1$@" / "%2$d" ... positional, "%%" a percent sign.
    using Arg = std::variant<QString, qint64>;
    // Formats without a locale. A placeholder without its argument, or any other %-sequence, stays as written.
    static QString format(const QString& pattern, const QList<Arg>& args);
    // True when `translation` is well formed and uses exactly the argument slots and kinds of `defaultText`.
    static bool placeholdersMatch(const QString& translation, const QString& defaultText);

    // Process-wide hooks, filled once by the application; inert until then.
    // The folder that holds the language folders; empty means no tables are installed.
    static void setBundlePath(const QString& path);
    // The stored "appLanguage" value, untrimmed. Absent: unset.
    static void setAppLanguageSource(std::function<QString()> source);
    // The language catalogue's default for a system language code. Absent: the system code itself.
    static void setLanguageSelection(std::function<QString(const QString& systemCode)> select);
    // The system's language code (primary subtag). Absent: that of the system locale, "en" when it has none.
    static void setSystemLanguageCode(std::function<QString()> source);
    // The system's preferred languages, best first, from which the bundle picks its own localization once per
    // bundle path. Absent: the system locale's UI languages.
    static void setPreferredLanguages(std::function<QStringList()> source);
};

} // namespace tollvane
