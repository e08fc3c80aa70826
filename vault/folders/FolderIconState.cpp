#include "vault/folders/FolderIconState.h"
#include "markdown/icons/PageIcon.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/StoredDefaultsData.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

struct Decoded {
    QHash<QString, QString> icons;
    bool whole = false;
};

Decoded decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject object = doc.object();
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end()); // plain string order
    Decoded out;
    out.whole = true;
    for (const QString& key : keys) {
        if (out.icons.size() >= FolderIconState::maxEntries) {
            out.whole = false;
            break;
        }
        const QJsonValue value = object.value(key);
        const std::optional<QString> icon
            = value.isString() ? PageIcon::normalized(value.toString()) : std::optional<QString>();
        if (key.isEmpty() || !icon) {
            out.whole = false; // one bad entry is dropped, the rest load
            continue;
        }
        out.icons.insert(key, *icon);
    }
    return out;
}

} // namespace

const QString FolderIconState::storageKey = QStringLiteral("sidebarFolderIcons");

QByteArray FolderIconState::encode(const FolderIconState& state)
{
    QJsonObject object;
    for (auto it = state.icons.begin(); it != state.icons.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool FolderIconState::decodesWhole(const QByteArray& data)
{
    return decode(data).whole;
}

FolderIconState FolderIconState::load(const UserDefaults& defaults)
{
    const std::optional<QByteArray> data = StoredDefaultsData::read(defaults, storageKey);
    return {data ? decode(*data).icons : QHash<QString, QString> {}};
}

void FolderIconState::save(UserDefaults& defaults) const
{
    StoredDefaultsData::keepUnreadableCopy(defaults, storageKey, decodesWhole);
    StoredDefaultsData::write(defaults, storageKey, encode(*this));
}

std::optional<QString> FolderIconState::icon(const QString& identity) const
{
    if (const auto it = icons.constFind(identity); it != icons.constEnd())
        return *it;
    const QString lower = identity.toLower();
    for (auto it = icons.begin(); it != icons.end(); ++it)
        if (it.key().toLower() == lower)
            return it.value();
    return std::nullopt;
}

QHash<QString, QString> FolderIconState::lowercasedTable() const
{
    QHash<QString, QString> out;
    for (auto it = icons.begin(); it != icons.end(); ++it)
        out.insert(it.key().toLower(), it.value());
    return out;
}

FolderIconState FolderIconState::removingExact(const QString& identity) const
{
    FolderIconState out = *this;
    const QString lower = identity.toLower();
    out.icons.removeIf([&](const auto& entry) { return entry.key().toLower() == lower; });
    return out;
}

FolderIconState FolderIconState::removing(const QString& identity) const
{
    FolderIconState out = *this;
    const QString lower = identity.toLower();
    const QString prefix = lower + u'/';
    out.icons.removeIf([&](const auto& entry) {
        const QString k = entry.key().toLower();
        return k == lower || k.startsWith(prefix);
    });
    return out;
}

FolderIconState FolderIconState::setting(const std::optional<QString>& icon, const QString& identity) const
{
    if (identity.isEmpty())
        return *this;
    const std::optional<QString> normalized = PageIcon::normalized(icon);
    if (!normalized)
        return removingExact(identity);
    const QString lower = identity.toLower();
    const bool known
        = std::any_of(icons.keyBegin(), icons.keyEnd(), [&](const QString& k) { return k.toLower() == lower; });
    if (!known && icons.size() >= maxEntries)
        return *this;
    FolderIconState out = removingExact(identity);
    out.icons.insert(identity, *normalized);
    return out;
}

FolderIconState FolderIconState::pruned(const QSet<QString>& known) const
{
    if (known.isEmpty())
        return *this;
    QSet<QString> lowerKnown;
    for (const QString& k : known)
        lowerKnown.insert(k.toLower());
    FolderIconState out = *this;
    out.icons.removeIf([&](const auto& entry) { return !lowerKnown.contains(entry.key().toLower()); });
    return out;
}

void FolderIconState::rewrite(const QString& oldIdentity, const QString& newIdentity)
{
    const QString o = oldIdentity.toLower();
    const QString prefix = o + u'/';
    QHash<QString, QString> out;
    for (auto it = icons.begin(); it != icons.end(); ++it) {
        const QString& k = it.key();
        const QString l = k.toLower();
        std::optional<QString> changed;
        if (l == o)
            changed = newIdentity;
        else if (l.startsWith(prefix))
            changed = newIdentity + k.mid(oldIdentity.size());
        if (changed) {
            out.insert(*changed, it.value());
        } else if (!out.contains(k)) {
            out.insert(k, it.value());
        }
    }
    icons = out;
}

} // namespace tollvane
