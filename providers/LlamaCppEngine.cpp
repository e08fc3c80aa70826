#include "providers/LlamaCppEngine.h"

#include "foundation/AppOwned.h"

#include "packages/GGUFRuntime/Runtime.h"
#include "providers/BundledLocalModel.h"
#include "services/ShellLog.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <future>

namespace tollvane {

namespace {

constexpr int kTokenizeCeiling = 131072;

// The runtime's process-wide set-up, shared with every model kind that loads: done once, by the first load.
struct LlamaBackend {
    std::mutex lock;
    bool initialized = false;
    int count = 0;
    static LlamaBackend& shared()
    {
        static LlamaBackend backend;
        return backend;
    }
    void initOnce()
    {
        std::lock_guard guard(lock);
        if (!initialized) {
            initialized = true;
            ++count;
        }
    }
};

std::vector<gguf::ChatMessage> toChat(const QList<LlamaCppChatRequest::Message>& messages)
{
    std::vector<gguf::ChatMessage> out;
    out.reserve(std::size_t(messages.size()));
    for (const auto& m : messages)
        out.push_back({m.role.toStdString(), m.content.toStdString()});
    return out;
}

} // namespace

void LlamaCppStopFlag::set()
{
    std::lock_guard guard(m_lock);
    m_stopped = true;
}

bool LlamaCppStopFlag::isSet() const
{
    std::lock_guard guard(m_lock);
    return m_stopped;
}

QList<LlamaCppChatRequest::Message> LlamaCppChatRequest::messages(
    const QString& system, const Fewshot& fewshot, const QString& user)
{
    QList<Message> out {{QStringLiteral("system"), system}};
    for (const auto& pair : fewshot) {
        out.append({QStringLiteral("user"), pair.user});
        out.append({QStringLiteral("assistant"), pair.assistant});
    }
    out.append({QStringLiteral("user"), user});
    return out;
}

int LlamaCppStreamDecoder::completePrefixLength(const QByteArray& bytes)
{
    const int n = int(bytes.size());
    int continuation = 0;
    for (int i = n - 1; i >= 0 && i >= n - 4; --i) {
        const auto b = std::uint8_t(bytes[i]);
        if ((b & 0xC0) == 0x80) {
            ++continuation;
            continue;
        }
        int length = 0;
        if ((b & 0xE0) == 0xC0)
            length = 2;
        else if ((b & 0xF0) == 0xE0)
            length = 3;
        else if ((b & 0xF8) == 0xF0)
            length = 4;
        if (length == 0)
            return n; // ASCII or no lead byte: nothing waits for more
        return i + length > n ? i : n;
    }
    return n; // four continuation bytes in a row, or all of them
}

QString LlamaCppStreamDecoder::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    held.append(bytes);
    const int complete = completePrefixLength(held);
    if (complete == 0)
        return {};
    const QString text = QString::fromUtf8(held.left(complete));
    held.remove(0, complete);
    return text;
}

LlamaCppPrefixCache::Decision LlamaCppPrefixCache::decide(
    const std::optional<std::vector<LlamaToken>>& cached, const std::vector<LlamaToken>& prompt)
{
    if (!cached || cached->empty() || cached->size() >= prompt.size())
        return Decision::rebuild();
    if (!std::equal(cached->begin(), cached->end(), prompt.begin()))
        return Decision::rebuild();
    return Decision::reuse(int(cached->size()));
}

LlamaCppPrefixCache::Decision LlamaCppPrefixCache::extend(
    Decision decision, const std::vector<LlamaToken>& memory, const std::vector<LlamaToken>& prompt)
{
    if (decision.kind != Decision::Kind::reuse || prompt.empty())
        return decision;
    const std::size_t limit = std::min(memory.size(), prompt.size() - 1);
    std::size_t same = 0;
    while (same < limit && memory[same] == prompt[same])
        ++same;
    return Decision::reuse(std::max(decision.reuseCount, int(same)));
}

QString LlamaCppPrefixCacheLogLine::line(bool cacheHit, int prefillTokens, int totalPromptTokens)
{
    return QStringLiteral("llamacpp: prefix cache %1 (%2/%3 prompt tokens decoded)")
        .arg(cacheHit ? QStringLiteral("HIT") : QStringLiteral("MISS"))
        .arg(prefillTokens)
        .arg(totalPromptTokens);
}

LlamaCppEngine::LlamaCppEngine() : m_worker([this] { workerLoop(); }) { }

LlamaCppEngine::~LlamaCppEngine()
{
    {
        std::lock_guard guard(m_queueLock);
        m_stopping = true;
    }
    m_queueWake.notify_all();
    m_worker.join();
}

