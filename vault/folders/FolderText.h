#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tollvane {

// The text rules the folder and status code shares. Pure; any thread.
struct FolderText {
    // The pieces of a folder identity split on "/" with empty pieces dropped.
    static QStringList components(const QString& identity);
    // The first of those pieces, read in place (empty when there is none): no list made, for the passes over every
    // note.
    static QStringView firstComponent(QStringView identity);
    // NFC, then lower-cased: the key two names are "the same" by.
    static QString nameKey(const QString& text);
    // Case-insensitive and blind to canonically equivalent spellings.
    static bool caseInsensitiveMatch(const QString& a, const QString& b);
    // Both lower-cased, then compared as texts.
    static bool lowerEqual(const QString& a, const QString& b) { return a.toLower() == b.toLower(); }
    // Order by the Unicode scalars of the canonical composed forms (upper case before lower case).
    static bool plainLess(const QString& a, const QString& b);
    static bool canonicallyEqual(const QString& a, const QString& b);

    // White space and line breaks (the Unicode White_Space property).
    static bool isWhiteSpace(char32_t scalar);
    // General categories Cc and Cf.
    static bool isControl(char32_t scalar);
    static QString trimWhite(const QString& text);
    static QString trimSpacesAndTabs(const QString& text);
    static QString trimTrailingWhite(const QString& text);
    // User-perceived characters.
    static qsizetype characterCount(const QString& text);
    static QString firstCharacters(const QString& text, qsizetype count);
    static QList<char32_t> scalars(QStringView text);
};

} // namespace tollvane
