#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace tollvane {

// Whether the chosen vault folder is there: the one state every view and writer of the vault follows. A folder
// renamed or moved away, or on a drive not mounted, is gone until it is back where it was; nothing is made in its
// place (see VaultRootFolder). The state looks again when the vault setting changes, when something changes in the
// nearest folder above the vault that exists (a rename away or back), when asked (the window on activation), and
// every few seconds while gone (a drive mounted there makes no event in a folder above it). Main thread.
class VaultRootState : public QObject {
    Q_OBJECT
public:
    static constexpr int goneRecheckMs = 2000;

    static VaultRootState& shared();

    // The chosen vault folder, as last looked at; none while no vault is set.
    std::optional<QString> root() const { return m_root; }
    // A vault is set and its folder is not there.
    bool gone() const { return m_gone; }
    // Looks at the vault folder now; `changed` when the root or its being there differs from the last look.
    void probe();

signals:
    void changed();
    // The same vault's folder, gone until now, is there again (after `changed`).
    void back();

private:
    VaultRootState();
    void watchAbove();

    std::optional<QString> m_root;
    bool m_gone = false;
    QFileSystemWatcher m_watcher;
    QTimer m_soon; // coalesces a burst of events into one look
    QTimer m_recheck;
};

} // namespace tollvane
