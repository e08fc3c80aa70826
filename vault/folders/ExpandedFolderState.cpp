#include "vault/folders/ExpandedFolderState.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/StoredDefaultsData.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tollvane {

namespace {

struct Decoded {
    QSet<QString> identities;
    bool whole = false;
};

Decoded decode(const QByteArray& data)
{
    StoredDefaultsData::StringArray read = StoredDefaultsData::decodeStringArray(data);
    return {QSet<QString>(read.strings.begin(), read.strings.end()), read.whole};
}

// The identity after a folder moved from `old` (lower-cased `o`) to `newIdentity`, or none when it is unrelated.
std::optional<QString> rewritten(const QString& k, const QString& old, const QString& newIdentity)
{
    const QString o = old.toLower();
    const QString l = k.toLower();
    if (l == o)
        return newIdentity;
    if (l.startsWith(o + u'/'))
        return newIdentity + k.mid(old.size());
    return std::nullopt;
}

} // namespace

const QString ExpandedFolderState::storageKey = QStringLiteral("sidebarExpandedFolders");

QByteArray ExpandedFolderState::encode(const ExpandedFolderState& state)
{
    QStringList sorted(state.identities.begin(), state.identities.end());
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact);
}

bool ExpandedFolderState::decodesWhole(const QByteArray& data)
{
    return decode(data).whole;
}

ExpandedFolderState ExpandedFolderState::load(const UserDefaults& defaults)
{
    const std::optional<QByteArray> data = StoredDefaultsData::read(defaults, storageKey);
    return {data ? decode(*data).identities : QSet<QString> {}};
}

void ExpandedFolderState::save(UserDefaults& defaults) const
{
    StoredDefaultsData::keepUnreadableCopy(defaults, storageKey, decodesWhole);
    StoredDefaultsData::write(defaults, storageKey, encode(*this));
}

bool ExpandedFolderState::toggle(const QString& identity, UserDefaults& saveTo)
{
    bool expanded = true;
    if (isExpanded(identity)) {
        const QString lower = identity.toLower();
        identities.removeIf([&](const QString& i) { return i.toLower() == lower; });
        expanded = false;
    } else {
        identities.insert(identity);
    }
    save(saveTo);
    return expanded;
}

bool ExpandedFolderState::isExpanded(const QString& identity) const
{
    const QString lower = identity.toLower();
    return std::any_of(identities.begin(), identities.end(), [&](const QString& i) { return i.toLower() == lower; });
}

void ExpandedFolderState::rewrite(const QString& oldIdentity, const QString& newIdentity)
{
    QSet<QString> out;
    for (const QString& k : identities)
        out.insert(rewritten(k, oldIdentity, newIdentity).value_or(k));
    identities = out;
}

void ExpandedFolderState::prune(const QSet<QString>& known)
{
    QSet<QString> lowerKnown;
    for (const QString& k : known)
        lowerKnown.insert(k.toLower());
    identities.removeIf([&](const QString& i) { return !lowerKnown.contains(i.toLower()); });
}

} // namespace tollvane