namespace {
AppOwned<LlamaCppEngine> g_sharedEngine;
}

LlamaCppEngine& LlamaCppEngine::shared()
{
    // Without the application's, one for the whole process; nothing frees the model at exit.
    return g_sharedEngine.get([] { return new LlamaCppEngine; });
}

void LlamaCppEngine::setShared(LlamaCppEngine* engine)
{
    g_sharedEngine.install(engine);
}

int LlamaCppEngine::backendInitCount()
{
    auto& b = LlamaBackend::shared();
    std::lock_guard guard(b.lock);
    return b.count;
}

void LlamaCppEngine::enqueue(std::function<void()> work)
{
    {
        std::lock_guard guard(m_queueLock);
        m_queue.push_back(std::move(work));
    }
    m_queueWake.notify_one();
}

void LlamaCppEngine::workerLoop()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_queueLock);
            m_queueWake.wait(guard, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

void LlamaCppEngine::complete(const QString& modelPath, const QString& system, const Fewshot& fewshot,
    const QString& user, int contextTokens, std::optional<StreamHooks> stream, std::function<void(CompletionResult)> done)
{
    enqueue([=, this, stream = std::move(stream), done = std::move(done)] {
        auto result = completeLocked(modelPath, system, fewshot, user, contextTokens, stream);
        if (done)
            done(std::move(result));
    });
}

void LlamaCppEngine::warmLoad(const QString& modelPath, int contextTokens, const QString& system,
    const Fewshot& fewshot, std::function<bool()> isCancelled, std::function<void(bool)> done)
{
    enqueue([=, this, isCancelled = std::move(isCancelled), done = std::move(done)] {
        m_warmQoSClass = QStringLiteral("utility");
        if (isCancelled && isCancelled()) {
            m_warmBailedForCancellation = true;
            if (done)
                done(false);
            return;
        }
        m_warmBailedForCancellation = false;
        const bool loaded = ensureLoadedLocked(modelPath, contextTokens) && m_model && m_context;
        if (loaded)
            primePrefixLocked(system, fewshot, contextTokens);
        if (done)
            done(loaded);
    });
}

void LlamaCppEngine::unload()
{
    enqueue([this] { unloadLocked(); });
}

LlamaCppEngine::State LlamaCppEngine::state()
{
    std::promise<State> promise;
    enqueue([&] {
        promise.set_value({m_model != nullptr, m_loadedModelPath, m_loadedContextTokens, m_cachedPrefixTokens, m_memoryTokens,
            m_warmQoSClass, m_warmBailedForCancellation, m_decodeCalls});
    });
    return promise.get_future().get();
}

void LlamaCppEngine::unloadLocked()
{
    m_context.reset();
    m_model.reset();
    m_loadedModelPath.reset();
    m_loadedContextTokens.reset();
    m_cachedPrefixTokens.reset();
    m_memoryTokens.clear();
}

bool LlamaCppEngine::ensureLoadedLocked(const QString& modelPath, int contextTokens)
{
    if (m_loadedModelPath == modelPath && m_loadedContextTokens == contextTokens && m_model && m_context)
        return true;
    unloadLocked();
    LlamaBackend::shared().initOnce();
    if (contextTokens <= 0)
        return false;
    try {
        auto model = gguf::Model::load(QFileInfo(modelPath).filePath().toStdString());
        auto context = model->newContext({contextTokens});
        m_model = std::move(model);
        m_context = std::move(context);
    } catch (const gguf::Error& e) {
        ShellLog::write(QStringLiteral("llamacpp: model load FAILED (%1)").arg(QString::fromStdString(e.what())));
        return false;
    } catch (const std::bad_alloc&) {
        ShellLog::write(QStringLiteral("llamacpp: model load FAILED (out of memory)"));
        return false;
    }
    m_loadedModelPath = modelPath;
    m_loadedContextTokens = contextTokens;
    return true;
}

std::optional<QString> LlamaCppEngine::modelIdentity(const gguf::Model* model)
{
    if (!model)
        return std::nullopt;
    const auto name = model->metadataText("general.name");
    if (!name || name->empty())
        return std::nullopt;
    // The engine reads at most 255 bytes of the name.
    return QString::fromUtf8(QByteArray::fromStdString(name->substr(0, 255)));
}

std::optional<QString> LlamaCppEngine::renderPrompt(
    const QList<LlamaCppChatRequest::Message>& messages, bool addAssistantTurn) const
{
    const auto tmpl = m_model ? m_model->chatTemplate() : std::nullopt;
    if (!tmpl)
        return std::nullopt;
    const auto text = gguf::applyChatTemplate(*tmpl, toChat(messages), addAssistantTurn);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromStdString(*text));
}

