#include "vault/folders/NoteStatus.h"
#include "design/L10n.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace tollvane {

namespace {

struct ColorRow {
    NoteStatusColor color;
    const char* raw;
    const char* key;
    const char* title;
};

constexpr ColorRow kColors[] = {
    {NoteStatusColor::gray, "gray", "library.status.color_gray", "Gray"},
    {NoteStatusColor::yellow, "yellow", "library.status.color_yellow", "Yellow"},
    {NoteStatusColor::green, "green", "library.status.color_green", "Green"},
    {NoteStatusColor::blue, "blue", "library.status.color_blue", "Blue"},
    {NoteStatusColor::red, "red", "library.status.color_red", "Red"},
    {NoteStatusColor::purple, "purple", "library.status.color_purple", "Purple"},
};

const ColorRow& rowOf(NoteStatusColor color)
{
    for (const ColorRow& row : kColors)
        if (row.color == color)
            return row;
    return kColors[0];
}

const QRegularExpression& idPattern()
{
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,39}$"));
    return re;
}

qsizetype indexOfID(const NoteStatuses& list, const QString& id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}

// The checks a new name passes before anything about the list is asked: empty, reserved, too long.
std::optional<NoteStatusRefusal> nameRefusal(const QString& cleaned)
{
    if (cleaned.isEmpty())
        return NoteStatusRefusal::of(NoteStatusRefusal::Case::empty);
    if (NoteStatusList::isReserved(cleaned))
        return NoteStatusRefusal::of(NoteStatusRefusal::Case::reserved, cleaned);
    if (cleaned.toUtf8().size() > NoteStatusList::maxNameBytes)
        return NoteStatusRefusal::of(NoteStatusRefusal::Case::tooLong);
    return std::nullopt;
}

struct Decoded {
    NoteStatuses list;
    bool whole = false;
};

Decoded decodeDetailed(const std::optional<QByteArray>& data)
{
    if (!data)
        return {NoteStatusList::defaults(), true};
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {NoteStatusList::defaults(), false};
    const QJsonObject object = doc.object();
    const QJsonValue version = object.value(QStringLiteral("v"));
    const QJsonValue statuses = object.value(QStringLiteral("statuses"));
    if (!version.isDouble() || version.toDouble() != 1.0 || !statuses.isArray())
        return {NoteStatusList::defaults(), false};

    Decoded out;
    out.whole = true;
    QSet<QString> seenIDs;
    QSet<QString> seenNames;
    for (const QJsonValue& value : statuses.toArray()) {
        if (out.list.size() >= NoteStatusList::maxCount) {
            out.whole = false;
            break;
        }
        // A malformed entry is passed over; the others still load.
        const QJsonObject entry = value.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const QJsonValue color = entry.value(QStringLiteral("color"));
        const std::optional<NoteStatusColor> parsedColor
            = color.isString() ? noteStatusColorFromRaw(color.toString()) : std::nullopt;
        const bool valid = value.isObject() && id.isString() && NoteStatusList::isValidID(id.toString())
            && name.isString() && NoteStatusList::isUsableName(name.toString()) && parsedColor
            && !seenIDs.contains(id.toString()) && !seenNames.contains(name.toString().toLower());
        if (!valid) {
            out.whole = false;
            continue;
        }
        seenIDs.insert(id.toString());
        seenNames.insert(name.toString().toLower());
        out.list.append({id.toString(), name.toString(), *parsedColor});
    }
    return out;
}

} // namespace

QString toRaw(NoteStatusColor color)
{
    return QString::fromLatin1(rowOf(color).raw);
}

std::optional<NoteStatusColor> noteStatusColorFromRaw(const QString& raw)
{
    for (const ColorRow& row : kColors)
        if (raw == QLatin1String(row.raw))
            return row.color;
    return std::nullopt;
}

QString NoteStatusColors::title(NoteStatusColor color)
{
    const ColorRow& row = rowOf(color);
    return libraryString(row.key, row.title);
}

QString NoteStatusRefusal::message() const
{
    switch (kind) {
    case Case::empty:
        return libraryString("library.status.error_empty", "Enter a name.");
    case Case::tooLong:
        return libraryString("library.status.error_too_long", "Use a shorter name.");
    case Case::duplicate:
        return libraryString("library.status.error_duplicate", "A status with that name already exists.");
    case Case::full:
        return libraryString("library.status.error_full", "You can have up to 50 statuses.");
    case Case::gone:
        return libraryString("library.status.error_gone", "That status is gone.");
    case Case::reserved:
        return L10n::format(
            libraryString("library.status.error_reserved", "\"%@\" is reserved. Choose another name."), {name});
    }
    return {};
}

const QString NoteStatusList::storageKey = QStringLiteral("noteStatuses");

NoteStatuses NoteStatusList::defaults()
{
    return {
        {QStringLiteral("not-started"), QStringLiteral("Not started"), NoteStatusColor::gray},
        {QStringLiteral("in-progress"), QStringLiteral("In progress"), NoteStatusColor::yellow},
        {QStringLiteral("active"), QStringLiteral("Active"), NoteStatusColor::yellow},
        {QStringLiteral("done"), QStringLiteral("Done"), NoteStatusColor::green},
    };
}

bool NoteStatusList::isReserved(const QString& name)
{
    const QString lower = name.toLower();
    return lower == QLatin1String("none") || lower == QLatin1String("no status");
}

