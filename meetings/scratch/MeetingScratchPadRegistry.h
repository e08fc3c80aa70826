#pragma once
#include "cleanup/ScratchEnhance.h"
#include "cleanup/TollvaneCloudPad.h"
#include "meetings/scratch/MeetingScratchDraft.h"
#include "meetings/scratch/MeetingScratchPad.h"
#include "meetings/templates/TemplateSkeleton.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace tollvane {

// The model of the running meeting's pad "My meeting notes": its text for the current session, saved as a draft
// half a second after the last change, seeded with the template's skeleton or carried into a continuation, and
// closed by the after-meeting decision; enhanced on request by the user's provider, with one Undo. One per process,
// owned by the application; used on the main thread. The debounce is one single-shot timer on the main thread,
// started over by every change, so a pause costs no thread; a pending save belongs to the session it was typed in
// and is written before another session begins or the registry goes. An enhance's provider call runs on the global
// pool and its answer is judged on the main thread.
class MeetingScratchPadRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr double saveDelaySeconds = 0.5;

    struct Hooks {
        // Starts the wait of a pause in typing over: `due` runs on the main thread `seconds` later, unless the wait
        // is started over first. Default: the registry's single-shot timer.
        std::function<void(double seconds, std::function<void()> due)> restartSaveTimer;
        // Default: the vault session's current state.
        std::function<vaultcrypto::VaultLockState()> lockState;
        // Hands the drafts of every other session to the recovery of orphaned drafts; default: none.
        std::function<void(const QString& beginningSessionID)> recoverOtherSessions;
        // Whether a meeting records or is paused; default: none does.
        std::function<bool()> isCapturing;
        // The transcript so far, one line per segment, handed to `done` on the main thread; default: none yet.
        std::function<void(std::function<void(const QString& transcript)> done)> transcriptSoFar;
        // One blocking request to a local or outside provider, run on the pool; none when it gave no answer.
        // Default: the provider the meeting notes use.
        std::function<std::optional<QString>(const QString& provider, const QString& system, const QString& user)>
            complete;
        // The cloud's enhance of the pad, answered on the main thread; default: the cloud cannot be reached.
        std::function<void(const QString& pad, const QString& transcript, const QString& provider,
            std::function<void(const TollvaneCloudPad::Outcome&)> done)>
            cloudEnhancePad;
        std::function<void(const QString& line)> log; // default: the application log
    };

    explicit MeetingScratchPadRegistry(MeetingScratchDraftStore store, Hooks hooks = {}, QObject* parent = nullptr);
    ~MeetingScratchPadRegistry() override;

    // The application's pad, while it lives; null before and after.
    static MeetingScratchPadRegistry* shared();
    static void setShared(MeetingScratchPadRegistry* registry);

    Hooks& hooks() { return m_hooks; }

    const QString& text() const { return m_text; }
    const QString& sessionID() const { return m_sessionID; }
    const std::optional<QString>& preEnhanceText() const { return m_preEnhanceText; }
    const std::optional<QString>& lastEnhancedText() const { return m_lastEnhancedText; }
    const std::optional<QString>& seededSkeleton() const { return m_seededSkeleton; }
    const std::optional<QString>& carriedFromSessionID() const { return m_carriedFromSessionID; }
    ScratchEnhance::Status enhanceStatus() const { return m_enhanceStatus; }
    bool isEnhancing() const { return m_isEnhancing; }
    const MeetingScratchDraftStore& store() const { return m_store; }
    // The text with an untouched skeleton counted as nothing.
    QString effectiveText();
    // The same from any thread (the note writer reads it while the meeting's note is assembled).
    QString effectiveTextAnyThread() const;

    // The editor's write; it calls noteTyping() after it.
    void setText(const QString& text);

    void beginSession(const QString& sessionID);
    void carryForward(const QString& carried);
    void seed(const QString& skeleton);
    void appendHeadings(const QString& text, const QString& skeleton);
    void noteTyping();
    void applyAfterMeeting(const MeetingScratchPad::AfterMeeting& decision);

    // Rewrites the pad with the user's provider and the transcript so far; the result replaces the pad only when
    // the pad did not change meanwhile. Returns at once; `enhanceStateChanged` tells the outcome.
    ScratchEnhance::Availability enhanceAvailability();
    void enhance();
    void undoEnhance();

    static QString enhanceSystemPrompt();
    static QString enhanceUserMessage(const QString& transcript, const QString& notes);
    static constexpr qsizetype transcriptCharacterLimit = 12000;

    // The carried pad of a continuation in front of the resumed one, unless one of them is blank or the resumed
    // text already begins with it.
    static QString seedPad(const QString& carried, const QString& resumed);

signals:
    void textChanged();
    void enhanceStateChanged();
    // The pad window should go (the session closed).
    void windowHideRequested();
    // A debounced save ran (written or removed).
    void persisted();

private:
    void writeProgrammatic(const QString& text);
    void publish();
    void cancelPendingSave();
    void persistPendingSave();
    void persistNow();
    void setEnhanceStatus(ScratchEnhance::Status status);
    void log(const QString& line) const;
    void enhanceWithTranscript(const QString& captured, const QString& transcript);
    void finishEnhance(const QString& provider, const QString& captured, const std::optional<QString>& reply);
    void finishCloudEnhance(const QString& captured, const TollvaneCloudPad::Outcome& outcome);
    void applyEnhanced(const QString& result, const QString& captured);
    void endEnhance();
    vaultcrypto::VaultLockState lockState() const;

    QString m_text;
    QString m_sessionID;
    std::optional<QString> m_preEnhanceText;
    ScratchEnhance::Status m_enhanceStatus = ScratchEnhance::Status::idle;
    bool m_isEnhancing = false;
    MeetingScratchDraftStore m_store;
    Hooks m_hooks;
    std::optional<qint64> m_pendingSave; // the generation whose save is still due
    qint64 m_scheduler = 0;
    std::optional<QString> m_programmaticText;
    std::optional<QString> m_seededSkeleton;
    std::optional<QString> m_carriedFromSessionID;
    TemplateSkeleton::EffectiveTextMemo m_effectiveTextMemo;
    std::optional<QString> m_lastEnhancedText;
    QTimer m_saveTimer;
    // The text and skeleton as last published on the main thread, for readers on other threads.
    mutable QMutex m_publishedMutex;
    QString m_publishedText;
    std::optional<QString> m_publishedSkeleton;
};

} // namespace tollvane
