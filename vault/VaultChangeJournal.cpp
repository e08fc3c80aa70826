#include "vault/VaultChangeJournal.h"

#include "foundation/NotificationCenter.h"
#include "vault/VaultChangeSequence.h"

#include <algorithm>

namespace tollvane {

const QString VaultChangeJournal::followedNotification = QStringLiteral("tollvaneVaultWatchFollowed");

VaultChangeJournal& VaultChangeJournal::shared()
{
    static VaultChangeJournal journal;
    return journal;
}

void VaultChangeJournal::follow(const QString& root, const void* follower)
{
    bool began = false;
    // Read before the journal's lock, as announce takes the two; a change announced in between is one without paths.
    const qint64 since = VaultChangeSequence::current();
    {
        std::lock_guard lock(m_mutex);
        Followed& followed = m_followed[root];
        if (followed.followers.isEmpty()) {
            followed.epoch = ++m_epochs;
            followed.since = since;
            began = true;
        }
        followed.followers.insert(follower);
    }
    if (began)
        NotificationCenter::shared().post(followedNotification, {{QStringLiteral("root"), root}});
}

void VaultChangeJournal::unfollow(const QString& root, const void* follower)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_followed.find(root);
    if (it == m_followed.end())
        return;
    it->followers.remove(follower);
    if (it->followers.isEmpty())
        m_followed.erase(it); // a later follow is a new epoch: what was walked before it is not trusted
}

qint64 VaultChangeJournal::epoch(const QString& root) const
{
    std::lock_guard lock(m_mutex);
    const auto followed = m_followed.constFind(root);
    return followed == m_followed.constEnd() ? 0 : followed->epoch;
}

// The sequence lock is taken before the journal's (inside announce), never after it.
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

std::optional<QSet<QString>> VaultChangeJournal::pathsSince(const QString& root, qint64 sequence, qint64 epoch) const
{
    const qint64 current = VaultChangeSequence::current();
    std::lock_guard lock(m_mutex);
    const auto followed = m_followed.constFind(root);
    if (epoch == 0 || followed == m_followed.constEnd() || followed->epoch != epoch || sequence < m_forgottenThrough)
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

std::optional<QSet<QString>> VaultChangeJournal::pathsSinceFollowBegan(const QString& root, qint64 sequence) const
{
    qint64 epoch = 0;
    qint64 since = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto followed = m_followed.constFind(root);
        if (followed == m_followed.constEnd())
            return std::nullopt;
        epoch = followed->epoch;
        since = followed->since;
    }
    return pathsSince(root, std::max(sequence, since), epoch);
}

} // namespace tollvane
