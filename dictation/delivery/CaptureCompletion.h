#pragma once
#include "dictation/delivery/DictationDelivery.h"
#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "dictation/recovery/PartialStore.h"

#include <QObject>
#include <functional>
#include <memory>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class AnalyticsEvent;
class Paster;
class Workspace;
struct PasteAccess;
struct PasteOutcome;

// The last synchronous step of a dictation: paste it (or leave it for filing), write its history record, end
// its recovery files, tell the user, time it. The user is told "Pasted ✓" only once the paste keys went to the
// intended application; otherwise the status says the text is on the clipboard. Main thread.
class CaptureCompletion {
public:
    struct Services {
        Paster* paster = nullptr;
        const Workspace* workspace = nullptr;
        DictationFeedback* feedback = nullptr;
        std::function<PasteAccess()> pasteAccess;
        DictationHistoryLog history {DictationHistoryLog::defaultDir()};
        PartialStore partials {PartialStore::defaultDir()};
        AudioSpillStore spills {PartialStore::defaultDir()}; // the spills lie beside the checkpoints
        std::function<vaultcrypto::VaultLockState()> lockState; // empty: the current vault session's
        std::function<bool()> replayLive; // empty: the debug replay's own state
        std::function<void(const AnalyticsEvent&)> analytics; // empty: the application's analytics
        std::function<void(const PasteOutcome&)> pasted; // told of the paste's outcome (tests, the bar)
        // Whether the application already tells the user tidying is off (switched off, or its provider has no
        // credential); empty: the cleanup health's word.
        std::function<bool()> cleanupShownOff;
    };
    struct Result {
        std::optional<DestinationRaw> destination;
        qint64 totalMs = 0;
    };

    static constexpr const char* pastedStatus = "Pasted ✓";
    static constexpr const char* microphoneLostNotice = "The microphone went away: pasted what was heard until then.";
    // Until that paste has gone (it waits for a held key to be let go).
    static constexpr const char* microphoneLostPendingNotice
        = "The microphone went away: pasting what was heard until then…";
    // The bar's words when the cleanup fell back and the raw text was pasted.
    static QString fellBackNotice(const QString& provider);

    explicit CaptureCompletion(Services services);

    Result completeCapture(const DictationSessionFacts& session, CaptureCompletionPlan plan, const QString& text,
        const QDateTime& t0, const QString& rawTranscript, bool providerRan, bool fellBack,
        const QString& reportedProvider);

    static DictationHistoryRecord historyRecord(const DictationSessionFacts& session, const QDateTime& t0,
        const QString& rawTranscript, const QString& text, bool providerRan, bool fellBack,
        const QString& reportedProvider);

private:
    Result completeReplay(const DictationSessionFacts& session, const QString& text, const QDateTime& t0);
    void removeRecoveryFiles(const QString& sessionID) const;
    void capture(const AnalyticsEvent& event) const;

    Services m_services;
    // What the paster's signals are bound to: they end with this object.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    std::shared_ptr<bool> m_waitingShown = std::make_shared<bool>(false); // the bar says a paste waits
};

} // namespace tollvane
