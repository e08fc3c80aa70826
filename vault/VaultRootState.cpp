#include "vault/VaultRootState.h"

#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

VaultRootState& VaultRootState::shared()
{
    static auto* state = new VaultRootState; // lives to the end, as the window does
    return *state;
}

VaultRootState::VaultRootState()
{
    m_soon.setSingleShot(true);
    m_soon.setInterval(50);
    connect(&m_soon, &QTimer::timeout, this, &VaultRootState::probe);
    m_recheck.setInterval(goneRecheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &VaultRootState::probe);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_soon, qOverload<>(&QTimer::start));
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefsKey::vaultFolderPath))
            probe();
    });
    m_root = VaultLocation::root();
    m_gone = m_root && !VaultRootFolder::isThere(*m_root);
    if (m_gone)
        ShellLog::write(QStringLiteral("vault folder: %1 is not there").arg(*m_root));
    watchAbove();
}

void VaultRootState::probe()
{
    const std::optional<QString> root = VaultLocation::root();
    const bool gone = root && !VaultRootFolder::isThere(*root);
    if (root == m_root && gone == m_gone)
        return;
    const bool sameRoot = root == m_root;
    m_root = root;
    m_gone = gone;
    if (root && sameRoot)
        ShellLog::write(gone ? QStringLiteral("vault folder: %1 is not there").arg(*root)
                             : QStringLiteral("vault folder: %1 is back").arg(*root));
    else if (root && gone)
        ShellLog::write(QStringLiteral("vault folder: %1 is not there").arg(*root));
    watchAbove();
    emit changed();
    if (root && sameRoot && !gone)
        emit back();
}

void VaultRootState::watchAbove()
{
    if (const QStringList watched = m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    m_gone ? m_recheck.start() : m_recheck.stop();
    if (!m_root)
        return;
    // The folder that holds the vault sees it renamed away or back; while gone, the nearest one above that exists.
    QString above = QFileInfo(*m_root).absolutePath();
    while (!QFileInfo(above).isDir() && above != QDir::rootPath())
        above = QFileInfo(above).absolutePath();
    m_watcher.addPath(above);
}

} // namespace tollvane
