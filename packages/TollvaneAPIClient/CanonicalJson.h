#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace apiclient {

// The JSON form of every cloud body: compact, keys sorted at every level, slashes not escaped.
struct CanonicalJson {
    // Absent when the object cannot be written faithfully: a string that is not valid UTF-16 (a lone
    // surrogate) has no UTF-8 form.
    static std::optional<QByteArray> encode(const QJsonObject& object);
    // Strict JSON whose top level is an object; anything else (other values, trailing bytes) gives none.
    static std::optional<QJsonObject> parseObject(const QByteArray& bytes);

    // A string of at least one character, else none.
    static std::optional<QString> nonEmptyString(const QJsonValue& value);
    // Every element a string, else none; a value that is not an array gives none too.
    static std::optional<QStringList> allStrings(const QJsonValue& value);
    // The string elements of an array, others dropped; not an array gives an empty list.
    static QStringList stringElements(const QJsonValue& value);
};

} // namespace apiclient