std::optional<std::vector<LlamaToken>> LlamaCppEngine::tokenizeLocked(const QString& text, int capacity, int ceiling) const
{
    const auto tokens = m_model->vocabulary().tokenize(text.toStdString(), true, true);
    const auto n = std::int64_t(tokens.size());
    if (n > capacity && n > ceiling)
        return std::nullopt; // the larger buffer would still be too small
    if (n < 1)
        return std::nullopt;
    return tokens;
}

bool LlamaCppEngine::decodeLocked(const std::vector<LlamaToken>& tokens)
{
    ++m_decodeCalls;
    // A failed decode leaves the memory as it was.
    if (!m_context->decode(tokens))
        return false;
    m_memoryTokens.insert(m_memoryTokens.end(), tokens.begin(), tokens.end());
    return true;
}

void LlamaCppEngine::clearMemoryLocked()
{
    m_context->memoryClear();
    m_memoryTokens.clear();
}

std::optional<LlamaCppEngine::PrefillOutcome> LlamaCppEngine::prefillLocked(
    const QList<LlamaCppChatRequest::Message>& messages, int contextTokens)
{
    const auto full = renderPrompt(messages, true);
    if (!full)
        return std::nullopt;
    const auto prompt = tokenizeLocked(*full, contextTokens, kTokenizeCeiling);
    if (!prompt || std::int64_t(prompt->size()) > contextTokens)
        return std::nullopt;
    std::optional<std::vector<LlamaToken>> prefix;
    if (const auto text = renderPrompt(messages.mid(0, messages.size() - 1), false))
        prefix = tokenizeLocked(*text, contextTokens, kTokenizeCeiling);

    // Memory the context and the engine disagree on is memory nobody can name: rebuilt, never reused.
    if (m_context->memoryLength() != int(m_memoryTokens.size()))
        m_cachedPrefixTokens.reset();
    const auto decision = LlamaCppPrefixCache::extend(
        LlamaCppPrefixCache::decide(m_cachedPrefixTokens, *prompt), m_memoryTokens, *prompt);
    std::vector<LlamaToken> toDecode;
    if (decision.kind == LlamaCppPrefixCache::Decision::Kind::reuse) {
        m_context->memoryRemoveFrom(decision.reuseCount);
        m_memoryTokens.resize(std::size_t(decision.reuseCount));
        toDecode.assign(prompt->begin() + decision.reuseCount, prompt->end());
    } else {
        clearMemoryLocked();
        toDecode = *prompt;
    }
    QElapsedTimer clock;
    clock.start();
    const bool ok = decodeLocked(toDecode);
    PrefillOutcome outcome {int(toDecode.size()), clock.elapsed(), ok};
    if (ok && prefix && !prefix->empty() && prefix->size() <= prompt->size()
        && std::equal(prefix->begin(), prefix->end(), prompt->begin()))
        m_cachedPrefixTokens = prefix;
    else
        m_cachedPrefixTokens.reset();
    ShellLog::write(LlamaCppPrefixCacheLogLine::line(
        decision.kind == LlamaCppPrefixCache::Decision::Kind::reuse, outcome.prefillTokens, int(prompt->size())));
    return outcome;
}

void LlamaCppEngine::primePrefixLocked(const QString& system, const Fewshot& fewshot, int contextTokens)
{
    if (system.isEmpty() || !m_model)
        return;
    auto messages = LlamaCppChatRequest::messages(system, fewshot, QString());
    messages.removeLast();
    const auto text = renderPrompt(messages, false);
    const auto tokens = text ? tokenizeLocked(*text, contextTokens, kTokenizeCeiling) : std::nullopt;
    if (!tokens || tokens->empty()) {
        m_cachedPrefixTokens.reset();
        return;
    }
    if (m_cachedPrefixTokens == tokens)
        return;
    clearMemoryLocked();
    const bool ok = decodeLocked(*tokens);
    if (ok)
        m_cachedPrefixTokens = tokens;
    else
        m_cachedPrefixTokens.reset();
    const int n = int(tokens->size());
    ShellLog::write(LlamaCppPrefixCacheLogLine::line(false, n, n) + QStringLiteral(" (warm priming, decode ")
        + (ok ? QStringLiteral("ok") : QStringLiteral("FAILED")) + QStringLiteral(")"));
}

