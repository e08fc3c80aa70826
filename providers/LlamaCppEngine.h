#pragma once
#include "cleanup/PromptCatalog.h"
#include "providers/LocalModelRuntime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace gguf {
class Model;
class Context;
class Sampler;
class Vocabulary;
} // namespace gguf

namespace tollvane {

using LlamaToken = std::int32_t;

// Set once from any thread (a cancellation handler), read under its lock by the generation loop.
class LlamaCppStopFlag {
public:
    void set();
    bool isSet() const;

private:
    mutable std::mutex m_lock;
    bool m_stopped = false;
};

struct LlamaCppChatRequest {
    struct Message {
        QString role;
        QString content;
        friend bool operator==(const Message&, const Message&) = default;
    };
    // The system message (also when empty), the few-shot pairs as user and assistant turns, the user text.
    static QList<Message> messages(const QString& system, const Fewshot& fewshot, const QString& user);
};

// Holds the bytes of a UTF-8 character split across token pieces until it is whole.
struct LlamaCppStreamDecoder {
    QByteArray held;
    QString append(const QByteArray& bytes);
    static int completePrefixLength(const QByteArray& bytes);
};

struct LlamaCppPrefixCache {
    struct Decision {
        enum class Kind { reuse, rebuild } kind = Kind::rebuild;
        int reuseCount = 0;
        static Decision rebuild() { return {}; }
        static Decision reuse(int n) { return {Kind::reuse, n}; }
        friend bool operator==(const Decision&, const Decision&) = default;
    };
    static Decision decide(
        const std::optional<std::vector<LlamaToken>>& cachedPrefixTokens, const std::vector<LlamaToken>& newPromptTokens);
    // A reuse of the prefix stretched over the rest of what the memory holds (the last prompt and its reply) as
    // far as the new prompt starts with it, always leaving one token to decode. A step of a conversation then
    // decodes only what was appended since the last; a rebuild stays one.
    static Decision extend(
        Decision decision, const std::vector<LlamaToken>& memoryTokens, const std::vector<LlamaToken>& newPromptTokens);
};

struct LlamaCppPrefixCacheLogLine {
    static QString line(bool cacheHit, int prefillTokens, int totalPromptTokens);
};

// Runs a local GGUF chat model in the process: one model and one context at a time, kept loaded between
// calls, with the key-value memory of the system + few-shot prefix reused, and with it the memory of the last
// prompt and reply as far as the next prompt repeats them. Every touch of the model happens
// on the engine's own serial queue (one worker thread); callbacks run there.
class LlamaCppEngine {
public:
    struct CompletionResult {
        std::optional<QString> text;
        StageTimings timings;
        std::optional<QString> servedModel;
    };
    struct StreamHooks {
        std::function<void(const QString&)> onToken;
        std::function<bool()> isCancelled;
    };
    struct GenerationOutput {
        QByteArray text;
        int tokenCount = 0;
        qint64 elapsedMs = 0;
        bool decodeFailed = false;
        bool cancelled = false;
    };
    struct PrefillOutcome {
        int prefillTokens = 0;
        qint64 prefillMs = 0;
        bool decoded = false;
    };
    // What the queue holds, read on the queue (tests and diagnostics).
    struct State {
        bool loaded = false;
        std::optional<QString> loadedModelPath;
        std::optional<int> loadedContextTokens;
        std::optional<std::vector<LlamaToken>> cachedPrefixTokens;
        // The tokens whose keys and values the memory holds, position by position.
        std::vector<LlamaToken> memoryTokens;
        std::optional<QString> warmQoSClass;
        bool warmBailedForCancellation = false;
        int decodeCalls = 0;
    };

    LlamaCppEngine();
    ~LlamaCppEngine();
    LlamaCppEngine(const LlamaCppEngine&) = delete;
    LlamaCppEngine& operator=(const LlamaCppEngine&) = delete;
    static LlamaCppEngine& shared();
    // The application's engine (it owns it and tears it down at quit), or none to withdraw it first.
    static void setShared(LlamaCppEngine* engine);

    void complete(const QString& modelPath, const QString& system, const Fewshot& fewshot, const QString& user,
        int contextTokens, std::optional<StreamHooks> stream, std::function<void(CompletionResult)> done);
    void warmLoad(const QString& modelPath, int contextTokens, const QString& system, const Fewshot& fewshot,
        std::function<bool()> isCancelled, std::function<void(bool)> done);
    void unload();
    // Waits for the work already queued, then reads the state.
    State state();

    // Backend initialisations of the process (it reaches 1 and stays there).
    static int backendInitCount();

private:
    void enqueue(std::function<void()> work);
    void workerLoop();

    CompletionResult completeLocked(const QString& modelPath, const QString& system, const Fewshot& fewshot,
        const QString& user, int contextTokens, const std::optional<StreamHooks>& stream);
    bool ensureLoadedLocked(const QString& modelPath, int contextTokens);
    GenerationOutput generateLocked(gguf::Sampler& sampler, int maxTokens, const std::optional<StreamHooks>& stream);
    void unloadLocked();
    static std::optional<QString> modelIdentity(const gguf::Model* model);

    std::optional<QString> renderPrompt(const QList<LlamaCppChatRequest::Message>& messages, bool addAssistantTurn) const;
    std::optional<std::vector<LlamaToken>> tokenizeLocked(const QString& text, int capacity, int ceiling) const;
    std::optional<PrefillOutcome> prefillLocked(const QList<LlamaCppChatRequest::Message>& messages, int contextTokens);
    void primePrefixLocked(const QString& system, const Fewshot& fewshot, int contextTokens);
    bool decodeLocked(const std::vector<LlamaToken>& tokens);
    void clearMemoryLocked();

    // Owned by the queue.
    std::shared_ptr<gguf::Model> m_model;
    std::unique_ptr<gguf::Context> m_context;
    std::optional<QString> m_loadedModelPath;
    std::optional<int> m_loadedContextTokens;
    std::optional<std::vector<LlamaToken>> m_cachedPrefixTokens;
    // Kept beside the context by every decode, clear and removal, so a reuse never trusts memory it cannot name.
    std::vector<LlamaToken> m_memoryTokens;
    std::optional<QString> m_warmQoSClass;
    bool m_warmBailedForCancellation = false;
    int m_decodeCalls = 0;

    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

// The runtime the providers use: the built-in model resolved from the local store, runs on the engine.
class InProcessLocalModelRuntime final : public LocalModelRuntime {
public:
    // storeRoot empty: the default store.
    explicit InProcessLocalModelRuntime(LlamaCppEngine& engine, QString storeRoot = {});
    std::optional<QString> builtinModelPath() override;
    void complete(const QString& modelPath, const QString& system, const Fewshot& fewshot, const QString& user,
        int contextTokens, std::function<void(LocalCompletion)> done) override;
    void warmLoad(const QString& modelPath, int contextTokens, const QString& system, const Fewshot& fewshot,
        std::function<bool()> isCancelled, std::function<void(bool)> done) override;
    void unload() override;

private:
    LlamaCppEngine& m_engine;
    QString m_storeRoot;
};

} // namespace tollvane
