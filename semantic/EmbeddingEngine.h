#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tollvane {

// A loaded embedding model as three calls on one handle (filled by EmbeddingLlamaRuntime). Not for concurrent use.
struct EmbeddingSession {
    struct Sizes {
        quint64 modelBytes = 0;
        quint64 contextBytes = 0;
    };
    std::function<std::optional<std::vector<float>>(const QString& text)> embed;
    std::function<void()> close;
    std::function<Sizes()> sizes;
};

// Cuts a token list to what the model's context takes, keeping a closing end token when asked.
struct EmbeddingTokenCap {
    static std::vector<std::int32_t> capped(
        const std::vector<std::int32_t>& tokens, int limit, bool keepsTrailingToken);
};

// Finds the embedding model: the one file of its name and pinned size in the application's model folder, where
// Settings downloads it, else among the program's resources; nothing else is ever used.
struct EmbeddingModelResolution {
    static constexpr const char* fileName = "embeddinggemma-2-Q4_K_XL.gguf";
    static constexpr const char* folder = "Models/embedding";
    static constexpr quint64 expectedBytes = 236'856'576; // pins the shipped file
    static std::optional<QString> bundled();
    // The application's: the model a test build named (its reduced one), else the downloaded one, else bundled().
    static std::optional<QString> forProcess();
    // Only a test build names one; the shipped program never calls this. Empty takes it back.
    static void setTestModel(const QString& path);
    // The file at `path` when it has the pinned size.
    static std::optional<QString> pinned(const QString& path);
    // In a given resource folder (bundled() passes the program's).
    static std::optional<QString> inResources(const QString& resourceFolder);
    static bool isRefusedPrecision(const QString& fileName);
    static std::optional<quint64> fileSize(const QString& path);
};

// Turns note chunks into 256-component unit vectors with the local model. Every model call runs on the engine's
// one worker thread, in batches of 32 in queue order; the model is loaded on first use and closed after two
// minutes without a batch. The worker's queue, the session and its times are guarded by m_mutex and touched by
// the worker only; callers on any thread wait for their batch.
class EmbeddingEngine {
public:
    using ModelURL = std::function<std::optional<QString>()>;
    using Loader = std::function<std::optional<EmbeddingSession>(const QString& path)>;
    using Now = std::function<double()>; // seconds, monotonic
    using Document = std::pair<QString, QString>; // title, text
    using Vector = std::optional<std::vector<float>>;

    static constexpr int batchSize = 32;
    static constexpr int dims = 256;
    static constexpr double idleSeconds = 120;
    static constexpr int contextTokens = 2048;

    explicit EmbeddingEngine(ModelURL modelURL = &EmbeddingModelResolution::bundled, Loader loader = defaultLoader(),
        Now now = steadyNow(), bool autoUnload = true);
    // Ends the batch in flight at its next document (the rest absent), then closes the model.
    ~EmbeddingEngine();
    EmbeddingEngine(const EmbeddingEngine&) = delete;
    EmbeddingEngine& operator=(const EmbeddingEngine&) = delete;

    // The application's engine (AppServices), else one for the process.
    static EmbeddingEngine& shared();
    static void setShared(EmbeddingEngine* engine);

    // One entry per document, in order; absent where no usable vector came.
    QList<Vector> embedDocuments(const QList<Document>& documents);
    // From now on every document is answered absent without the model (quit).
    void cancel();

    static QString prompt(const QString& title, const QString& text);
    // A raw model output checked (256 finite components at least, not all zero) and cut to a unit vector of 256.
    static Vector finish(const Vector& raw);
    static Loader defaultLoader();
    static Now steadyNow();

    bool isLoaded() const;
    // Whether a model file is there to load (asked again on every call).
    bool hasModel() const { return m_modelURL && m_modelURL().has_value(); }
    // Documents handed to the model so far.
    qint64 embeddedCount() const;
    // Runs the idle check now, as the scheduled one would.
    void runIdleCheck();

private:
    void workLoop();
    void run(std::function<void()> work);
    QList<Vector> embedLocked(const QStringList& prompts);
    EmbeddingSession* loadedSessionLocked();
    bool unloadIfIdleLocked(double now);
    void scheduleUnloadCheckLocked(double after);
    void unloadCheckLocked();

    ModelURL m_modelURL;
    Loader m_loader;
    Now m_now;
    bool m_autoUnload;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_work;
    std::optional<EmbeddingSession> m_session;
    std::optional<double> m_lastUse;
    bool m_unloadCheckPending = false;
    std::optional<std::chrono::steady_clock::time_point> m_unloadCheckAt;
    bool m_cancelled = false;
    bool m_stopping = false;
    qint64 m_embedded = 0;
    std::thread m_worker; // last: starts after the fields it reads
};

} // namespace tollvane
