#include "copilot/agent/AgentJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

void writeString(const QString& text, QString& out)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

bool writeValue(const QJsonValue& value, QString& out)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QLatin1String("null");
        return true;
    case QJsonValue::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return true;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return false;
        // 2^63 itself is not a 64-bit integer; -2^63 is.
        if (d == std::round(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            out += QString::number(qint64(d));
        else
            out += QString::number(d, 'g', QLocale::FloatingPointShortest);
        return true;
    }
    case QJsonValue::String:
        writeString(value.toString(), out);
        return true;
    case QJsonValue::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            if (!writeValue(element, out))
                return false;
        }
        out += QLatin1Char(']');
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        std::sort(keys.begin(), keys.end());
        out += QLatin1Char('{');
        bool first = true;
        for (const QString& key : keys) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeString(key, out);
            out += QLatin1Char(':');
            if (!writeValue(object.value(key), out))
                return false;
        }
        out += QLatin1Char('}');
        return true;
    }
    }
    return false;
}

} // namespace

QString AgentJSON::write(const AgentJSONValue& value)
{
    QString out;
    if (!writeValue(value, out))
        return QStringLiteral("null");
    return out;
}

std::optional<AgentJSONValue> AgentJSON::parseObject(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return AgentJSONValue(doc.object());
}

QString CopilotToolResult::raw(Status status)
{
    switch (status) {
    case Status::ok: return QStringLiteral("ok");
    case Status::refused: return QStringLiteral("refused");
    case Status::error: return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

std::optional<CopilotToolResult::Status> CopilotToolResult::statusFromRaw(const QString& raw)
{
    for (const Status s : {Status::ok, Status::refused, Status::error})
        if (raw == CopilotToolResult::raw(s))
            return s;
    return std::nullopt;
}

CopilotToolResult CopilotToolResult::ok(const QString& tool, const AgentJSONValue& payload)
{
    return {tool, Status::ok, QString(), QString(), payload};
}

CopilotToolResult CopilotToolResult::refused(const QString& tool, const QString& code, const QString& message)
{
    return {tool, Status::refused, code, message, QJsonValue::Null};
}

CopilotToolResult CopilotToolResult::error(const QString& tool, const QString& code, const QString& message)
{
    return {tool, Status::error, code, message, QJsonValue::Null};
}

QString CopilotToolResult::canonicalJSON() const
{
    QJsonObject object;
    object.insert(QStringLiteral("tool"), tool);
    object.insert(QStringLiteral("status"), raw(status));
    object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("message"), message);
    object.insert(QStringLiteral("payload"), payload.isUndefined() ? QJsonValue(QJsonValue::Null) : payload);
    return AgentJSON::write(object);
}

const QString AgentJSON::soleCaseMessage = QStringLiteral("Invalid number of keys found, expected one.");

std::optional<int> AgentJSON::soleCase(const QJsonObject& object, std::initializer_list<const char*> names)
{
    std::optional<int> found;
    int index = 0;
    for (const char* name : names) {
        if (object.contains(QLatin1String(name))) {
            if (found)
                return std::nullopt;
            found = index;
        }
        ++index;
    }
    return found;
}

} // namespace tollvane
