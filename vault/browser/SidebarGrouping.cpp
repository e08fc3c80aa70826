#include "vault/browser/SidebarGrouping.h"

#include "design/L10n.h"
#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/FolderDisplayName.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <functional>
#include <vector>

namespace tollvane {

namespace {

bool isInbox(const QString& folder)
{
    return folder.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
}

QString folded(const QString& s)
{
    return s.normalized(QString::NormalizationForm_C).toLower();
}

const QSet<QString>& splitHidden()
{
    static const QSet<QString> hidden {
        QStringLiteral("journal"), QStringLiteral("attachments"), QStringLiteral("manual")};
    return hidden;
}

// Whether the first part of the path is the Phone Notes folder; only a part as long as the key can fold to it (the
// key is plain ASCII, which neither composition nor lowering reaches from a string of another length).
bool firstPartIsPhoneNotes(const QString& name)
{
    static const QString phoneKey = folded(QStringLiteral("Phone Notes"));
    QStringView first(name);
    qsizetype from = 0;
    while (from < first.size() && first[from] == u'/')
        ++from;
    const qsizetype to = first.indexOf(u'/', from);
    first = first.mid(from, to < 0 ? -1 : to - from);
    return first.size() == phoneKey.size() && folded(first.toString()) == phoneKey;
}

// Of an identity already lowered; a plain one (no empty part) is cut at its last slash, not split and joined.
std::optional<QString> nestParentKeyOfLowered(const QString& lowered, qint64& splits)
{
    const qsizetype slash = lowered.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    if (slash > 0 && slash + 1 < lowered.size() && !lowered.startsWith(u'/') && !lowered.contains(QLatin1String("//")))
        return lowered.left(slash);
    ++splits;
    QStringList parts = lowered.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    parts.removeLast();
    return parts.join(u'/');
}

std::optional<QString> nestParentKey(const QString& id)
{
    QStringList parts = id.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    parts.removeLast();
    return parts.join(u'/').toLower();
}

bool lessIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

const QStringList& SidebarGrouping::coreOrder()
{
    static const QStringList order {QStringLiteral("dictations"), QStringLiteral("meetings")};
    return order;
}

QList<SidebarGrouping::TopEntry> SidebarGrouping::topEntries(bool hasInbox)
{
    QList<TopEntry> out {TopEntry::home, TopEntry::allNotes, TopEntry::actionItems, TopEntry::phoneNotes};
    if (hasInbox)
        out.insert(1, TopEntry::inbox);
    // The Second Brain's page closes the list, after the graph it sums up.
    out.append({TopEntry::graph, TopEntry::secondBrain});
    return out;
}

QStringList SidebarGrouping::split(
    const QStringList& folders, const QStringList& customNotebooks, bool showDictations, bool hidesPinnedPhoneNotes)
{
    // Each name is lowered once: a vault of 15,000 folders splits again when one comes.
    const QLatin1String dictations("dictations");
    const bool hasDictations = std::any_of(folders.begin(), folders.end(),
        [&](const QString& f) { return f.size() == dictations.size() && f.toLower() == dictations; });
    QStringList core = coreOrder();
    if (!showDictations && !hasDictations)
        core.removeAll(QStringLiteral("dictations"));
    QStringList candidates = folders;
    for (const QString& name : customNotebooks)
        if (name.toLower() != QLatin1String("projects"))
            candidates.append(name);
    const QSet<QString>& hidden = splitHidden();
    QSet<QString> taken;
    taken.reserve(candidates.size());
    QStringList kept;
    for (const QString& name : candidates) {
        const QString key = name.toLower();
        if (coreOrder().contains(key) || hidden.contains(key))
            continue;
        if (hidesPinnedPhoneNotes && firstPartIsPhoneNotes(name))
            continue;
        if (taken.contains(key))
            continue;
        taken.insert(key);
        kept.append(name);
    }
    // Each name's collation key once: a vault of 15,000 folders sorts in milliseconds, not a second.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(kept.size()));
    for (qsizetype i = 0; i < kept.size(); ++i)
        keys.emplace_back(collator.sortKey(kept[i].toCaseFolded()), i); // keys do not fold case themselves
    std::stable_sort(
        keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QStringList sorted = core;
    sorted.reserve(core.size() + kept.size());
    for (const auto& key : keys)
        sorted.append(kept[key.second]);
    return sorted;
}

// --- the kept split

QCollatorSortKey SidebarGrouping::KeptSplit::sortKey(const QString& name) const
{
    return m_collator.sortKey(name.toCaseFolded()); // keys do not fold case themselves
}

namespace {

bool keptLess(const QCollatorSortKey& aKey, const QString& a, const QCollatorSortKey& bKey, const QString& b)
{
    if (const int c = aKey.compare(bKey); c != 0)
        return c < 0;
    return a < b;
}

} // namespace

QString SidebarGrouping::KeptSplit::wanted(const QString& key, const Slot& slot) const
{
    if (coreOrder().contains(key) || splitHidden().contains(key))
        return {};
    const QString& name = slot.notesCount > 0 ? slot.notes : !slot.disk.isEmpty() ? slot.disk.first() : slot.custom;
    if (name.isEmpty() || firstPartIsPhoneNotes(name))
        return {};
    return name;
}

void SidebarGrouping::KeptSplit::note(const QString& identity, bool added)
{
    ++m_version;
    m_log.push_back({m_version, identity, added});
    // A long stream between two readings is read as a new split.
    while (m_log.size() > 4096) {
        m_logFrom = m_log.front().version;
        m_log.pop_front();
    }
}

qsizetype SidebarGrouping::KeptSplit::keptIndex(const QCollatorSortKey& key, const QString& identity) const
{
    const auto it = std::lower_bound(m_kept.begin(), m_kept.end(), 0,
        [&](const Kept& k, int) { return keptLess(k.key, k.identity, key, identity); });
    if (it != m_kept.end() && it->identity == identity)
        return it - m_kept.begin();
    for (qsizetype i = 0; i < m_kept.size(); ++i) // a key that sorts apart from its name's current key
        if (m_kept[i].identity == identity)
            return i;
    return -1;
}

void SidebarGrouping::KeptSplit::refresh(const QString& key)
{
    const auto it = m_slots.find(key);
    if (it == m_slots.end())
        return;
    const QString want = wanted(key, *it);
    if (want != it->shown) {
        if (!it->shown.isEmpty()) {
            if (const qsizetype i = keptIndex(sortKey(it->shown), it->shown); i >= 0) {
                m_kept.erase(m_kept.begin() + i);
                m_value.removeAt(m_core.size() + i);
            }
            note(it->shown, false);
        }
        if (!want.isEmpty()) {
            Kept kept {sortKey(want), want};
            const auto at = std::upper_bound(m_kept.begin(), m_kept.end(), kept,
                [](const Kept& a, const Kept& b) { return keptLess(a.key, a.identity, b.key, b.identity); });
            const qsizetype i = at - m_kept.begin();
            m_kept.insert(at, std::move(kept));
            m_value.insert(m_core.size() + i, want);
            note(want, true);
        }
        it->shown = want;
    }
    if (it->empty())
        m_slots.erase(it);
    if (key == coreOrder().first())
        refreshCore();
}

void SidebarGrouping::KeptSplit::refreshCore()
{
    const auto dictations = m_slots.constFind(coreOrder().first());
    const bool shown = m_saveToVault
        || (dictations != m_slots.cend() && (dictations->notesCount > 0 || !dictations->disk.isEmpty()));
    QStringList core = coreOrder();
    if (!shown)
        core.removeFirst();
    if (core == m_core)
        return;
    for (const QString& name : m_core)
        if (!core.contains(name))
            note(name, false);
    for (const QString& name : core)
        if (!m_core.contains(name))
            note(name, true);
    m_value.remove(0, m_core.size());
    for (qsizetype i = core.size() - 1; i >= 0; --i)
        m_value.prepend(core[i]);
    m_core = core;
}

void SidebarGrouping::KeptSplit::rebuild()
{
    m_kept.clear();
    m_kept.reserve(m_slots.size());
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        it->shown = wanted(it.key(), *it);
        if (!it->shown.isEmpty())
            m_kept.push_back({sortKey(it->shown), it->shown});
        it = it->empty() ? m_slots.erase(it) : std::next(it);
    }
    std::sort(m_kept.begin(), m_kept.end(),
        [](const Kept& a, const Kept& b) { return keptLess(a.key, a.identity, b.key, b.identity); });
    m_core.clear();
    m_value.clear();
    refreshCore();
    m_value.reserve(m_core.size() + m_kept.size());
    for (const Kept& kept : m_kept)
        m_value.append(kept.identity);
    ++m_fullBuilds;
    ++m_version;
    m_logFrom = m_version;
    m_log.clear();
}

void SidebarGrouping::KeptSplit::noteCame(Slot& slot, const QString& key, const QString& folder)
{
    if (slot.notesCount++ != 0)
        return;
    slot.notes = folder;
    if (firstPartIsPhoneNotes(folder))
        m_phoneKeys.insert(key);
}

void SidebarGrouping::KeptSplit::resetNotes(const VaultDocs& docs)
{
    ++m_stamp;
    for (Slot& slot : m_slots) {
        slot.notes.clear();
        slot.notesCount = 0;
    }
    m_phoneKeys.clear();
    // The scan hands the notes of one folder its one shared text, and a vault's notes come in any order of their
    // folders: they are counted by that text first, and each folder's name is lowered once, not once per note.
    struct Folder {
        const QString* name;
        int notes = 0;
    };
    std::vector<Folder> folders; // in the order of their first notes, which names the folder
    QHash<const QChar*, size_t> byText;
    const QString* last = nullptr;
    size_t lastAt = 0;
    for (const VaultDoc& doc : docs) {
        if (doc.folder.isEmpty())
            continue;
        if (!last || last->constData() != doc.folder.constData()) {
            auto it = byText.find(doc.folder.constData());
            const bool added = it == byText.end();
            if (added)
                it = byText.insert(doc.folder.constData(), folders.size());
            // Texts that are not shared are told apart by their length too; equal ones merge below by key.
            if (added || folders[*it].name->size() != doc.folder.size()) {
                folders.push_back({&doc.folder});
                if (!added)
                    *it = folders.size() - 1;
            }
            last = &doc.folder;
            lastAt = *it;
        }
        ++folders[lastAt].notes;
    }
    // The scan shares a folder's text within a batch of its notes: equal texts apart are lowered once too.
    QHash<QString, QString> lowered;
    lowered.reserve(qsizetype(folders.size()));
    for (const Folder& folder : folders) {
        auto known = lowered.constFind(*folder.name);
        if (known == lowered.cend()) {
            known = lowered.insert(*folder.name, folder.name->toLower());
            ++m_caseFolds;
        }
        const QString& key = *known;
        Slot& slot = m_slots[key];
        noteCame(slot, key, *folder.name);
        slot.notesCount += folder.notes - 1;
    }
    rebuild();
}

void SidebarGrouping::KeptSplit::updateNotes(const VaultDocs& gone, const VaultDocs& come)
{
    ++m_stamp;
    QSet<QString> touched;
    for (const VaultDoc& doc : gone) {
        if (doc.folder.isEmpty())
            continue;
        const QString key = doc.folder.toLower();
        const auto it = m_slots.find(key);
        if (it == m_slots.end() || it->notesCount <= 0)
            continue;
        if (--it->notesCount == 0) {
            it->notes.clear();
            m_phoneKeys.remove(key);
        }
        touched.insert(key);
    }
    for (const VaultDoc& doc : come) {
        if (doc.folder.isEmpty())
            continue;
        const QString key = doc.folder.toLower();
        noteCame(m_slots[key], key, doc.folder);
        touched.insert(key);
    }
    for (const QString& key : touched)
        refresh(key);
}

namespace {

// The first spelling of each lower-cased name.
QHash<QString, QString> firstByKey(const QStringList& names, const QString& skipped = {})
{
    QHash<QString, QString> out;
    out.reserve(names.size());
    for (const QString& name : names)
        if (const QString key = name.toLower(); key != skipped && !out.contains(key))
            out.insert(key, name);
    return out;
}

} // namespace

void SidebarGrouping::KeptSplit::setDisk(const QStringList& identities)
{
    if (identities == m_disk)
        return;
    ++m_stamp;
    // A listing mostly differs from the last one in a few names: the same head and tail are passed over.
    const qsizetype was = m_disk.size();
    const qsizetype is = identities.size();
    qsizetype head = 0;
    while (head < was && head < is && m_disk[head] == identities[head])
        ++head;
    qsizetype tail = 0;
    while (tail < was - head && tail < is - head && m_disk[was - 1 - tail] == identities[is - 1 - tail])
        ++tail;
    const QStringList gone = m_disk.mid(head, was - head - tail);
    const QStringList come = identities.mid(head, is - head - tail);
    // The first listing of a large vault names every folder and none goes: no sets of either for it.
    const QSet<QString> goneSet = come.isEmpty() ? QSet<QString>() : QSet<QString>(gone.begin(), gone.end());
    const QSet<QString> comeSet = gone.isEmpty() ? QSet<QString>() : QSet<QString>(come.begin(), come.end());
    m_diskNamesHashed += goneSet.size() + comeSet.size();
    const auto visible = [](const QString& identity) { return DiskFolderRows::isVisible(identity, 8); };
    const auto phone = [](const QString& name) { return firstPartIsPhoneNotes(name); };
    if (std::any_of(gone.begin(), gone.end(), phone) || std::any_of(come.begin(), come.end(), phone))
        ++m_phoneDiskVersion;
    QSet<QString> touched;
    for (const QString& name : gone)
        if (!comeSet.contains(name) && visible(name)) {
            const QString key = name.toLower();
            if (const auto it = m_slots.find(key); it != m_slots.end() && it->disk.removeOne(name))
                touched.insert(key);
        }
    for (const QString& name : come)
        if (!goneSet.contains(name) && visible(name)) {
            const QString key = name.toLower();
            m_slots[key].disk.append(name);
            touched.insert(key);
        }
    m_disk = identities;
    for (const QString& key : touched)
        refresh(key);
}

void SidebarGrouping::KeptSplit::setCustomNotebooks(const QStringList& names)
{
    if (names == m_custom)
        return;
    ++m_stamp;
    const QString projects = QStringLiteral("projects");
    const QHash<QString, QString> now = firstByKey(names, projects);
    QSet<QString> touched;
    for (const QString& name : std::as_const(m_custom)) {
        const QString key = name.toLower();
        if (const auto it = m_slots.find(key); it != m_slots.end() && it->custom != now.value(key)) {
            it->custom = now.value(key);
            touched.insert(key);
        }
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        Slot& slot = m_slots[it.key()];
        if (slot.custom != it.value()) {
            slot.custom = it.value();
            touched.insert(it.key());
        }
    }
    m_custom = names;
    for (const QString& key : touched)
        refresh(key);
}

void SidebarGrouping::KeptSplit::setSaveToVault(bool on)
{
    if (on == m_saveToVault)
        return;
    ++m_stamp;
    m_saveToVault = on;
    refreshCore();
}

SidebarGrouping::KeptSplit SidebarGrouping::KeptSplit::copyForThread() const
{
    KeptSplit copy = *this;
    // A collator is not to be used by two threads at once; keys from one compare with another's of the same locale.
    copy.m_collator = QCollator();
    copy.m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    return copy;
}

std::optional<SidebarGrouping::KeptSplit::Change> SidebarGrouping::KeptSplit::changesSince(qint64 version) const
{
    if (version < m_logFrom || version > m_version)
        return std::nullopt;
    Change out;
    for (const Logged& logged : m_log) {
        if (logged.version <= version)
            continue;
        QStringList& other = logged.added ? out.removed : out.added;
        if (!other.removeOne(logged.identity))
            (logged.added ? out.added : out.removed).append(logged.identity);
    }
    return out;
}

std::optional<QString> SidebarGrouping::KeptSplit::shown(const QString& key) const
{
    if (m_core.contains(key))
        return key;
    const auto it = m_slots.constFind(key);
    if (it == m_slots.cend() || it->shown.isEmpty())
        return std::nullopt;
    return it->shown;
}

std::optional<QString> SidebarGrouping::KeptSplit::notesSpelling(const QString& key) const
{
    const auto it = m_slots.constFind(key);
    if (it == m_slots.cend() || it->notesCount <= 0)
        return std::nullopt;
    return it->notes;
}

bool SidebarGrouping::KeptSplit::before(const QString& a, const QString& b) const
{
    const qsizetype ca = m_core.indexOf(a);
    const qsizetype cb = m_core.indexOf(b);
    if (ca >= 0 || cb >= 0)
        return ca >= 0 && (cb < 0 || ca < cb);
    return keptLess(sortKey(a), a, sortKey(b), b);
}

// --- the kept tree

SidebarGrouping::KeptTree SidebarGrouping::KeptTree::built(const QStringList& identities)
{
    KeptTree tree;
    tree.reset(identities, {});
    tree.m_resets = 0;
    return tree;
}

void SidebarGrouping::KeptTree::takeOver(KeptTree built, Before before)
{
    const int resets = m_resets;
    const qint64 splitParents = m_splitParents;
    *this = std::move(built);
    m_before = std::move(before);
    m_resets = resets;
    m_splitParents = splitParents;
}

void SidebarGrouping::KeptTree::reset(const QStringList& identities, Before before)
{
    m_before = std::move(before);
    m_present.clear();
    m_byParent.clear();
    m_roots.clear();
    QStringList kept;
    QStringList keys; // each kept one lowered
    for (const QString& id : identities)
        if (QString key = id.toLower(); !m_present.contains(key)) {
            m_present.insert(key);
            kept.append(id);
            keys.append(std::move(key));
        }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QString& id = kept[i];
        const auto parent = nestParentKeyOfLowered(keys[i], m_splitParents);
        if (parent)
            m_byParent[*parent].append(id);
        if (!parent || !m_present.contains(*parent))
            m_roots.append(id);
    }
    for (QStringList& list : m_byParent)
        std::stable_sort(list.begin(), list.end(), lessIgnoringCase);
    ++m_resets;
}

void SidebarGrouping::KeptTree::placeRoot(const QString& identity)
{
    m_roots.insert(std::upper_bound(m_roots.begin(), m_roots.end(), identity, m_before), identity);
}

void SidebarGrouping::KeptTree::dropRoot(const QString& identity)
{
    const auto it = std::lower_bound(m_roots.begin(), m_roots.end(), identity, m_before);
    if (it != m_roots.end() && *it == identity)
        m_roots.erase(it);
    else
        m_roots.removeOne(identity);
}

void SidebarGrouping::KeptTree::add(const QString& identity)
{
    const QString key = identity.toLower();
    if (m_present.contains(key))
        return;
    m_present.insert(key);
    const auto parent = nestParentKey(identity);
    if (parent) {
        QStringList& siblings = m_byParent[*parent];
        siblings.insert(std::upper_bound(siblings.begin(), siblings.end(), identity, lessIgnoringCase), identity);
    }
    if (!parent || !m_present.contains(*parent))
        placeRoot(identity);
    for (const QString& child : m_byParent.value(key))
        dropRoot(child);
}

void SidebarGrouping::KeptTree::remove(const QString& identity)
{
    const QString key = identity.toLower();
    if (!m_present.remove(key))
        return;
    const auto parent = nestParentKey(identity);
    if (parent) {
        if (const auto it = m_byParent.find(*parent); it != m_byParent.end()) {
            it->removeIf([&](const QString& s) { return s.compare(identity, Qt::CaseInsensitive) == 0; });
            if (it->isEmpty())
                m_byParent.erase(it);
        }
    }
    if (!parent || !m_present.contains(*parent))
        dropRoot(identity);
    for (const QString& child : m_byParent.value(key))
        placeRoot(child);
}

QList<SidebarGrouping::NotebookRow> SidebarGrouping::KeptTree::visible(const QSet<QString>& open) const
{
    QList<NotebookRow> out;
    std::function<void(const QString&, int)> walk = [&](const QString& id, int depth) {
        out.append({id, depth});
        const QString key = id.toLower();
        if (!open.contains(key))
            return;
        for (const QString& child : m_byParent.value(key))
            walk(child, depth + 1);
    };
    for (const QString& root : m_roots)
        walk(root, 0);
    return out;
}

bool SidebarGrouping::KeptTree::hasChildren(const QString& identity) const
{
    return m_byParent.contains(identity.toLower());
}

QList<SidebarGrouping::NotebookRow> SidebarGrouping::nest(const QStringList& identities)
{
    QSet<QString> present;
    for (const QString& id : identities)
        present.insert(id.toLower());
    const auto parentKey = nestParentKey;
    QHash<QString, QStringList> children;
    for (const QString& id : identities)
        if (const auto parent = parentKey(id); parent && present.contains(*parent))
            children[*parent].append(id);
    for (QStringList& list : children)
        std::stable_sort(list.begin(), list.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    QList<NotebookRow> out;
    QSet<QString> seen;
    std::function<void(const QString&, int)> visit = [&](const QString& id, int depth) {
        const QString key = id.toLower();
        if (seen.contains(key))
            return;
        seen.insert(key);
        out.append({id, depth});
        for (const QString& child : children.value(key))
            visit(child, depth + 1);
    };
    for (const QString& id : identities) {
        const auto parent = parentKey(id);
        if (!parent || !present.contains(*parent))
            visit(id, 0);
    }
    return out;
}

QList<SidebarGrouping::PinnedEntry> SidebarGrouping::pinnedEntries(const QStringList& pins, const VaultDocs& docs,
    const QString& vaultRoot, const QStringList& folders, const FolderIconState& folderIcons)
{
    QList<PinnedEntry> out;
    if (pins.isEmpty())
        return out;
    const QString prefix = vaultRoot.endsWith(u'/') ? vaultRoot : vaultRoot + u'/';
    QHash<QString, const VaultDoc*> byRelative;
    for (const VaultDoc& doc : docs)
        if (doc.path.startsWith(prefix) && doc.path.size() > prefix.size())
            byRelative.insert(doc.path.mid(prefix.size()), &doc);
    const QSet<QString> known(folders.begin(), folders.end());
    for (const QString& pin : pins) {
        if (pin.endsWith(u'/')) {
            const QString folder = pin.chopped(1);
            if (!known.contains(folder))
                continue;
            out.append({pin, pin, FolderDisplayName::title(folder), folder, folderIcons.icon(folder)});
            continue;
        }
        const VaultDoc* doc = byRelative.value(pin);
        if (!doc)
            continue;
        const QString title = doc->title.isEmpty() ? QFileInfo(pin).completeBaseName() : doc->title;
        out.append({doc->path, pin, title, std::nullopt, doc->icon});
    }
    return out;
}

bool SidebarGrouping::underPhoneNotes(const QString& identity)
{
    return firstPartIsPhoneNotes(identity);
}

std::optional<QString> SidebarGrouping::inboxFolder(const QStringList& folders)
{
    for (const QString& f : folders)
        if (isInbox(f))
            return f;
    return std::nullopt;
}

QStringList SidebarGrouping::pinInboxFirst(const QStringList& folders)
{
    QStringList out = folders;
    const auto it = std::find_if(out.begin(), out.end(), isInbox);
    if (it == out.end())
        return out;
    const QString inbox = *it;
    out.erase(it);
    out.prepend(inbox);
    return out;
}

std::optional<QString> SidebarGrouping::inboxRowTooltip(const QString& folder)
{
    if (!isInbox(folder))
        return std::nullopt;
    return L10n::string(QStringLiteral("library.empty.folder_inbox"), QStringLiteral("Library"),
        QStringLiteral("Notes that could not be filed automatically land here."));
}

} // namespace tollvane
