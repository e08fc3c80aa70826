#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

class QJsonValue;

namespace tollvane {

// One JSON object written in the order its keys are added, in the compact form the JSON Lines stores use:
// no blanks, "/" escaped as "\/", other characters above U+001F written as UTF-8.
class JsonLine {
public:
    JsonLine& add(const char* key, const QString& value);
    JsonLine& add(const char* key, qint64 value);
    JsonLine& add(const char* key, int value) { return add(key, qint64(value)); }
    JsonLine& add(const char* key, bool value);
    JsonLine& add(const char* key, double value);
    JsonLine& add(const char* key, const QStringList& values);
    // `json` is already encoded (a nested object or array).
    JsonLine& addRaw(const char* key, const QByteArray& json);

    template<typename T> JsonLine& addOptional(const char* key, const std::optional<T>& value)
    {
        if (value)
            add(key, *value);
        return *this;
    }

    QByteArray bytes() const;

    static QByteArray quoted(const QString& text);
    static QByteArray number(double value);
    // A JSON array of already-encoded elements.
    static QByteArray array(const QList<QByteArray>& elements);

private:
    void key(const char* name);
    QByteArray m_body;
};

// Strict reads of decoded JSON fields: a required field must be present with the right type; an optional one
// may be absent or null but, when present, must have the right type. Any mismatch marks the whole read failed.
class JsonFields {
public:
    explicit JsonFields(QJsonObject object)
        : m_object(std::move(object))
    {
    }
    // Parses `bytes` as one JSON object; a failed parse gives a reader that is already failed.
    static JsonFields parse(const QByteArray& bytes);

    QString string(const char* key);
    qint64 integer(const char* key);
    bool boolean(const char* key);
    double number(const char* key);
    QStringList strings(const char* key);
    QJsonValue value(const char* key); // required, any type

    std::optional<QString> optionalString(const char* key);
    std::optional<qint64> optionalInteger(const char* key);
    std::optional<bool> optionalBoolean(const char* key);
    bool has(const char* key) const; // present and not null

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    // Type checks for values taken out of arrays.
    static std::optional<qint64> asInteger(const QJsonValue& value);

private:
    QJsonObject m_object;
    bool m_ok = true;
};

} // namespace tollvane