LlamaCppEngine::GenerationOutput LlamaCppEngine::generateLocked(
    gguf::Sampler& sampler, int maxTokens, const std::optional<StreamHooks>& stream)
{
    QElapsedTimer clock;
    clock.start();
    GenerationOutput out;
    LlamaCppStreamDecoder decoder;
    const auto& vocab = m_model->vocabulary();
    while (out.tokenCount < maxTokens) {
        if (stream && stream->isCancelled && stream->isCancelled()) {
            out.cancelled = true;
            break;
        }
        const auto token = sampler.sample(m_context->logits());
        if (vocab.isEndOfGeneration(token))
            break;
        const auto piece = QByteArray::fromStdString(vocab.piece(token, false).substr(0, 256));
        if (!piece.isEmpty()) {
            out.text.append(piece);
            if (stream && stream->onToken) {
                const auto text = decoder.append(piece);
                if (!text.isEmpty())
                    stream->onToken(text);
            }
        }
        const bool ok = decodeLocked({token});
        ++out.tokenCount;
        if (!ok) {
            out.decodeFailed = true;
            break;
        }
    }
    if (stream && stream->onToken && !decoder.held.isEmpty()) {
        const auto rest = QString::fromUtf8(decoder.held);
        decoder.held.clear();
        if (!rest.isEmpty())
            stream->onToken(rest);
    }
    out.elapsedMs = clock.elapsed();
    return out;
}

LlamaCppEngine::CompletionResult LlamaCppEngine::completeLocked(const QString& modelPath, const QString& system,
    const Fewshot& fewshot, const QString& user, int contextTokens, const std::optional<StreamHooks>& stream)
{
    QElapsedTimer clock;
    clock.start();
    const bool warm = m_loadedModelPath == modelPath && m_loadedContextTokens == contextTokens && m_model;
    CompletionResult result;
    if (!ensureLoadedLocked(modelPath, contextTokens) || !m_model || !m_context) {
        result.servedModel = modelIdentity(m_model.get());
        return result;
    }
    if (!warm)
        result.timings.loadMs = clock.elapsed();
    result.servedModel = modelIdentity(m_model.get());

    const auto outcome = prefillLocked(LlamaCppChatRequest::messages(system, fewshot, user), contextTokens);
    if (!outcome)
        return result;
    result.timings.promptEvalMs = outcome->prefillMs;
    result.timings.promptEvalCount = outcome->prefillTokens;
    if (!outcome->decoded)
        return result;

    gguf::SamplerParams params;
    params.penaltyLastN = 64;
    params.repeatPenalty = 1.1f;
    params.frequencyPenalty = 0;
    params.presencePenalty = 0;
    gguf::Sampler sampler(params); // greedy after the penalties: deterministic
    const int cap = contextTokens >= 16384 ? 6144 : 2048;
    // The reply can use only the positions left in memory: with a reused prefix the tokens decoded now are
    // fewer than the prompt, and a budget counted from them alone would run the memory over and lose the
    // reply.
    const int free = contextTokens - m_context->memoryLength();
    const int budget = std::max(0, std::min({contextTokens - outcome->prefillTokens, cap, free}));
    const auto generated = generateLocked(sampler, budget, stream);
    result.timings.evalMs = generated.elapsedMs;
    result.timings.evalCount = generated.tokenCount;
    if (generated.decodeFailed || generated.cancelled)
        return result;
    const auto text = QString::fromUtf8(generated.text).trimmed();
    if (!text.isEmpty())
        result.text = text;
    return result;
}

InProcessLocalModelRuntime::InProcessLocalModelRuntime(LlamaCppEngine& engine, QString storeRoot)
    : m_engine(engine)
    , m_storeRoot(std::move(storeRoot))
{
}

std::optional<QString> InProcessLocalModelRuntime::builtinModelPath()
{
    return BundledLocalModel::resolveBuiltinModel(m_storeRoot.isEmpty() ? BundledLocalModel::defaultStoreRoot() : m_storeRoot);
}

void InProcessLocalModelRuntime::complete(const QString& modelPath, const QString& system, const Fewshot& fewshot,
    const QString& user, int contextTokens, std::function<void(LocalCompletion)> done)
{
    m_engine.complete(modelPath, system, fewshot, user, contextTokens, std::nullopt,
        [done = std::move(done)](LlamaCppEngine::CompletionResult result) {
            done(LocalCompletion {result.text, result.timings});
        });
}

void InProcessLocalModelRuntime::warmLoad(const QString& modelPath, int contextTokens, const QString& system,
    const Fewshot& fewshot, std::function<bool()> isCancelled, std::function<void(bool)> done)
{
    m_engine.warmLoad(modelPath, contextTokens, system, fewshot, std::move(isCancelled), std::move(done));
}

void InProcessLocalModelRuntime::unload() { m_engine.unload(); }

} // namespace tollvane
