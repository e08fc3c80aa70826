#include "vault/VaultChangeJournal.h"

#include "vault/VaultChangeSequence.h"

namespace tollvane {

VaultChangeJournal& VaultChangeJournal::shared()
{
    static VaultChangeJournal journal;
    return journal;
}

// The sequence lock is taken before the journal's (inside announce), never after it.
qint64 VaultChangeJournal::follow(const QString& root, const void* follower)
{
    return VaultChangeSequence::announce([&](qint64 sequence) {
        std::lock_guard lock(m_mutex);
        Followed& followed = m_followed[root];
        if (followed.followers.isEmpty())
            followed.since = sequence;
        followed.followers.insert(follower);
    });
}

void VaultChangeJournal::unfollow(const QString& root, const void* follower)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_followed.find(root);
    if (it == m_followed.end())
        return;
    it->followers.remove(follower);
    if (it->followers.isEmpty())
        m_followed.erase(it);
}

qint64 VaultChangeJournal::announce(const QString& root, const QStringList& paths)
{
    return VaultChangeSequence::announce([&](qint64 sequence) {
        std::lock_guard lock(m_mutex);
        if (!m_followed.contains(root))
            return; // a watcher not (yet) following the whole tree: its announcement counts as one without paths
        m_announced.emplace(sequence, Announcement {root, paths});
        m_pathCount += paths.size();
        while (!m_announced.empty()
            && (qsizetype(m_announced.size()) > maxAnnouncements || m_pathCount > maxPaths)) {
            const auto oldest = m_announced.begin();
            m_pathCount -= oldest->second.paths.size();
            m_forgottenThrough = std::max(m_forgottenThrough, oldest->first);
            m_announced.erase(oldest);
        }
    });
}

std::optional<QSet<QString>> VaultChangeJournal::pathsSince(const QString& root, qint64 sequence) const
{
    const qint64 current = VaultChangeSequence::current();
    std::lock_guard lock(m_mutex);
    const auto followed = m_followed.constFind(root);
    if (followed == m_followed.constEnd() || sequence < followed->since || sequence < m_forgottenThrough)
        return std::nullopt;
    QSet<QString> paths;
    qint64 expected = sequence + 1;
    for (auto it = m_announced.upper_bound(sequence); it != m_announced.end() && it->first <= current; ++it) {
        if (it->first != expected || it->second.root != root)
            return std::nullopt; // a change announced without paths, or another root's
        for (const QString& path : it->second.paths)
            paths.insert(path);
        ++expected;
    }
    if (expected != current + 1)
        return std::nullopt;
    return paths;
}

} // namespace tollvane
