#include "graph/CompactJson.h"

#include <QLocale>

namespace tollvane {

void CompactJson::appendString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    const auto escaped = [&](char16_t u) {
        out.append("\\u", 2);
        out.append(hex[(u >> 12) & 0xf]);
        out.append(hex[(u >> 8) & 0xf]);
        out.append(hex[(u >> 4) & 0xf]);
        out.append(hex[u & 0xf]);
    };
    out.append('"');
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            switch (u) {
            case u'"': out.append("\\\"", 2); break;
            case u'\\': out.append("\\\\", 2); break;
            case u'\b': out.append("\\b", 2); break;
            case u'\f': out.append("\\f", 2); break;
            case u'\n': out.append("\\n", 2); break;
            case u'\r': out.append("\\r", 2); break;
            case u'\t': out.append("\\t", 2); break;
            default:
                if (u < 0x20)
                    escaped(u);
                else
                    out.append(char(u));
            }
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            escaped(u);
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
    out.append('"');
}

void CompactJson::appendField(QByteArray& out, const char* key, const QString& value)
{
    out.append(",\"").append(key).append("\":");
    appendString(out, value);
}

void CompactJson::appendNumber(QByteArray& out, double d)
{
    if (!qIsFinite(d))
        out.append("null");
    else
        out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

void CompactJson::appendInteger(QByteArray& out, qint64 n)
{
    out.append(QByteArray::number(n));
}

} // namespace tollvane
