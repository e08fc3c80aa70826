// The copilot's agent loop: its own work per step on a 60,000-byte conversation (the model and the tools answer
// from memory, so only the loop is timed), beside the built-in model's time for a step; and a step's prompt
// processing with the system prompt cached as the engine's prefix, beside a cold run of the whole prompt.
#include "copilot/agent/CopilotAgentDriver.h"
#include "copilot/agent/CopilotAgentEngine.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "providers/LlamaCppEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tollvane;

namespace {

constexpr int loopSteps = 6;

// A turn of six tool calls whose results fill the conversation to about 60,000 bytes, then an answer.
CopilotAgentDriver::Turn loopTurn(int* calls)
{
    const QString payload(9000, u'x');
    AgentTool tool{QStringLiteral("read_note"), QStringLiteral("Read a note."), QStringLiteral("{}"),
        [payload](const AgentToolCall& call) {
            return CopilotToolResult::ok(call.name, QJsonObject{{QStringLiteral("text"), payload}});
        }};
    CopilotAgentDriver::Turn turn;
    turn.prompt = QStringLiteral("What do my notes say?");
    turn.registry = ToolRegistry({tool});
    turn.limits = {loopSteps + 2, 1e9, 1'000'000, 3};
    turn.nonce = QStringLiteral("ABCDEF12");
    turn.now = [] { return 0.0; };
    turn.complete = [calls](const QString&, const QString&) -> std::optional<QString> {
        const int n = (*calls)++;
        if (n >= loopSteps)
            return QStringLiteral("{\"answer\": \"Done.\"}");
        return QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"n%1.md\"}}").arg(n);
    };
    return turn;
}

void BM_AgentLoopStep(benchmark::State& state)
{
    qint64 bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        int calls = 0;
        QString last;
        CopilotAgentDriver::Turn turn = loopTurn(&calls);
        const auto inner = turn.complete;
        turn.complete = [&](const QString& system, const QString& user) {
            last = user;
            return inner(system, user);
        };
        benchmark::DoNotOptimize(CopilotAgentDriver::run(turn));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        bytes = last.toUtf8().size();
    }
    state.counters["conversation_bytes"] = double(bytes);
    // Seven model replies per turn: six tool calls and the answer.
    state.counters["per_step_ms"] = seconds * 1000.0 / double(state.iterations() * (loopSteps + 1));
}
BENCHMARK(BM_AgentLoopStep)->Unit(benchmark::kMillisecond);

// A random model of the built-in model's architecture, much reduced (the shipped one is far larger: a run of it
// would hold the machine for minutes), in a temp folder.
QString modelPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("model.gguf"));
        gguftest::makeQwen3({.layers = 1}, 7)
            .writer.write(file.toStdString());
        return file;
    }();
    return path;
}

LlamaCppEngine::CompletionResult completeOnce(LlamaCppEngine& engine, const QString& system, const QString& user)
{
    std::optional<LlamaCppEngine::CompletionResult> out;
    std::mutex lock;
    std::condition_variable done;
    engine.complete(modelPath(), system, {}, user, 16384, std::nullopt, [&](LlamaCppEngine::CompletionResult r) {
        std::lock_guard guard(lock);
        out = std::move(r);
        done.notify_all();
    });
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return out.has_value(); });
    return *out;
}

// One step of the built-in model on a conversation of `range(0)` characters, with the system prompt cached
// (warm) or the engine unloaded before each step (cold).
void BM_BuiltinStep(benchmark::State& state)
{
    LlamaCppEngine engine;
    const QString system = CopilotAgentEngine::panelSystemPrompt();
    const QString user = QString(int(state.range(0)), u'a');
    const bool warm = state.range(1) != 0;
    qint64 promptMs = 0;
    qint64 promptTokens = 0;
    for (auto _ : state) {
        if (!warm)
            engine.unload();
        const auto result = completeOnce(engine, system, user);
        promptMs += result.timings.promptEvalMs.value_or(0);
        promptTokens += result.timings.promptEvalCount.value_or(0);
    }
    state.counters["prompt_ms"] = double(promptMs) / double(state.iterations());
    state.counters["prompt_tokens"] = double(promptTokens) / double(state.iterations());
    state.SetLabel(warm ? "system prompt cached" : "cold");
}
BENCHMARK(BM_BuiltinStep)->Args({400, 1})->Args({400, 0})->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
