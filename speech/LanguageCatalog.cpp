#include "speech/LanguageCatalog.h"

#include <QSettings>
#include <QStringList>

namespace tollvane {

const QList<LanguageCatalog::Entry>& LanguageCatalog::entries()
{
    static const QList<Entry> list = {
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Spanish"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("French"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("Deutsch")},
        {QStringLiteral("pt-BR"), QStringLiteral("Portuguese (Brazil)"), QStringLiteral("Português (Brasil)")},
        {QStringLiteral("it"), QStringLiteral("Italian"), QStringLiteral("Italiano")},
        {QStringLiteral("ja"), QStringLiteral("Japanese"), QStringLiteral("日本語")},
        {QStringLiteral("zh-Hans"), QStringLiteral("Chinese (Simplified)"), QStringLiteral("简体中文")},
        {QStringLiteral("ko"), QStringLiteral("Korean"), QStringLiteral("한국어")},
        {QStringLiteral("nl"), QStringLiteral("Dutch"), QStringLiteral("Nederlands")},
    };
    return list;
}

bool LanguageCatalog::contains(const QString& code)
{
    for (const Entry& e : entries()) {
        if (e.code == code)
            return true;
    }
    return false;
}

QString LanguageCatalog::languageSubtag(const QString& code)
{
    const QStringList pieces = code.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return (pieces.isEmpty() ? code : pieces.first()).toLower();
}

QString LanguageCatalog::defaultSelection(const QString& systemCode)
{
    if (contains(systemCode))
        return systemCode;
    const QString subtag = languageSubtag(systemCode);
    for (const Entry& e : entries()) {
        if (languageSubtag(e.code) == subtag)
            return e.code;
    }
    return QStringLiteral("en");
}

QString LanguageCatalog::englishName(const QString& code)
{
    for (const Entry& e : entries()) {
        if (e.code == code)
            return e.englishName;
    }
    return code;
}

bool LanguageSwitch::apply(const QString& code, QSettings& defaults)
{
    if (!LanguageCatalog::contains(code))
        return false;
    defaults.setValue(QStringLiteral("appLanguage"), code);
    defaults.setValue(QStringLiteral("AppleLanguages"), QStringList {code});
    return true;
}

} // namespace tollvane
