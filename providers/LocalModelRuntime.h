#pragma once
#include "cleanup/PromptCatalog.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// Stage timings of one local completion (Ollama's reply fields or the in-process engine's own figures).
struct StageTimings {
    std::optional<qint64> loadMs;
    std::optional<qint64> promptEvalMs;
    std::optional<qint64> promptEvalCount;
    std::optional<qint64> evalMs;
    std::optional<qint64> evalCount;
    friend bool operator==(const StageTimings&, const StageTimings&) = default;
};

struct LocalCompletion {
    std::optional<QString> text;
    StageTimings timings;
};

// The in-process local model: where the built-in model's file is, and the runs on it. The provider reaches the
// runtime only through this interface. Calls may come from any thread; completions may run on any thread.
class LocalModelRuntime {
public:
    virtual ~LocalModelRuntime() = default;

    // The built-in model's file, resolved afresh on every call (a model downloaded later is found without a
    // restart), or none when it is not on disk.
    virtual std::optional<QString> builtinModelPath() = 0;
    virtual void complete(const QString& modelPath, const QString& system, const Fewshot& fewshot, const QString& user,
        int contextTokens, std::function<void(LocalCompletion)> done)
        = 0;
    virtual void warmLoad(const QString& modelPath, int contextTokens, const QString& system, const Fewshot& fewshot,
        std::function<bool()> isCancelled, std::function<void(bool)> done)
        = 0;
    virtual void unload() = 0;

    // The process's runtime: the in-process engine over the local model store.
    static LocalModelRuntime& shared();
    static void setShared(std::shared_ptr<LocalModelRuntime> runtime);
};

// A runtime without any model: the built-in model is reported missing, exactly as when it is not
// downloaded, so every caller takes its missing-model path (for callers' tests).
class MissingLocalModelRuntime final : public LocalModelRuntime {
public:
    std::optional<QString> builtinModelPath() override { return std::nullopt; }
    void complete(const QString&, const QString&, const Fewshot&, const QString&, int,
        std::function<void(LocalCompletion)> done) override
    {
        done({});
    }
    void warmLoad(const QString&, int, const QString&, const Fewshot&, std::function<bool()>,
        std::function<void(bool)> done) override
    {
        done(false);
    }
    void unload() override { }
};

} // namespace tollvane
