#pragma once
#include <QObject>

namespace tollvane {

// The companion window's state that is not the transcript: whether the vault is locked (the window then hides the
// meeting) and whether the meeting's transcript is being polished for its note. One per process; main thread.
class MeetingCompanionModel : public QObject {
    Q_OBJECT
public:
    static MeetingCompanionModel& shared();

    bool vaultLocked() const { return m_vaultLocked; }
    bool isPolishingTranscript() const { return m_polishing; }
    void setPolishingTranscript(bool polishing);
    // Reads the vault's lock state again; the vault's relock and resolve events call it.
    void refreshVaultLock();

signals:
    void vaultLockedChanged(bool locked);
    void polishingTranscriptChanged(bool polishing);

private:
    MeetingCompanionModel();
    bool m_vaultLocked = false;
    bool m_polishing = false;
};

} // namespace tollvane
