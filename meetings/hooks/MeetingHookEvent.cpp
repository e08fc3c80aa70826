#include "meetings/hooks/MeetingHookEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

void appendString(QByteArray& out, const QString& value)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c; // UTF-8 bytes of other characters pass as they are
            }
        }
    }
    out += '"';
}

} // namespace

QByteArray MeetingHookEvent::stdinData() const
{
    QByteArray out;
    out.reserve(transcript.size() + 256);
    out += "{\"event\":";
    appendString(out, event);
    if (notePath) {
        out += ",\"notePath\":";
        appendString(out, *notePath);
    }
    out += ",\"occurredAt\":";
    appendString(out, occurredAt);
    out += ",\"schemaVersion\":" + QByteArray::number(schemaVersion);
    out += ",\"sessionID\":";
    appendString(out, sessionID);
    out += ",\"structured\":";
    out += structured ? "true" : "false";
    out += ",\"transcript\":";
    appendString(out, transcript);
    out += '}';
    return out;
}

std::optional<MeetingHookEvent> MeetingHookEvent::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const auto isString = [&](const char* key) { return o.value(QLatin1String(key)).isString(); };
    if (!o.value(QLatin1String("schemaVersion")).isDouble() || !isString("event") || !isString("sessionID")
        || !isString("occurredAt") || !isString("transcript") || !o.value(QLatin1String("structured")).isBool())
        return std::nullopt;
    MeetingHookEvent e;
    e.schemaVersion = o.value(QLatin1String("schemaVersion")).toInt();
    e.event = o.value(QLatin1String("event")).toString();
    e.sessionID = o.value(QLatin1String("sessionID")).toString();
    e.occurredAt = o.value(QLatin1String("occurredAt")).toString();
    e.transcript = o.value(QLatin1String("transcript")).toString();
    if (o.contains(QLatin1String("notePath"))) {
        if (!isString("notePath"))
            return std::nullopt;
        e.notePath = o.value(QLatin1String("notePath")).toString();
    }
    e.structured = o.value(QLatin1String("structured")).toBool();
    return e;
}

} // namespace tollvane
