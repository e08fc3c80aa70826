#pragma once
#include <QList>
#include <QString>

class QSettings;

namespace tollvane {

// The ten languages the user interface is localized into, and the rule that maps any system
// language to one of them.
struct LanguageCatalog {
    struct Entry {
        QString code;
        QString englishName;
        QString nativeName;
    };

    static const QList<Entry>& entries();
    // Exactly one of the catalog's codes (case-sensitive).
    static bool contains(const QString& code);
    // The catalog code for a system language: itself, else the first entry of the same primary
    // language subtag, else "en".
    static QString defaultSelection(const QString& systemCode);
    // The English name of a catalog code; any other text comes back as it is.
    static QString englishName(const QString& code);
    static QString languageSubtag(const QString& code);
};

// Makes a catalog language the application's language.
struct LanguageSwitch {
    // Stores the code under "appLanguage" and the one-element list under "AppleLanguages" (read at
    // the next start to pick the localization); false, writing nothing, for a code outside the
    // catalog.
    static bool apply(const QString& code, QSettings& defaults);
};

} // namespace tollvane
