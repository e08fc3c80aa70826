#pragma once
#include "semantic/SemanticIndexer.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace tollvane {

class DictationController;
class EmbeddingModelOffer;
class SidecarWritePacing;
class MeetingController;
enum class MeetingState;

// Whether the user is free of any dictation or meeting capture; starts true. Written on the main thread, read by
// the indexer's worker; every access takes the lock.
class SemanticCaptureFlag {
public:
    bool value() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }
    void set(bool value)
    {
        std::lock_guard lock(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    bool m_value = true;
};

// Keeps the capture flag current from the dictation and meeting controllers and wakes the indexer when a capture
// ends (only on that edge). A check runs a main-loop turn after each announcement, so it sees the new state.
// Main thread.
class SemanticCaptureObserver : public QObject {
    Q_OBJECT
public:
    SemanticCaptureObserver(SemanticCaptureFlag& flag, std::function<bool()> currentlyRunnable,
        std::function<void()> captureEnded, QObject* parent = nullptr);
    // Over the application's controllers; the wake-up goes to the shared indexer.
    static SemanticCaptureObserver* overControllers(SemanticCaptureFlag& flag, DictationController& dictation,
        MeetingController& meeting, QObject* parent = nullptr);

    // Neither recording nor processing a dictation, and the meeting idle, saved or failed.
    static bool runnable(bool dictationRecording, bool dictationProcessing, MeetingState meeting);

    // The first call reads the state into the flag; later ones do nothing. Never wakes the indexer.
    void start();
    bool started() const { return m_started; }
    void recheckAfterHop();
    void recheck();

private:
    SemanticCaptureFlag& m_flag;
    std::function<bool()> m_currentlyRunnable;
    std::function<void()> m_captureEnded;
    bool m_started = false;
    bool m_wasRunnable = true;
};

// The process's semantic indexer and its production environment: the shared embedding engine, the capture flag,
// the process-wide lock state, the vault root of the preferences (through VaultLocation) and the store.
struct SemanticIndexWiring {
    // The application's indexer (AppServices), else one for the process.
    static SemanticIndexer& indexer();
    static void setIndexer(SemanticIndexer* indexer);
    static SemanticCaptureFlag& capture();
    static SemanticIndexer::Environment makeEnvironment();
    // The plan and the write of an environment whose lock state and vault root are set: plans keep the chunks and
    // the index last written in memory, and the file is written through `pacing` (the graph index's), `written` told
    // once a write is in place. Under another lock state or vault root by then, a held write writes nothing.
    static void planAndWrite(SemanticIndexer::Environment& env, std::shared_ptr<SidecarWritePacing> pacing,
        std::function<void(const SemanticIndex&)> written = {});
    // What a graph rebuild of an unlocked vault hands the indexer.
    static void enqueueScan(const VaultDocs& docs, const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
    // Calls `replan` each time a download puts the embedding model in place: a plan made without the model embedded
    // nothing, and the vault's next change, which would plan again, may be far off. Main thread.
    static void planWhenModelArrives(EmbeddingModelOffer& offer, std::function<void()> replan);
    // Plans again the notes a window shows, when they cover the vault's changes so far; else the next rebuild will.
    static void replanShownNotes();
};

} // namespace tollvane
