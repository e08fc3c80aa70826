// The copilot's agent loop: its own work per step on a 60,000-byte conversation (the model and the tools answer
// from memory, so only the loop is timed), beside the built-in model's time for a step; and the prompt
// processing of each step of a turn, with the memory of the earlier steps kept, beside processing only the
// tokens the step appended and a cold run of the whole prompt, on a random model shaped like the shipped one.
#include "bench/copilot/ShippedShapeModel.h"
#include "copilot/agent/CopilotAgentDriver.h"
#include "copilot/agent/CopilotAgentEngine.h"
#include "packages/ArrayKit/Threads.h"
#include "packages/GGUFRuntime/Runtime.h"
#include "providers/LlamaCppEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <random>

#include <sched.h>

using namespace tollvane;

namespace {

constexpr int loopSteps = 6;

// A turn of six tool calls whose results (`payload` each) fill the conversation, then an answer.
CopilotAgentDriver::Turn loopTurn(int* calls, const QString& payload)
{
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
        // Six results of 9,000 bytes: about 60,000 bytes of conversation.
        CopilotAgentDriver::Turn turn = loopTurn(&calls, QString(9000, u'x'));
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

// The shipped model's layer shape: fewer layers, and the tests' small vocabulary, keep a run to seconds: every
// layer costs what a shipped one does, and with 36 of them the head's one row is as small a share as here.
constexpr int benchLayers = 2;
constexpr int agentContextTokens = 16384; // the live agent's context

QString modelPath()
{
    static QTemporaryDir dir;
    return benchmodel::shippedShape(dir.path(), benchLayers).path;
}

// The threads the bench may run on (it runs pinned): the pool's default counts the whole machine.
int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Note-like text: words of a small list in a fixed random order.
QString noteText(int bytes, std::uint32_t seed)
{
    static const char* words[] = {"garden", "roses", "meeting", "Tuesday", "budget", "draft", "the", "and", "of",
        "notes", "project", "review", "call", "with", "Anna", "plans", "for", "spring", "tulips", "wall", "2027"};
    std::mt19937 rng(seed);
    QString out;
    while (out.size() < bytes)
        out += QLatin1String(words[rng() % std::size(words)]) + (rng() % 9 == 0 ? QStringLiteral(".\n") : QStringLiteral(" "));
    return out.left(bytes);
}

// The system prompt and conversation of each step of a turn as the loop sends them, the tool results
// `payloadBytes` of note text each.
std::vector<std::pair<QString, QString>> stepPrompts(int payloadBytes)
{
    std::vector<std::pair<QString, QString>> steps;
    int calls = 0;
    CopilotAgentDriver::Turn turn = loopTurn(&calls, noteText(payloadBytes, 3));
    const auto inner = turn.complete;
    turn.complete = [&](const QString& system, const QString& user) {
        steps.emplace_back(system, user);
        return inner(system, user);
    };
    CopilotAgentDriver::run(turn);
    return steps;
}

// A step's reply is cut at a few tokens: the random model's own would run to the budget.
constexpr int replyTokens = 8;

LlamaCppEngine::CompletionResult completeOnce(LlamaCppEngine& engine, const QString& system, const QString& user)
{
    std::optional<LlamaCppEngine::CompletionResult> out;
    std::mutex lock;
    std::condition_variable done;
    int sampled = 0;
    const LlamaCppEngine::StreamHooks hooks {[](const QString&) {}, [&sampled] { return sampled++ >= replyTokens; }};
    engine.complete(modelPath(), system, {}, user, agentContextTokens, hooks, [&](LlamaCppEngine::CompletionResult r) {
        std::lock_guard guard(lock);
        out = std::move(r);
        done.notify_all();
    });
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return out.has_value(); });
    return *out;
}

std::vector<gguf::Token> promptTokens(const gguf::Model& model, const QString& system, const QString& user)
{
    const auto text = gguf::applyChatTemplate(
        *model.chatTemplate(), {{"system", system.toStdString()}, {"user", user.toStdString()}}, true);
    return model.vocabulary().tokenize(*text, true, true);
}

