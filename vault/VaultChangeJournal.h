#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <mutex>
#include <optional>

namespace tollvane {

// What the vault's watchers saw change, by change sequence: a rescan whose data already covers sequence S rereads
// only the paths announced after S, instead of walking the whole vault. That holds only while a watcher follows
// every folder of the root, the data was walked after it began to (the same follow epoch), and every announcement
// after S is one of its own: an announcement made without paths (a writer's, an overflow's) or a folder that could
// not be watched sends the rescan back to a full walk. Any thread.
class VaultChangeJournal {
public:
    // Past this many announcements or paths the oldest are forgotten: a rescan older than them walks the vault.
    static constexpr qsizetype maxAnnouncements = 512;
    static constexpr qsizetype maxPaths = 8192;
    // Posted (with "root") when a root comes to be followed: a window walks it once more, the walk later rescans
    // build on.
    static const QString followedNotification; // "tollvaneVaultWatchFollowed"

    static VaultChangeJournal& shared();

    // `follower` (a watcher of `root`) now follows every folder of it.
    void follow(const QString& root, const void* follower);
    // `follower` no longer follows the whole of `root` (stopped, or met a folder it could not watch).
    void unfollow(const QString& root, const void* follower);
    // Announces a change of these paths under `root`, as a following watcher saw them; returns the sequence.
    qint64 announce(const QString& root, const QStringList& paths);

    // The current unbroken follow of `root`, 0 when none: a walk that starts now records it with its data.
    qint64 epoch(const QString& root) const;
    // The paths announced under `root` after `sequence`, when data walked in `epoch` is still followed and every
    // change since `sequence` is known by its paths.
    std::optional<QSet<QString>> pathsSince(const QString& root, qint64 sequence, qint64 epoch) const;
    // For data walked before the current follow of `root` began: the paths announced after `sequence` or that
    // beginning, whichever is later. What changed before the follow is not among them: a walk must still find it.
    std::optional<QSet<QString>> pathsSinceFollowBegan(const QString& root, qint64 sequence) const;

private:
    struct Followed {
        QSet<const void*> followers;
        qint64 epoch = 0;
        qint64 since = 0; // the change sequence as the follow began: every later change is announced by its paths
    };
    struct Announcement {
        QString root;
        QStringList paths;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Followed> m_followed;
    qint64 m_epochs = 0;
    std::map<qint64, Announcement> m_announced;
    qsizetype m_pathCount = 0;
    qint64 m_forgottenThrough = 0; // announcements up to this sequence may have been dropped
};

} // namespace tollvane
