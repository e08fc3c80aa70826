#include "markdown/TableMeta.h"

#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>

namespace tollvane {

namespace {

const QStringList& knownKeys()
{
    static const QStringList keys {
        u"columnWidths"_qs, u"rowHeights"_qs, u"rowColors"_qs, u"columnColors"_qs, u"headerColumn"_qs};
    return keys;
}

enum class Shape { numbers, strings, boolean };

Shape shapeOf(const QString& key)
{
    if (key == u"columnWidths" || key == u"rowHeights")
        return Shape::numbers;
    if (key == u"rowColors" || key == u"columnColors")
        return Shape::strings;
    return Shape::boolean;
}

bool hasShape(const QJsonValue& value, Shape shape)
{
    switch (shape) {
    case Shape::numbers:
        if (!value.isArray())
            return false;
        for (const QJsonValue& v : value.toArray())
            if (!v.isNull() && !v.isDouble() && !v.isBool())
                return false;
        return true;
    case Shape::strings:
        if (!value.isArray())
            return false;
        for (const QJsonValue& v : value.toArray())
            if (!v.isNull() && !v.isString())
                return false;
        return true;
    case Shape::boolean:
        return value.isBool() || (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1));
    }
    return false;
}

int levenshtein(const QString& a, const QString& b)
{
    std::vector<int> previous(size_t(b.size()) + 1), current(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[size_t(j)]
                = std::min({previous[size_t(j)] + 1, current[size_t(j) - 1] + 1, previous[size_t(j) - 1] + cost});
        }
        std::swap(previous, current);
    }
    return previous[size_t(b.size())];
}

// Members whose key misses a known key by at most two edits (and no other known key as closely) are read
// under that key, unless it is present already or the value has the wrong shape.
QJsonObject nearMissRepaired(const QJsonObject& decoded)
{
    QJsonObject repaired = decoded;
    for (auto it = decoded.begin(); it != decoded.end(); ++it) {
        if (knownKeys().contains(it.key()))
            continue;
        int best = 3;
        int bestCount = 0;
        QString nearest;
        for (const QString& known : knownKeys()) {
            const int d = levenshtein(it.key(), known);
            if (d < best) {
                best = d;
                bestCount = 1;
                nearest = known;
            } else if (d == best) {
                ++bestCount;
            }
        }
        if (bestCount != 1 || best > 2 || decoded.contains(nearest) || !hasShape(it.value(), shapeOf(nearest)))
            continue;
        repaired.insert(nearest, it.value());
        repaired.remove(it.key());
    }
    return repaired;
}

QList<std::optional<double>> numbers(const QJsonValue& value)
{
    QList<std::optional<double>> out;
    for (const QJsonValue& v : value.toArray()) {
        if (v.isNull())
            out.push_back(std::nullopt);
        else if (v.isBool())
            out.push_back(v.toBool() ? 1.0 : 0.0);
        else
            out.push_back(v.toDouble());
    }
    return out;
}

QList<std::optional<QString>> strings(const QJsonValue& value)
{
    QList<std::optional<QString>> out;
    for (const QJsonValue& v : value.toArray())
        out.push_back(v.isNull() ? std::nullopt : std::optional(v.toString()));
    return out;
}

QString fragment(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    const QString wrapped = QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

bool TableMeta::isCommentLine(QStringView line)
{
    const QStringView t = MarkdownText::trimmed(line);
    return t.size() >= 24 && t.startsWith(commentPrefix) && t.endsWith(u" -->");
}

bool TableMeta::isMetaCommentLine(QStringView line)
{
    if (line.startsWith(u"<!-- tollvane:table"))
        return true;
    return !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t')
        && MarkdownText::trimmed(line).startsWith(u"<!-- tollvane:table");
}

std::optional<TableMeta> TableMeta::parse(QStringView commentLine)
{
    const QStringView t = MarkdownText::trimmed(commentLine);
    if (!isCommentLine(t))
        return std::nullopt;
    const QStringView json = t.mid(20, t.size() - 24);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = nearMissRepaired(document.object());
    TableMeta meta;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& key = it.key();
        if (!knownKeys().contains(key)) {
            meta.unknownFields.insert(key, fragment(it.value()));
            continue;
        }
        if (!hasShape(it.value(), shapeOf(key)))
            return std::nullopt;
        if (key == u"columnWidths")
            meta.columnWidths = numbers(it.value());
        else if (key == u"rowHeights")
            meta.rowHeights = numbers(it.value());
        else if (key == u"rowColors")
            meta.rowColors = strings(it.value());
        else if (key == u"columnColors")
            meta.columnColors = strings(it.value());
        else
            meta.headerColumn = it.value().isBool() ? it.value().toBool() : it.value().toDouble() == 1;
    }
    return meta;
}

namespace {

std::vector<NoteBlockParser::TableLineRange> tablesOf(const std::vector<QStringView>& lines)
{
    QStringList all;
    for (QStringView line : lines)
        all << line.toString();
    return NoteBlockParser::tableLineRanges(all.join(u'\n'));
}

} // namespace

std::optional<int> TableMeta::adjacentCommentLineIndexAbove(LineRange tableLines, const std::vector<QStringView>& lines)
{
    return adjacentCommentLineIndexAbove(tableLines, lines, tablesOf(lines));
}

std::optional<int> TableMeta::adjacentCommentLineIndexAbove(LineRange tableLines, const std::vector<QStringView>& lines,
    const std::vector<NoteBlockParser::TableLineRange>& tables)
{
    int candidate = -1;
    for (int index = tableLines.lowerBound - 1; index >= 0 && index >= tableLines.lowerBound - 3; --index) {
        if (index < int(lines.size()) && isCommentLine(lines[size_t(index)])) {
            candidate = index;
            break;
        }
    }
    if (candidate < 0)
        return std::nullopt;
    // A comment that directly follows another table belongs to that table. Tables come in text order, so
    // their ends ascend.
    const auto it = std::lower_bound(tables.begin(), tables.end(), candidate,
        [](const auto& table, int line) { return table.lines.upperBound < line; });
    if (it != tables.end() && it->lines.upperBound == candidate)
        return std::nullopt;
    return candidate;
}

std::optional<int> TableMeta::commentLineIndex(LineRange tableLines, const std::vector<QStringView>& lines,
    const std::vector<NoteBlockParser::TableLineRange>& tables)
{
    const int below = tableLines.upperBound;
    if (below >= 0 && below < int(lines.size()) && isCommentLine(lines[size_t(below)]))
        return below;
    return adjacentCommentLineIndexAbove(tableLines, lines, tables);
}

std::optional<TableMeta> TableMeta::stored(LineRange tableLines, const std::vector<QStringView>& lines,
    const std::vector<NoteBlockParser::TableLineRange>& tables)
{
    const auto index = commentLineIndex(tableLines, lines, tables);
    if (!index)
        return std::nullopt;
    return parse(lines[size_t(*index)]);
}

std::optional<TableMeta> TableMeta::stored(LineRange tableLines, const std::vector<QStringView>& lines)
{
    const int below = tableLines.upperBound;
    if (below >= 0 && below < int(lines.size()) && isCommentLine(lines[size_t(below)]))
        return parse(lines[size_t(below)]);
    return stored(tableLines, lines, tablesOf(lines));
}

} // namespace tollvane
