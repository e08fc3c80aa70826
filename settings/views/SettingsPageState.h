#pragma once
#include "foundation/NotificationCenter.h"
#include "settings/SettingsSheetSessions.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace tollvane {

// The settings page's own state that outlives a pane: the accessibility trust as last seen (read when the page
// shows and when the application becomes active, polled every 1.5 s while it is missing and the application is
// active), the sheet sessions, the encryption row's refresh count (bumped on each relock and lock-state
// resolution), and the template-editor request other parts of the application make through
// "meetingTemplateEditorRequested". Main thread; lives as long as the page.
class SettingsPageState : public QObject {
    Q_OBJECT
public:
    static constexpr const char* meetingTemplateEditorRequestedKey = "meetingTemplateEditorRequested";
    static constexpr int axPollMs = 1500;

    explicit SettingsPageState(QObject* parent = nullptr);
    ~SettingsPageState() override;

    // The page was shown: trust read again, a pending template-editor request taken.
    void pageShown();

    bool hasAX() const { return m_hasAX; }
    int encryptionRowRefresh() const { return m_encryptionRowRefresh; }
    bool isPollingAX() const { return m_axPoll.isActive(); }
    // Whether the application is the active one (the desktop's answer unless replaced).
    void setApplicationActiveQuery(std::function<bool()> query) { m_appActive = std::move(query); }

    const std::optional<MeetingTemplateEditorSession>& meetingTemplateEditorSession() const { return m_templateEditor; }
    void openMeetingTemplateEditor(std::optional<QString> templateId);
    void closeMeetingTemplateEditor();
    const std::optional<ReportProblemSession>& reportProblemSession() const { return m_reportProblem; }
    void openReportProblem(QString bundleText);
    void closeReportProblem();
    const std::optional<PairingSheetSession>& pairingSheetSession() const { return m_pairing; }
    void openPairing();
    void closePairing();
    SettingsSendState feedbackState() const { return m_feedback; }
    void setFeedbackState(SettingsSendState state);

    // When the stored request flag is on: clears it, selects the meetings section and opens the editor on a new
    // template. True when it did.
    bool consumeMeetingTemplateEditorRequestIfPending();

signals:
    void hasAXChanged(bool trusted);
    void encryptionRowRefreshChanged(int count);
    void sheetsChanged();
    void feedbackStateChanged();

private:
    void readAX();
    void pollAX();

    bool m_hasAX = false;
    int m_encryptionRowRefresh = 0;
    QTimer m_axPoll;
    std::function<bool()> m_appActive;
    std::optional<MeetingTemplateEditorSession> m_templateEditor;
    std::optional<ReportProblemSession> m_reportProblem;
    std::optional<PairingSheetSession> m_pairing;
    SettingsSendState m_feedback = SettingsSendState::idle;
    NotificationObservation m_relocked;
    NotificationObservation m_resolved;
};

} // namespace tollvane
