#pragma once
#include <QByteArray>
#include <QString>

namespace tollvane {

// JSON values appended as Qt's compact writer gives them, for files of a whole vault written without the document
// tree a QJsonDocument would build first. Strings: the two JSON escapes, the short control escapes, \u00XX for the
// other controls, UTF-8 for the rest and \uXXXX for a lone surrogate.
struct CompactJson {
    static void appendString(QByteArray& out, const QString& text);
    // `,"key":` and the string: a member after an object's first. `key` needs no escape.
    static void appendField(QByteArray& out, const char* key, const QString& value);
    static void appendNumber(QByteArray& out, double d);
    static void appendInteger(QByteArray& out, qint64 n);
};

} // namespace tollvane