QString NoteStatusList::cleanName(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    bool pendingSeparator = false;
    for (const char32_t c : FolderText::scalars(raw)) {
        if (FolderText::isWhiteSpace(c)) {
            if (!out.isEmpty())
                pendingSeparator = true;
            continue;
        }
        if (FolderText::isControl(c))
            continue;
        if (pendingSeparator) {
            out.append(u' ');
            pendingSeparator = false;
        }
        if (c == U'"')
            out.append(u'\'');
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

bool NoteStatusList::isUsableName(const QString& text)
{
    return !text.isEmpty() && cleanName(text) == text && !isReserved(text) && text.toUtf8().size() <= maxNameBytes;
}

bool NoteStatusList::isValidID(const QString& id)
{
    return idPattern().match(id).hasMatch();
}

QString NoteStatusList::makeID(const QString& cleanedName, const NoteStatuses& existing)
{
    QString slug;
    for (const char32_t c : FolderText::scalars(cleanedName.toLower())) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'))
            slug.append(QChar(char16_t(c)));
        else if (!slug.isEmpty() && !slug.endsWith(u'-'))
            slug.append(u'-');
    }
    const auto dropTrailingDashes = [](QString& s) {
        while (s.endsWith(u'-'))
            s.chop(1);
    };
    dropTrailingDashes(slug);
    slug = slug.left(40);
    dropTrailingDashes(slug);
    if (!isValidID(slug))
        slug = QStringLiteral("status");

    const auto taken = [&](const QString& id) { return indexOfID(existing, id) >= 0; };
    if (!taken(slug))
        return slug;
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral("-%1").arg(n);
        const QString candidate = slug.left(40 - suffix.size()) + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

NoteStatusListResult NoteStatusList::add(const QString& name, NoteStatusColor color, const NoteStatuses& list)
{
    const QString cleaned = cleanName(name);
    if (const auto refusal = nameRefusal(cleaned))
        return NoteStatusListResult::failure(*refusal);
    const QString lower = cleaned.toLower();
    for (const NoteStatus& s : list)
        if (s.name.toLower() == lower)
            return NoteStatusListResult::failure(NoteStatusRefusal::of(NoteStatusRefusal::Case::duplicate));
    if (list.size() >= maxCount)
        return NoteStatusListResult::failure(NoteStatusRefusal::of(NoteStatusRefusal::Case::full));
    NoteStatuses out = list;
    out.append({makeID(cleaned, list), cleaned, color});
    return NoteStatusListResult::ok(out);
}

NoteStatusListResult NoteStatusList::rename(const QString& id, const QString& name, const NoteStatuses& list)
{
    const qsizetype at = indexOfID(list, id);
    if (at < 0)
        return NoteStatusListResult::failure(NoteStatusRefusal::of(NoteStatusRefusal::Case::gone));
    const QString cleaned = cleanName(name);
    if (const auto refusal = nameRefusal(cleaned))
        return NoteStatusListResult::failure(*refusal);
    const QString lower = cleaned.toLower();
    for (const NoteStatus& s : list)
        if (s.id != id && s.name.toLower() == lower)
            return NoteStatusListResult::failure(NoteStatusRefusal::of(NoteStatusRefusal::Case::duplicate));
    NoteStatuses out = list;
    out[at].name = cleaned;
    return NoteStatusListResult::ok(out);
}

NoteStatusListResult NoteStatusList::recolor(const QString& id, NoteStatusColor color, const NoteStatuses& list)
{
    const qsizetype at = indexOfID(list, id);
    if (at < 0)
        return NoteStatusListResult::failure(NoteStatusRefusal::of(NoteStatusRefusal::Case::gone));
    NoteStatuses out = list;
    out[at].color = color;
    return NoteStatusListResult::ok(out);
}

NoteStatuses NoteStatusList::move(const QString& id, int offset, const NoteStatuses& list)
{
    const qsizetype at = indexOfID(list, id);
    if (at < 0)
        return list;
    const qsizetype target = std::clamp<qsizetype>(at + offset, 0, list.size() - 1);
    if (target == at)
        return list;
    NoteStatuses out = list;
    out.swapItemsAt(at, target);
    return out;
}

NoteStatusListResult NoteStatusList::remove(const QString& id, const NoteStatuses& list)
{
    const qsizetype at = indexOfID(list, id);
    if (at < 0)
        return NoteStatusListResult::failure(NoteStatusRefusal::of(NoteStatusRefusal::Case::gone));
    NoteStatuses out = list;
    out.removeAt(at);
    return NoteStatusListResult::ok(out);
}

std::optional<NoteStatus> NoteStatusList::lookup(const std::optional<QString>& statusText, const NoteStatuses& list)
{
    if (!statusText)
        return std::nullopt;
    const QString wanted = FolderText::trimSpacesAndTabs(*statusText).toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const NoteStatus& s : list)
        if (s.name.toLower() == wanted)
            return s;
    return std::nullopt;
}

QByteArray NoteStatusList::encode(const NoteStatuses& list)
{
    QJsonArray entries;
    for (const NoteStatus& s : list)
        entries.append(QJsonObject {
            {QStringLiteral("color"), toRaw(s.color)}, {QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name}});
    // QJsonObject keeps its keys sorted, which is the stored key order.
    const QJsonObject stored {{QStringLiteral("statuses"), entries}, {QStringLiteral("v"), 1}};
    return QJsonDocument(stored).toJson(QJsonDocument::Compact);
}

NoteStatuses NoteStatusList::decode(const std::optional<QByteArray>& data)
{
    return decodeDetailed(data).list;
}

bool NoteStatusList::decodesWhole(const QByteArray& data)
{
    return decodeDetailed(data).whole;
}

} // namespace tollvane
