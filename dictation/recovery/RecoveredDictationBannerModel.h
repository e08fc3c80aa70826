#pragma once
#include "dictation/recovery/DictationHistoryLog.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tollvane {

// The recovered dictation the Home page's banner still offers, and the note it was saved to. Main thread only;
// each refresh reads the history file and, when a recovery is pending, the inbox notes.
class RecoveredDictationBannerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int recentRecordLimit = 200;

    explicit RecoveredDictationBannerModel(DictationHistoryLog log = {DictationHistoryLog::defaultDir()});
    // Made on first use; the launch and the Home page use it.
    static RecoveredDictationBannerModel& shared();

    // How a note is opened in the main window; the application installs its open-file routing.
    static void setOpenFileHook(std::function<void(const QString& path)> hook);

    const std::optional<DictationHistoryRecord>& pending() const { return m_pending; }
    const std::optional<QString>& pendingNoteURL() const { return m_pendingNoteURL; }

    void refresh();
    void acknowledge(const DictationHistoryRecord& record);
    // The banner is on screen for the pending record. A run that then quits cleanly acknowledges it: the user saw the
    // banner, which says Tollvane quit unexpectedly, and at the next launch it would say so of a run that did not.
    // A crash acknowledges nothing.
    void markSeen();
    // Opens the recovered note, or copies the text when there is none; acknowledges either way.
    void openNote(const DictationHistoryRecord& record);
    void copyText(const DictationHistoryRecord& record);

signals:
    void changed();

private:
    void acknowledgeSeenAtQuit();

    DictationHistoryLog m_log;
    std::optional<DictationHistoryRecord> m_seen;
    std::optional<DictationHistoryRecord> m_pending;
    std::optional<QString> m_pendingNoteURL;
};

} // namespace tollvane
