#pragma once
#include "VaultCrypto/DamagedNoteRecoveryPlan.h"
#include "design/ColorScheme.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QMap>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace tollvane {

// In place of a sealed note that does not open although the key is held: what happened, the file's size and
// place, and the ways out: show it in the file manager, save an untouched copy elsewhere, try opening it again.
// Never writes to the note's own file. Main thread; the reads are of one file.
class DamagedNoteRecoveryView : public QWidget {
    Q_OBJECT
public:
    DamagedNoteRecoveryView(QString notePath, const QString& title, vaultcrypto::VaultLockState state,
        std::function<void(const QString& text)> onRecovered, ColorScheme scheme, QWidget* parent = nullptr);

    // The file that holds the note: the recorded path or its twin, whichever exists.
    QString backingPath() const;
    const DamagedNoteRecovery& plan() const { return m_plan; }
    bool reimportFailed() const { return m_reimportFailed; }
    QPushButton* button(DamagedNoteAction action) const { return m_buttons.value(action); }
    QLabel* fileLine() const { return m_fileLine; }

    void run(DamagedNoteAction action);

    // Where a saved copy goes (empty: cancelled); a save dialog unless replaced (tests).
    std::function<QString(const QString& proposedName)> chooseDestination;
    // How the file is shown; the file manager unless replaced (tests).
    std::function<void(const QString& path)> reveal;

private:
    void exportRaw();
    void reimport();

    QString m_notePath;
    vaultcrypto::VaultLockState m_state;
    std::function<void(const QString&)> m_onRecovered;
    DamagedNoteRecovery m_plan;
    bool m_reimportFailed = false;
    QLabel* m_fileLine = nullptr;
    QLabel* m_failure = nullptr;
    QMap<DamagedNoteAction, QPushButton*> m_buttons;
};

} // namespace tollvane
