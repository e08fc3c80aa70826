#include "vault/folders/NoteProvenance.h"
#include "platform/crypto/Sha256.h"
#include "vault/folders/FolderText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <limits>
#include <utility>

namespace tollvane {

namespace {

std::optional<int> jsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

QJsonObject originToJson(const BlockOrigin& origin)
{
    switch (origin.kind) {
    case BlockOrigin::Case::ai:
        return {{QStringLiteral("ai"),
            QJsonObject {{QStringLiteral("span"), QJsonArray {origin.spanLower, origin.spanUpper}}}}};
    case BlockOrigin::Case::typed:
        return {{QStringLiteral("typed"), QJsonObject {}}};
    case BlockOrigin::Case::unknown:
        return {{QStringLiteral("unknown"), QJsonObject {}}};
    }
    return {};
}

std::optional<BlockOrigin> originFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const bool hasAI = object.contains(QStringLiteral("ai"));
    const bool hasTyped = object.contains(QStringLiteral("typed"));
    const bool hasUnknown = object.contains(QStringLiteral("unknown"));
    if (int(hasAI) + int(hasTyped) + int(hasUnknown) != 1)
        return std::nullopt; // "Invalid number of keys found, expected one."
    if (hasTyped)
        return object.value(QStringLiteral("typed")).isObject() ? std::optional(BlockOrigin::typed()) : std::nullopt;
    if (hasUnknown)
        return object.value(QStringLiteral("unknown")).isObject() ? std::optional(BlockOrigin::unknown())
                                                                  : std::nullopt;
    const QJsonValue ai = object.value(QStringLiteral("ai"));
    if (!ai.isObject())
        return std::nullopt;
    const QJsonValue span = ai.toObject().value(QStringLiteral("span"));
    if (!span.isArray() || span.toArray().size() != 2)
        return std::nullopt;
    const std::optional<int> lower = jsonInt(span.toArray().at(0));
    const std::optional<int> upper = jsonInt(span.toArray().at(1));
    if (!lower || !upper || *lower > *upper)
        return std::nullopt;
    return BlockOrigin::ai(*lower, *upper);
}

} // namespace

QString NoteProvenance::normalized(const QString& text)
{
    QStringList pieces;
    QString current;
    for (const char32_t c : FolderText::scalars(text)) {
        if (FolderText::isWhiteSpace(c)) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces.join(u' ');
}

QString NoteProvenance::contentHash(const QString& text)
{
    const QByteArray digest = Sha256::hash(normalized(text).toUtf8());
    return QString::fromLatin1(digest.left(8).toHex());
}

NoteProvenance NoteProvenance::attach(
    const QStringList& blockTexts, const QList<DerivedLine>& spans, const QString& scratchPad)
{
    QSet<QString> typedLines;
    for (const QString& line : scratchPad.split(u'\n')) {
        const QString n = normalized(line);
        if (!n.isEmpty())
            typedLines.insert(n);
    }
    struct PoolEntry {
        QString text;
        int lower;
        int upper;
        bool used = false;
    };
    QList<PoolEntry> pool;
    for (const DerivedLine& line : spans)
        pool.append({normalized(line.text), line.spanLower, line.spanUpper});

    NoteProvenance out;
    for (qsizetype j = 0; j < blockTexts.size(); ++j) {
        const QString n = normalized(blockTexts[j]);
        if (n.isEmpty())
            continue;
        std::optional<BlockOrigin> origin;
        if (typedLines.contains(n)) {
            origin = BlockOrigin::typed();
        } else {
            for (PoolEntry& entry : pool) {
                if (!entry.used && entry.text == n) {
                    entry.used = true;
                    origin = BlockOrigin::ai(entry.lower, entry.upper);
                    break;
                }
            }
        }
        if (origin)
            out.blocks.append({int(j), contentHash(blockTexts[j]), *origin});
    }
    return out;
}

QByteArray NoteProvenance::toJson() const
{
    QJsonArray list;
    for (const BlockProvenance& b : blocks)
        list.append(QJsonObject {{QStringLiteral("blockIndex"), b.blockIndex},
            {QStringLiteral("contentHash"), b.contentHash}, {QStringLiteral("origin"), originToJson(b.origin)}});
    QJsonObject object {{QStringLiteral("blocks"), list}};
    if (typedNotes)
        object.insert(QStringLiteral("typedNotes"), *typedNotes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<NoteProvenance> NoteProvenance::fromJson(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue blocks = object.value(QStringLiteral("blocks"));
    if (!blocks.isArray())
        return std::nullopt;
    NoteProvenance out;
    for (const QJsonValue& value : blocks.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject block = value.toObject();
        const std::optional<int> index = jsonInt(block.value(QStringLiteral("blockIndex")));
        const QJsonValue hash = block.value(QStringLiteral("contentHash"));
        const std::optional<BlockOrigin> origin = originFromJson(block.value(QStringLiteral("origin")));
        if (!index || !hash.isString() || !origin)
            return std::nullopt;
        out.blocks.append({*index, hash.toString(), *origin});
    }
    if (object.contains(QStringLiteral("typedNotes"))) {
        const QJsonValue typed = object.value(QStringLiteral("typedNotes"));
        if (typed.isString())
            out.typedNotes = typed.toString();
        else if (!typed.isNull())
            return std::nullopt;
    }
    return out;
}

} // namespace tollvane
