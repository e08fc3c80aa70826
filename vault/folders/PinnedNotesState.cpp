#include "vault/folders/PinnedNotesState.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/StoredDefaultsData.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tollvane {

namespace {

struct Decoded {
    QStringList keys;
    bool whole = false;
};

Decoded decode(const QByteArray& data)
{
    const StoredDefaultsData::StringArray read = StoredDefaultsData::decodeStringArray(data);
    Decoded out {read.strings, read.whole};
    const QStringList kept = PinnedNotesState::cleaned(out.keys);
    if (kept != out.keys)
        out.whole = false;
    out.keys = kept;
    return out;
}

} // namespace

const QString PinnedNotesState::storageKey = QStringLiteral("sidebarPinnedNotes");

QStringList PinnedNotesState::cleaned(const QStringList& keys)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& key : keys) {
        if (out.size() >= maxPins)
            break;
        if (key.isEmpty() || key.startsWith(u'/') || seen.contains(key))
            continue;
        seen.insert(key);
        out.append(key);
    }
    return out;
}

QByteArray PinnedNotesState::encode(const PinnedNotesState& state)
{
    return QJsonDocument(QJsonArray::fromStringList(state.paths)).toJson(QJsonDocument::Compact);
}

bool PinnedNotesState::decodesWhole(const QByteArray& data)
{
    return decode(data).whole;
}

PinnedNotesState PinnedNotesState::load(const UserDefaults& defaults)
{
    const std::optional<QByteArray> data = StoredDefaultsData::read(defaults, storageKey);
    return {data ? decode(*data).keys : QStringList {}};
}

void PinnedNotesState::save(UserDefaults& defaults) const
{
    StoredDefaultsData::keepUnreadableCopy(defaults, storageKey, decodesWhole);
    StoredDefaultsData::write(defaults, storageKey, encode(*this));
}

PinnedNotesState::ToggleResult PinnedNotesState::toggle(const QString& key, UserDefaults& saveTo)
{
    if (const qsizetype at = paths.indexOf(key); at >= 0) {
        paths.removeAt(at);
        save(saveTo);
        return ToggleResult::removed;
    }
    if (key.isEmpty() || paths.size() >= maxPins)
        return ToggleResult::refused;
    paths.append(key);
    save(saveTo);
    return ToggleResult::added;
}

PinnedNotesState PinnedNotesState::moved(const QString& from, const QString& to) const
{
    const qsizetype at = paths.indexOf(from);
    if (at < 0 || from == to)
        return *this;
    QStringList out = paths;
    if (paths.contains(to))
        out.removeAt(at);
    else
        out[at] = to;
    return {cleaned(out)};
}

PinnedNotesState PinnedNotesState::removed(const QString& path) const
{
    QStringList out = paths;
    out.removeAll(path);
    return {cleaned(out)};
}

PinnedNotesState PinnedNotesState::movedFolder(const QString& from, const QString& to) const
{
    if (from.isEmpty() || to.isEmpty() || from == to || paths.isEmpty())
        return *this;
    const QString oldPrefix = from + u'/';
    const QString newPrefix = to + u'/';
    struct Key {
        QString key;
        bool rewritten;
    };
    QList<Key> keys;
    QSet<QString> untouched;
    bool any = false;
    for (const QString& key : paths) {
        if (key.startsWith(oldPrefix)) {
            keys.append({newPrefix + key.mid(oldPrefix.size()), true});
            any = true;
        } else {
            keys.append({key, false});
            untouched.insert(key);
        }
    }
    if (!any)
        return *this;
    QStringList out;
    QSet<QString> placed;
    for (const Key& k : keys) {
        if (k.rewritten && untouched.contains(k.key))
            continue;
        if (placed.contains(k.key))
            continue;
        placed.insert(k.key);
        out.append(k.key);
    }
    return {cleaned(out)};
}

PinnedNotesState PinnedNotesState::removedFolder(const QString& identity) const
{
    if (identity.isEmpty())
        return *this;
    const QString prefix = identity + u'/';
    QStringList out;
    for (const QString& key : paths)
        if (!key.startsWith(prefix))
            out.append(key);
    return {cleaned(out)};
}

PinnedNotesState PinnedNotesState::pruned(const QSet<QString>& existing, const QSet<QString>& existingFolders) const
{
    if (existing.isEmpty())
        return *this;
    QStringList out;
    for (const QString& key : paths) {
        const bool folderPin = key.endsWith(u'/');
        if (folderPin && (existingFolders.isEmpty() || existingFolders.contains(key.chopped(1))))
            out.append(key);
        else if (existing.contains(key))
            out.append(key);
    }
    return {cleaned(out)};
}

} // namespace tollvane