// The step's arithmetic per appended token and layer: the layer's products, and attention (q·k and the
// weighted values) over the prefix kept and over the appended tokens before it, on average.
struct StepFlops {
    double products = 0, prefixAttention = 0, ownAttention = 0;
};

StepFlops stepFlops(const gguf::Model& model, std::int64_t prefix, std::int64_t appended)
{
    const auto& f = model.file();
    const auto get = [&](const char* key) { return double(f.integer(std::string("qwen3.") + key).value_or(0)); };
    const double dim = get("embedding_length"), ffn = get("feed_forward_length"), heads = get("attention.head_count"),
                 kvHeads = get("attention.head_count_kv"), headDim = get("attention.key_length");
    const double q = heads * headDim, kv = kvHeads * headDim;
    const double perPosition = 4 * heads * headDim;
    return {2 * (dim * q + 2 * dim * kv + q * dim + 3 * dim * ffn), perPosition * double(prefix),
        perPosition * double(appended + 1) / 2};
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Step `range(0)` (from 1) of a turn whose tool results are `range(1)` bytes each, every earlier step run
// first on the same engine: the step's prompt processing with the memory the engine kept, beside the same
// number of tokens processed alone on a fresh context (the goal: at most 1.3x of it) and the whole prompt cold,
// and the bound the arithmetic sets on that ratio.
// With range(2) set, each step's conversation opens with its own number, so only the system prompt is reused:
// the engine's figure before it kept the earlier steps.
void BM_BuiltinStep(benchmark::State& state)
{
    arraykit::setThreadCount(allowedCpus());
    const int step = int(state.range(0));
    const bool systemOnly = state.range(2) != 0;
    auto steps = stepPrompts(int(state.range(1)));
    steps.resize(std::size_t(step));
    if (systemOnly)
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps[i].second.prepend(QStringLiteral("Step %1.\n").arg(i + 1));
    const auto model = gguf::Model::load(modelPath().toStdString());
    const auto& [system, user] = steps.back();
    const auto prompt = promptTokens(*model, system, user);
    double cachedMs = 0, aloneMs = 0, coldMs = 0;
    qint64 decoded = 0;
    for (auto _ : state) {
        LlamaCppEngine engine;
        for (std::size_t i = 0; i + 1 < steps.size(); ++i)
            completeOnce(engine, steps[i].first, steps[i].second);
        const auto cached = completeOnce(engine, system, user);
        cachedMs += double(cached.timings.promptEvalMs.value_or(0));
        decoded = cached.timings.promptEvalCount.value_or(0);

        const auto context = model->newContext({agentContextTokens});
        const std::vector<gguf::Token> appended(prompt.end() - decoded, prompt.end());
        const auto t0 = std::chrono::steady_clock::now();
        context->decode(appended);
        aloneMs += msSince(t0);

        engine.unload();
        coldMs += double(completeOnce(engine, system, user).timings.promptEvalMs.value_or(0));
    }
    const double n = double(state.iterations());
    state.counters["prompt_tokens"] = double(prompt.size());
    state.counters["decoded_tokens"] = double(decoded);
    state.counters["step_ms"] = cachedMs / n;
    state.counters["appended_alone_ms"] = aloneMs / n;
    state.counters["x_of_alone"] = cachedMs / aloneMs;
    state.counters["cold_ms"] = coldMs / n;
    state.counters["threads"] = allowedCpus();
    // The least x_of_alone can be with attention as fast per operation as the products: the products run on
    // int8 dot products, attention in float32, so the real figure is above it.
    const StepFlops flops = stepFlops(*model, std::int64_t(prompt.size()) - decoded, decoded);
    state.counters["x_at_equal_rate"] = (flops.products + flops.ownAttention + flops.prefixAttention)
        / (flops.products + flops.ownAttention);
    state.counters["prefix_attention_mflop_per_token"] = flops.prefixAttention / 1e6;
    state.counters["products_mflop_per_token"] = flops.products / 1e6;
    state.SetLabel(systemOnly ? "system prompt only reused" : "earlier steps reused");
}
BENCHMARK(BM_BuiltinStep)
    ->ArgNames({"step", "result_bytes", "system_only"})
    ->Args({2, 1500, 0})
    ->Args({4, 1500, 0})
    ->Args({4, 1500, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
