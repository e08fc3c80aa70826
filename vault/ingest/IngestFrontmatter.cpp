#include "vault/ingest/IngestFrontmatter.h"

#include "vault/VaultText.h"

#include <QHash>
#include <QTimeZone>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace tollvane {

std::optional<QUuid> IngestFrontmatter::uuid(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<QDateTime> IngestFrontmatter::internetDate(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto num = [&](int group) { return m.captured(group).toInt(); };
    const QDate date(num(1), num(2), num(3));
    int ms = 0;
    if (m.hasCaptured(7))
        ms = int(m.captured(7).mid(1).left(3).leftJustified(3, u'0').toInt());
    const QTime time(num(4), num(5), num(6), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8).isEmpty()) {
        if (num(10) > 23 || num(11) > 59)
            return std::nullopt;
        offset = (num(10) * 3600 + num(11) * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}

QString IngestFrontmatter::unquoteYAML(const QString& text)
{
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;
    const QString inner = text.mid(1, text.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i + 1 == inner.size()) {
            out += c;
            break;
        }
        const QChar next = inner[++i];
        out += next == u'n' ? QChar(u'\n') : next;
    }
    return out;
}

IngestFrontmatter::Outcome IngestFrontmatter::parse(QByteArrayView data, const QDateTime& now)
{
    if (data.isEmpty())
        return Malformed {QStringLiteral("empty file")};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        return Malformed {QStringLiteral("not valid UTF-8")};
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (text.startsWith(QLatin1String("---\n")))
        text.remove(0, 4);
    else if (text.startsWith(QLatin1String("---\r\n")))
        text.remove(0, 5);
    else
        return Malformed {QStringLiteral("no frontmatter opening fence")};

    const QStringList lines = text.split(u'\n');
    qsizetype closing = -1;
    QHash<QString, QString> header;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line == QLatin1String("---")) {
            closing = i;
            break;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = VaultText::trimBlanks(line.left(colon)).toString();
        if (key.isEmpty())
            continue;
        header.insert(key, VaultText::trimBlanks(QStringView(line).mid(colon + 1)).toString());
    }
    if (closing < 0)
        return Malformed {QStringLiteral("unterminated frontmatter block")};

    const std::optional<QUuid> id = header.contains(QStringLiteral("id")) ? uuid(header.value(QStringLiteral("id")))
                                                                           : std::nullopt;
    if (!id)
        return Malformed {QStringLiteral("missing or invalid id")};
    Parsed p;
    p.id = *id;
    p.created = internetDate(header.value(QStringLiteral("created"))).value_or(now);
    p.updated = internetDate(header.value(QStringLiteral("updated"))).value_or(p.created);
    p.source = header.value(QStringLiteral("source"));
    p.device = unquoteYAML(header.value(QStringLiteral("device")));
    p.raw = header.value(QStringLiteral("raw")).toLower() == QLatin1String("true");
    if (header.contains(QStringLiteral("tag")))
        p.tag = unquoteYAML(header.value(QStringLiteral("tag")));
    if (header.contains(QStringLiteral("duration"))) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        const QString value = unquoteYAML(header.value(QStringLiteral("duration")));
        bool ok = false;
        const qint64 n = integer.match(value).hasMatch() ? QString(value).remove(u'+').toLongLong(&ok) : 0;
        if (ok)
            p.duration = n;
    }
    if (header.contains(QStringLiteral("cleaned_by")))
        p.cleanedBy = unquoteYAML(header.value(QStringLiteral("cleaned_by")));
    p.body = lines.mid(closing + 1).join(u'\n').trimmed();
    return p;
}

} // namespace tollvane
