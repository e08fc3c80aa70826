#include "vault/folders/NoteStatusFrontmatter.h"
#include "vault/FrontmatterBlock.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NoteStatus.h"

#include <QRegularExpression>
#include <QStringList>

namespace tollvane {

namespace {

const QRegularExpression& plainPattern()
{
    static const QRegularExpression re(QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N} _\\-./&()+!?,']*$"));
    return re;
}

const QList<QRegularExpression>& scalarPatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        const char* const sources[] = {
            "^[+-]?(\\d[\\d_]*)?\\.?\\d[\\d_]*([eE][+-]?\\d+)?$",
            "^[+-]?\\d[\\d_]*\\.([eE][+-]?\\d+)?$",
            "^0x[0-9a-fA-F_]+$",
            "^0o[0-7_]+$",
            "^0b[01_]+$",
            "^[+-]?\\.(inf|Inf|INF)$",
            "^\\.(nan|NaN|NAN)$",
        };
        QList<QRegularExpression> out;
        for (const char* source : sources)
            out.append(QRegularExpression(QString::fromLatin1(source), QRegularExpression::UseUnicodePropertiesOption));
        return out;
    }();
    return patterns;
}

bool isStatusKeyLine(const QString& line)
{
    if (!line.startsWith(QLatin1String("status")))
        return false;
    const qsizetype colon = line.indexOf(u':');
    return colon >= 0 && FolderText::trimSpacesAndTabs(line.left(colon)) == QLatin1String("status");
}

bool continuesEntry(const QString& line)
{
    return !line.isEmpty() && (line.startsWith(u' ') || line.startsWith(u'\t') || line.startsWith(QLatin1String("- ")));
}

} // namespace

bool NoteStatusFrontmatter::readsAsScalar(const QString& name)
{
    static const QStringList words {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("yes"),
        QStringLiteral("no"), QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("y"), QStringLiteral("n"),
        QStringLiteral("null"), QStringLiteral("~")};
    if (words.contains(name.toLower()))
        return true;
    for (const QRegularExpression& re : scalarPatterns())
        if (re.match(name).hasMatch())
            return true;
    return false;
}

QString NoteStatusFrontmatter::yamlValue(const QString& name)
{
    if (plainPattern().match(name).hasMatch() && !readsAsScalar(name))
        return name;
    QString escaped = name;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

std::optional<QString> NoteStatusFrontmatter::withStatus(const QString& raw, const std::optional<QString>& name)
{
    if (name && !NoteStatusList::isUsableName(*name))
        return std::nullopt;
    const std::optional<QString> value = name ? std::optional<QString>(yamlValue(*name)) : std::nullopt;

    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    QStringList lines = raw.split(u'\n');
    if (!block.present) {
        if (!value)
            return raw;
        return QStringLiteral("---\nstatus: ") + *value + QStringLiteral("\n---\n") + raw;
    }
    if (!block.closed)
        return std::nullopt;
    const qsizetype closing = block.closingLine;
    const QString ending = lines.first().endsWith(u'\r') ? QStringLiteral("\r") : QString();

    qsizetype entryStart = -1;
    qsizetype entryEnd = -1; // exclusive
    for (qsizetype i = 1; i < closing; ++i) {
        if (isStatusKeyLine(lines[i])) {
            entryStart = i;
            entryEnd = i + 1;
            while (entryEnd < closing && continuesEntry(lines[entryEnd]))
                ++entryEnd;
            break;
        }
    }

    if (value) {
        const QString line = QStringLiteral("status: ") + *value + ending;
        if (entryStart >= 0) {
            lines.remove(entryStart, entryEnd - entryStart);
            lines.insert(entryStart, line);
        } else {
            lines.insert(closing, line);
        }
    } else {
        if (entryStart < 0)
            return raw;
        lines.remove(entryStart, entryEnd - entryStart);
    }
    return lines.join(u'\n');
}

} // namespace tollvane
