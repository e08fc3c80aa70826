#include "vault/folders/CustomNotebookStore.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"
#include "vault/folders/StoredDefaultsData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace tollvane {

namespace {

std::recursive_mutex& writeLock()
{
    static std::recursive_mutex m;
    return m;
}

QByteArray jsonString(const QString& text)
{
    QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

qsizetype firstMatch(const QList<CustomNotebook>& list, const QString& name)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (FolderText::caseInsensitiveMatch(list[i].name, name))
            return i;
    return -1;
}

} // namespace

const QString CustomNotebookStore::defaultKey = QStringLiteral("customNotebooks");

CustomNotebookStore& CustomNotebookStore::shared()
{
    static CustomNotebookStore* store = new CustomNotebookStore(UserDefaults::standard(), defaultKey);
    return *store;
}

CustomNotebookStore::CustomNotebookStore(UserDefaults& defaults, QString key)
    : m_defaults(defaults)
    , m_key(std::move(key))
{
}

QByteArray CustomNotebookStore::encode(const QList<CustomNotebook>& notebooks)
{
    // Written by hand so each object keeps the member order "name", "about".
    QByteArray out = "[";
    for (qsizetype i = 0; i < notebooks.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"name\":" + jsonString(notebooks[i].name) + ",\"about\":" + jsonString(notebooks[i].about) + '}';
    }
    out += ']';
    return out;
}

CustomNotebookStore::Decoded CustomNotebookStore::decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    Decoded out;
    out.whole = true;
    for (const QJsonValue& value : doc.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue about = object.value(QStringLiteral("about"));
        if (!value.isObject() || !name.isString() || !about.isString()) {
            out.whole = false; // one bad entry must not cost the others
            continue;
        }
        out.notebooks.append({name.toString(), about.toString()});
    }
    return out;
}

QList<CustomNotebook> CustomNotebookStore::load() const
{
    const std::optional<QByteArray> data = StoredDefaultsData::read(m_defaults, m_key);
    return data ? decode(*data).notebooks : QList<CustomNotebook> {};
}

void CustomNotebookStore::save(const QList<CustomNotebook>& notebooks)
{
    std::lock_guard lock(writeLock());
    StoredDefaultsData::keepUnreadableCopy(
        m_defaults, m_key, [](const QByteArray& data) { return decode(data).whole; });
    StoredDefaultsData::write(m_defaults, m_key, encode(notebooks));
}

std::optional<CustomNotebook> CustomNotebookStore::upsert(const QString& identity, const QString& about)
{
    std::lock_guard lock(writeLock());
    const QString cleanAbout = CustomNotebook::sanitizedAbout(about);
    QList<CustomNotebook> list = load();
    const qsizetype at = firstMatch(list, identity);
    if (at >= 0)
        list[at].about = cleanAbout;
    else
        list.append({identity, cleanAbout});
    save(list);
    const qsizetype stored = firstMatch(list, identity);
    return stored >= 0 ? std::optional(list[stored]) : std::nullopt;
}

std::optional<CustomNotebook> CustomNotebookStore::add(const QString& name, const QString& about)
{
    const std::optional<QString> normalized = CustomNotebook::normalized(name);
    if (!normalized)
        return std::nullopt;
    return upsert(*normalized, about);
}

std::optional<CustomNotebook> CustomNotebookStore::add(
    const QString& name, const QString& about, const std::optional<QString>& parent)
{
    const NotebookPath::Parsed path = NotebookPath::make(parent, name);
    if (!path)
        return std::nullopt;
    return upsert(path.value().identity(), about);
}

std::optional<CustomNotebook> CustomNotebookStore::updateAbout(const QString& name, const QString& about)
{
    std::lock_guard lock(writeLock());
    QList<CustomNotebook> list = load();
    const qsizetype at = firstMatch(list, name);
    if (at < 0)
        return std::nullopt;
    list[at].about = CustomNotebook::sanitizedAbout(about);
    save(list);
    return list[at];
}

NotebookRenamePlan CustomNotebookStore::planRename(const QString& from, const QString& to) const
{
    QStringList existing;
    for (const CustomNotebook& notebook : load())
        if (!FolderText::caseInsensitiveMatch(notebook.name, from))
            existing.append(notebook.name);
    return NotebookRenamePlan::plan(from, to, existing, {QStringLiteral("dictations")});
}

bool CustomNotebookStore::commitRename(const QString& from, const QString& to)
{
    std::lock_guard lock(writeLock());
    QList<CustomNotebook> list = load();
    const qsizetype at = firstMatch(list, from);
    if (at < 0)
        return false;
    list[at].name = to;
    save(list);
    return true;
}

int CustomNotebookStore::remove(const QString& identity)
{
    std::lock_guard lock(writeLock());
    QList<CustomNotebook> list = load();
    const qsizetype removed
        = list.removeIf([&](const CustomNotebook& n) { return FolderText::caseInsensitiveMatch(n.name, identity); });
    if (removed > 0)
        save(list);
    return int(removed);
}

} // namespace tollvane
