#include "vault/browser/SidebarGrouping.h"

#include "design/L10n.h"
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

const QCollatorSortKey& SidebarGrouping::SortKeys::key(const QString& name)
{
    auto it = m_keys.find(name);
    if (it == m_keys.end()) {
        it = m_keys.emplace(name, m_collator.sortKey(name.toCaseFolded())).first; // keys do not fold case themselves
        ++m_made;
    }
    return it->second;
}

void SidebarGrouping::SortKeys::keepOnly(const QStringList& names)
{
    if (m_keys.size() <= size_t(names.size()) * 2 + 64)
        return;
    std::unordered_map<QString, QCollatorSortKey> kept;
    for (const QString& name : names)
        if (const auto it = m_keys.find(name); it != m_keys.end())
            kept.emplace(name, it->second);
    m_keys = std::move(kept);
}

QStringList SidebarGrouping::split(const QStringList& folders, const QStringList& customNotebooks, bool showDictations,
    bool hidesPinnedPhoneNotes, SortKeys* sortKeys)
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
    static const QSet<QString> hidden {QStringLiteral("journal"), QStringLiteral("attachments"), QStringLiteral("manual")};
    const QString phoneKey = folded(QStringLiteral("Phone Notes"));
    QSet<QString> taken;
    taken.reserve(candidates.size());
    QStringList kept;
    for (const QString& name : candidates) {
        const QString key = name.toLower();
        if (coreOrder().contains(key) || hidden.contains(key))
            continue;
        if (hidesPinnedPhoneNotes) {
            // The first part of the path; only one as long as the key can fold to it (the key is plain ASCII, which
            // neither composition nor lowering reaches from a string of another length).
            QStringView first(name);
            qsizetype from = 0;
            while (from < first.size() && first[from] == u'/')
                ++from;
            const qsizetype to = first.indexOf(u'/', from);
            first = first.mid(from, to < 0 ? -1 : to - from);
            if (first.size() == phoneKey.size() && folded(first.toString()) == phoneKey)
                continue;
        }
        if (taken.contains(key))
            continue;
        taken.insert(key);
        kept.append(name);
    }
    // Each name's collation key once: a vault of 15,000 folders sorts in milliseconds, not a second.
    SortKeys local;
    SortKeys& made = sortKeys ? *sortKeys : local;
    std::vector<std::pair<const QCollatorSortKey*, qsizetype>> keys;
    keys.reserve(size_t(kept.size()));
    for (qsizetype i = 0; i < kept.size(); ++i)
        keys.emplace_back(&made.key(kept[i]), i);
    std::stable_sort(
        keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first->compare(*b.first) < 0; });
    QStringList sorted = core;
    sorted.reserve(core.size() + kept.size());
    for (const auto& key : keys)
        sorted.append(kept[key.second]);
    made.keepOnly(kept);
    return sorted;
}

QList<SidebarGrouping::NotebookRow> SidebarGrouping::nest(const QStringList& identities)
{
    QSet<QString> present;
    for (const QString& id : identities)
        present.insert(id.toLower());
    const auto parentKey = [](const QString& id) -> std::optional<QString> {
        QStringList parts = id.split(u'/', Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return std::nullopt;
        parts.removeLast();
        return parts.join(u'/').toLower();
    };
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
