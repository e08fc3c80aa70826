#pragma once
#include "design/ColorScheme.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace tollvane {

// Shown while the vault is locked and no unlock view can be: no vault folder, or a folder with neither a key
// file nor a sealed note. It has no button; the window leaves it once its lock gate says otherwise.
class VaultLockedPlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit VaultLockedPlaceholderView(ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);
};

// Shown for sealed notes without the key file: they came from another vault. When every sealed note has its
// plain twin, offers to move the sealed copies to a backup folder, after a confirmation. Made fresh each time
// the window switches to it. Main thread; the scan and the move run on the thread pool.
class VaultOrphanSealedPlaceholderView : public QWidget {
    Q_OBJECT
public:
    explicit VaultOrphanSealedPlaceholderView(ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);

    bool recoveryOffered() const { return m_offered; }
    bool working() const { return m_working; }
    std::optional<QString> stillLockedMessage() const { return m_stillLocked; }
    QPushButton* offerButton() const { return m_button; }

    void checkOffer();
    void runConfirmedRecovery();

signals:
    void offerChecked();
    void recoveryFinished();

private:
    void applyState();
    // Asks before moving; the test replaces it.
    bool confirm();

    bool m_offered = false;
    bool m_working = false;
    std::optional<QString> m_stillLocked;
    QLabel* m_explain = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_stillLockedLabel = nullptr;

public:
    std::function<bool()> confirmation; // empty: a dialog
};

} // namespace tollvane
