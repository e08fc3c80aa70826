#include "diagnostics/JsonLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace tollvane {

QByteArray JsonLine::quoted(const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            out.append("\\/");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray JsonLine::number(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toUtf8();
}

QByteArray JsonLine::array(const QList<QByteArray>& elements)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i)
            out.append(',');
        out.append(elements[i]);
    }
    out.append(']');
    return out;
}

void JsonLine::key(const char* name)
{
    if (!m_body.isEmpty())
        m_body.append(',');
    m_body.append(quoted(QString::fromLatin1(name)));
    m_body.append(':');
}

JsonLine& JsonLine::add(const char* name, const QString& value)
{
    key(name);
    m_body.append(quoted(value));
    return *this;
}

JsonLine& JsonLine::add(const char* name, qint64 value)
{
    key(name);
    m_body.append(QByteArray::number(value));
    return *this;
}

JsonLine& JsonLine::add(const char* name, bool value)
{
    key(name);
    m_body.append(value ? "true" : "false");
    return *this;
}

JsonLine& JsonLine::add(const char* name, double value)
{
    key(name);
    m_body.append(number(value));
    return *this;
}

JsonLine& JsonLine::add(const char* name, const QStringList& values)
{
    QList<QByteArray> elements;
    elements.reserve(values.size());
    for (const QString& v : values)
        elements.append(quoted(v));
    return addRaw(name, array(elements));
}

JsonLine& JsonLine::addRaw(const char* name, const QByteArray& json)
{
    key(name);
    m_body.append(json);
    return *this;
}

QByteArray JsonLine::bytes() const
{
    return '{' + m_body + '}';
}

JsonFields JsonFields::parse(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    JsonFields fields(doc.object());
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fields.fail();
    return fields;
}

std::optional<qint64> JsonFields::asInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

bool JsonFields::has(const char* key) const
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

QJsonValue JsonFields::value(const char* key)
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        m_ok = false;
    return v;
}

QString JsonFields::string(const char* key)
{
    const QJsonValue v = value(key);
    if (!v.isString())
        m_ok = false;
    return v.toString();
}

qint64 JsonFields::integer(const char* key)
{
    const auto n = asInteger(value(key));
    if (!n)
        m_ok = false;
    return n.value_or(0);
}

bool JsonFields::boolean(const char* key)
{
    const QJsonValue v = value(key);
    if (!v.isBool())
        m_ok = false;
    return v.toBool();
}

double JsonFields::number(const char* key)
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        m_ok = false;
    return v.toDouble();
}

QStringList JsonFields::strings(const char* key)
{
    const QJsonValue v = value(key);
    QStringList out;
    if (!v.isArray()) {
        m_ok = false;
        return out;
    }
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString()) {
            m_ok = false;
            return {};
        }
        out.append(e.toString());
    }
    return out;
}

std::optional<QString> JsonFields::optionalString(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return string(key);
}

std::optional<qint64> JsonFields::optionalInteger(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

std::optional<bool> JsonFields::optionalBoolean(const char* key)
{
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}

} // namespace tollvane
