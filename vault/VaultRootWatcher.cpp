#include "vault/VaultRootWatcher.h"

#include "platform/fswatch/RecursiveFileWatcher.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeJournal.h"
#include "vault/VaultChangeSequence.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

namespace {

QStringList components(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

bool VaultRootWatchPlan::shouldRefresh(const QStringList& changedPaths, const QString& vaultRoot)
{
    const QStringList root = components(vaultRoot);
    const qsizetype n = root.size();
    for (const QString& path : changedPaths) {
        const QStringList parts = components(path);
        if (parts.size() <= n)
            continue;
        bool inside = true;
        for (qsizetype i = 0; i < n && inside; ++i)
            inside = parts[i] == root[i];
        if (!inside)
            continue;
        bool hidden = false;
        for (qsizetype i = n; i < parts.size() && !hidden; ++i)
            hidden = parts[i].startsWith(QLatin1Char('.'));
        if (hidden)
            continue;
        const QString& last = parts.last();
        // Sealed notes count too: an outside change to one must reach the notes list.
        if (last.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)
            || last.endsWith(QLatin1String(".mdlock"), Qt::CaseInsensitive))
            return true;
        if (QFileInfo(last).suffix().isEmpty()) {
            // An atomic save links its data in under a transient "#..." name and renames it over the note at once;
            // gone by now, it was no folder and no note, and the note itself has its own event.
            if (last.startsWith(QLatin1Char('#')) && !QFileInfo::exists(path))
                continue;
            return true;
        }
    }
    return false;
}

VaultRootWatcher::VaultRootWatcher(QString vaultRoot, Announce announce, WatcherFactory factory, OwnWriteLedger* ledger,
    VaultChangeJournal* journal)
    : m_vaultRoot(std::move(vaultRoot))
    , m_announce(std::move(announce))
    , m_factory(factory ? std::move(factory) : WatcherFactory(&RecursiveFileWatcher::create))
    , m_ledger(ledger ? ledger : &OwnWriteLedger::shared())
    , m_journal(journal ? journal : (m_announce ? nullptr : &VaultChangeJournal::shared()))
    , m_queue(QStringLiteral("com.omberlyn.tollvane.vaultrootwatch"))
{
}

VaultRootWatcher::~VaultRootWatcher()
{
    stop();
    m_queue.drain();
}

void VaultRootWatcher::start()
{
    if (m_stream)
        return;
    auto stream = m_factory();
    if (!stream)
        return;
    const bool started = stream->start(
        m_vaultRoot, latency, [this](const FileEventBatch& batch) { m_queue.async([this, batch] { handle(batch); }); });
    if (started)
        m_stream = std::move(stream);
}

void VaultRootWatcher::stop()
{
    if (!m_stream)
        return;
    m_stream->stop();
    m_stream.reset();
    m_queue.drain();
    if (m_following && m_journal)
        m_journal->unfollow(m_vaultRoot, this);
    m_following = false;
}

bool VaultRootWatcher::isWatching() const
{
    return m_stream && m_stream->isWatching();
}

void VaultRootWatcher::handle(const FileEventBatch& batch)
{
    // A folder left unwatched: from here on a change may pass unseen, so no rescan may rely on the paths.
    if (batch.wholeTree == false && m_following) {
        m_following = false;
        if (m_journal)
            m_journal->unfollow(m_vaultRoot, this);
    }
    if (batch.overflowed) {
        // Events were lost: only a full look at the vault can tell what changed.
        announce(std::nullopt);
    } else {
        QStringList rest;
        for (const QString& path : batch.paths)
            if (!m_ledger->isEcho(path))
                rest << path;
        if (VaultRootWatchPlan::shouldRefresh(rest, m_vaultRoot))
            announce(rest);
    }
    if (batch.wholeTree == true && !m_following) {
        m_following = true;
        if (m_journal)
            m_journal->follow(m_vaultRoot, this);
    }
}

void VaultRootWatcher::announce(const std::optional<QStringList>& paths)
{
    if (m_announce)
        m_announce();
    if (!m_journal)
        return;
    if (paths && m_following)
        m_journal->announce(m_vaultRoot, *paths);
    else
        VaultChangeSequence::announce();
}

} // namespace tollvane
