#include "packages/GGUFRuntime/Runtime.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "platform/http/QtHttpClient.h"
#include "providers/BundledLocalModel.h"
#include "providers/LlamaCppEngine.h"
#include "providers/OllamaProvider.h"
#include "providers/tests/ProviderTestSupport.h"
#include "services/ShellLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <future>

using namespace tollvane;
using EngineResult = LlamaCppEngine::CompletionResult;

namespace {

QMutex gLogLock;
QStringList gLog;

QStringList takeLog()
{
    ShellLog::waitUntilWritten();
    QMutexLocker lock(&gLogLock);
    return std::exchange(gLog, {});
}

QString writeModel(const QString& dir, const QString& name, gguftest::TestModel model)
{
    const QString path = QDir(dir).filePath(name);
    model.writer.write(path.toStdString());
    return path;
}

class LlamaCppEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = test::makeTempDir(QStringLiteral("llamacpp"));
        modelPath = writeModel(dir, "tiny.gguf", gguftest::makeQwen3({.layers = 2}, 21));
    }
    void SetUp() override
    {
        ShellLog::install(
            [](const QString& line) {
                QMutexLocker lock(&gLogLock);
                gLog << line;
            },
            [] {});
        QMutexLocker lock(&gLogLock);
        gLog.clear();
    }
    void TearDown() override { ShellLog::install(nullptr, nullptr); }

    EngineResult complete(const QString& path, const QString& system, const QString& user, int context = 512,
        std::optional<LlamaCppEngine::StreamHooks> stream = std::nullopt, const Fewshot& fewshot = {{"um hi", "Hi."}})
    {
        std::promise<EngineResult> p;
        engine.complete(path, system, fewshot, user, context, stream, [&](EngineResult r) { p.set_value(std::move(r)); });
        return p.get_future().get();
    }
    bool warm(const QString& system, std::function<bool()> cancelled = [] { return false; }, int context = 512)
    {
        std::promise<bool> p;
        engine.warmLoad(modelPath, context, system, {{"um hi", "Hi."}}, cancelled, [&](bool ok) { p.set_value(ok); });
        return p.get_future().get();
    }
    // The full prompt's tokens, as the model renders them.
    static std::vector<gguf::Token> promptTokens(const QString& system, const QString& user, const Fewshot& fewshot = {{"um hi", "Hi."}})
    {
        const auto model = gguf::Model::load(modelPath.toStdString());
        std::vector<gguf::ChatMessage> chat;
        for (const auto& m : LlamaCppChatRequest::messages(system, fewshot, user))
            chat.push_back({m.role.toStdString(), m.content.toStdString()});
        return model->vocabulary().tokenize(*gguf::applyChatTemplate(*model->chatTemplate(), chat, true), true, true);
    }
    static int sharedStart(const std::vector<gguf::Token>& a, const std::vector<gguf::Token>& b)
    {
        return int(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    }
    // Tokens of the full prompt and of its system + few-shot prefix, as the model renders them.
    static std::pair<int, int> promptSizes(const QString& system, const QString& user)
    {
        const auto model = gguf::Model::load(modelPath.toStdString());
        auto messages = LlamaCppChatRequest::messages(system, {{"um hi", "Hi."}}, user);
        std::vector<gguf::ChatMessage> chat;
        for (const auto& m : messages)
            chat.push_back({m.role.toStdString(), m.content.toStdString()});
        const auto full = gguf::applyChatTemplate(*model->chatTemplate(), chat, true);
        chat.pop_back();
        const auto prefix = gguf::applyChatTemplate(*model->chatTemplate(), chat, false);
        return {int(model->vocabulary().tokenize(*full, true, true).size()),
            int(model->vocabulary().tokenize(*prefix, true, true).size())};
    }

    static inline QString dir, modelPath;
    LlamaCppEngine engine;
};

} // namespace

TEST_F(LlamaCppEngineTest, ACompletionLoadsOnceAndReusesThePrefixMemory)
{
    const auto first = complete(modelPath, "Clean the text.", "hello world");
    ASSERT_TRUE(first.text) << "the tiny model produced only whitespace";
    EXPECT_EQ(first.servedModel, "tiny-qwen3");
    EXPECT_TRUE(first.timings.loadMs);
    const auto [total, prefix] = promptSizes("Clean the text.", "hello world");
    EXPECT_EQ(first.timings.promptEvalCount, total);
    EXPECT_TRUE(first.timings.evalCount && *first.timings.evalCount > 0);
    EXPECT_EQ(takeLog(), QStringList {LlamaCppPrefixCacheLogLine::line(false, total, total)});

    // Same system prompt and examples, another user text: only the tokens after what both prompts start with
    // (the prefix and the user turn's opening) are decoded.
    const auto second = complete(modelPath, "Clean the text.", "another one");
    const auto [total2, prefix2] = promptSizes("Clean the text.", "another one");
    const int shared = sharedStart(promptTokens("Clean the text.", "hello world"), promptTokens("Clean the text.", "another one"));
    EXPECT_GE(shared, prefix2);
    EXPECT_FALSE(second.timings.loadMs);
    EXPECT_EQ(second.timings.promptEvalCount, total2 - shared);
    EXPECT_EQ(takeLog(), QStringList {QStringLiteral("llamacpp: prefix cache HIT (%1/%2 prompt tokens decoded)")
                                          .arg(total2 - shared)
                                          .arg(total2)});
    // Same request twice gives the same reply: decoding is greedy, and the reused memory holds what a fresh
    // decode would.
    engine.unload();
    const auto fresh = complete(modelPath, "Clean the text.", "another one");
    EXPECT_TRUE(fresh.timings.loadMs);
    EXPECT_EQ(fresh.text, second.text);

    // A changed system prompt rebuilds and caches the new prefix.
    const auto changed = complete(modelPath, "Another system.", "another one");
    const auto [total3, prefix3] = promptSizes("Another system.", "another one");
    EXPECT_EQ(changed.timings.promptEvalCount, total3);
    EXPECT_TRUE(takeLog().last().startsWith("llamacpp: prefix cache MISS"));
    EXPECT_EQ(engine.state().cachedPrefixTokens->size(), std::size_t(prefix3));

    // Another context size reloads.
    const auto other = complete(modelPath, "Another system.", "another one", 256);
    EXPECT_TRUE(other.timings.loadMs);
    EXPECT_EQ(engine.state().loadedContextTokens, 256);
    EXPECT_EQ(LlamaCppEngine::backendInitCount(), 1);
}

// The agent's steps: one conversation growing by a tool result each, no examples, the same system prompt.
TEST_F(LlamaCppEngineTest, AConversationStepDecodesOnlyWhatWasAppendedSinceTheLast)
{
    const QString system = QStringLiteral("You are the copilot.");
    const QString first = QStringLiteral("What do my notes say about the garden?");
    const QString second = first + QStringLiteral("\nTool read_note: the garden has roses and tulips by the wall.\n");
    QString changed = second;
    changed[first.indexOf(QStringLiteral("garden"))] = u'G'; // one character early in the earlier step's text
    const auto freshText = [&](const QString& user) {
        LlamaCppEngine fresh;
        std::promise<EngineResult> p;
        fresh.complete(modelPath, system, {}, user, 512, std::nullopt, [&](EngineResult r) { p.set_value(std::move(r)); });
        return p.get_future().get().text;
    };

    const auto one = complete(modelPath, system, first, 512, std::nullopt, {});
    EXPECT_EQ(one.timings.promptEvalCount, int(promptTokens(system, first, {}).size()));
    // The memory holds the prompt and every reply token decoded after it.
    EXPECT_EQ(engine.state().memoryTokens.size(), promptTokens(system, first, {}).size() + std::size_t(*one.timings.evalCount));

    struct Step {
        const char* what;
        QString previous, user;
    };
    for (const auto& step : {Step {"appended", first, second}, Step {"changed early", second, changed}}) {
        SCOPED_TRACE(step.what);
        const auto before = engine.state().memoryTokens;
        const auto prompt = promptTokens(system, step.user, {});
        const int shared = sharedStart(before, prompt);
        const auto result = complete(modelPath, system, step.user, 512, std::nullopt, {});
        EXPECT_EQ(result.timings.promptEvalCount, int(prompt.size()) - shared);
        // Greedy: the reply is the one a fresh engine gives the whole prompt.
        EXPECT_EQ(result.text, freshText(step.user));
        const auto memory = engine.state().memoryTokens;
        ASSERT_GE(memory.size(), prompt.size());
        EXPECT_TRUE(std::equal(prompt.begin(), prompt.end(), memory.begin()));
    }
    // The appended step kept the whole earlier text (but perhaps its last token, which the appended text may
    // merge with); the changed one kept only what came before the change.
    const auto tokensUpTo = [&](const QString& user, const QString& upTo) {
        const auto model = gguf::Model::load(modelPath.toStdString());
        auto text = *gguf::applyChatTemplate(*model->chatTemplate(), {{"system", system.toStdString()}, {"user", user.toStdString()}}, true);
        text.resize(text.find(upTo.toStdString()) + std::size_t(upTo.toUtf8().size()));
        return int(model->vocabulary().tokenize(text, true, true).size());
    };
    EXPECT_GE(sharedStart(promptTokens(system, first, {}), promptTokens(system, second, {})), tokensUpTo(first, first) - 1);
    EXPECT_LE(sharedStart(promptTokens(system, second, {}), promptTokens(system, changed, {})),
        tokensUpTo(first, QStringLiteral("about the ")));
}

TEST_F(LlamaCppEngineTest, BudgetsPromptsTooLongAndCancellation)
{
    const auto [total, prefix] = promptSizes("Sys.", "hello");
    // A prompt that fills the context exactly: nothing is sampled.
    auto full = complete(modelPath, "Sys.", "hello", total);
    EXPECT_FALSE(full.text);
    EXPECT_EQ(full.timings.evalCount, 0);
    EXPECT_EQ(full.timings.promptEvalCount, total);

    // One token too long: no prefill, and the cache stays as it was.
    const auto cachedBefore = engine.state().cachedPrefixTokens;
    takeLog();
    auto tooLong = complete(modelPath, "Sys.", "hello", total - 1);
    EXPECT_FALSE(tooLong.text);
    EXPECT_TRUE(tooLong.timings.loadMs);
    EXPECT_FALSE(tooLong.timings.promptEvalCount);
    EXPECT_FALSE(tooLong.timings.evalCount);
    EXPECT_TRUE(takeLog().isEmpty());
    EXPECT_FALSE(engine.state().cachedPrefixTokens); // the reload cleared it; nothing set it again

    // Cancelled before the first token.
    LlamaCppStopFlag stop;
    stop.set();
    QStringList pieces;
    auto cancelled = complete(modelPath, "Sys.", "hello", 512,
        LlamaCppEngine::StreamHooks {[&](const QString& s) { pieces << s; }, [&] { return stop.isSet(); }});
    EXPECT_FALSE(cancelled.text);
    EXPECT_EQ(cancelled.timings.evalCount, 0);
    EXPECT_TRUE(pieces.isEmpty());

    // Streaming: the pieces are the reply, in order.
    auto streamed = complete(modelPath, "Sys.", "hello", 512,
        LlamaCppEngine::StreamHooks {[&](const QString& s) { pieces << s; }, [] { return false; }});
    ASSERT_TRUE(streamed.text);
    EXPECT_EQ(pieces.join(QString()).trimmed(), *streamed.text);
}

TEST_F(LlamaCppEngineTest, WarmLoadPrimesThePrefixOnceAndHonoursCancellation)
{
    EXPECT_FALSE(warm("Clean the text.", [] { return true; }));
    EXPECT_TRUE(engine.state().warmBailedForCancellation);
    EXPECT_FALSE(engine.state().loaded);

    EXPECT_TRUE(warm("Clean the text."));
    const auto [total, prefix] = promptSizes("Clean the text.", "x");
    EXPECT_EQ(takeLog(), QStringList {LlamaCppPrefixCacheLogLine::line(false, prefix, prefix)
                                          + " (warm priming, decode ok)"});
    auto s = engine.state();
    EXPECT_FALSE(s.warmBailedForCancellation);
    EXPECT_EQ(s.warmQoSClass, "utility");
    const int decodes = s.decodeCalls;
    // Priming what is already cached decodes nothing and logs nothing; an empty system prompt does nothing.
    EXPECT_TRUE(warm("Clean the text."));
    EXPECT_TRUE(warm(""));
    EXPECT_EQ(engine.state().decodeCalls, decodes);
    EXPECT_EQ(engine.state().cachedPrefixTokens->size(), std::size_t(prefix));
    EXPECT_TRUE(takeLog().isEmpty());

    const auto after = complete(modelPath, "Clean the text.", "x");
    EXPECT_FALSE(after.timings.loadMs);
    EXPECT_EQ(after.timings.promptEvalCount, total - prefix);
}

TEST_F(LlamaCppEngineTest, ModelsThatCannotServeGiveNoText)
{
    auto noTemplate = gguftest::makeQwen3({.layers = 1}, 4, std::nullopt);
    std::erase_if(noTemplate.writer.meta, [](auto& kv) { return kv.first == "tokenizer.chat_template"; });
    const auto bare = complete(writeModel(dir, "bare.gguf", noTemplate), "Sys.", "hello");
    EXPECT_FALSE(bare.text);
    EXPECT_TRUE(bare.timings.loadMs);
    EXPECT_FALSE(bare.timings.promptEvalCount);
    EXPECT_FALSE(bare.servedModel); // no "general.name"

    QFile::copy(modelPath, QDir(dir).filePath("cut.gguf"));
    QFile cut(QDir(dir).filePath("cut.gguf"));
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    for (const QString& path : {QDir(dir).filePath("cut.gguf"), QDir(dir).filePath("missing.gguf")}) {
        const auto r = complete(path, "Sys.", "hello");
        EXPECT_FALSE(r.text);
        EXPECT_EQ(r.timings, StageTimings {});
        EXPECT_FALSE(r.servedModel);
        EXPECT_FALSE(engine.state().loaded);
    }
    EXPECT_TRUE(takeLog().last().startsWith("llamacpp: model load FAILED ("));
}

TEST(LlamaCppPieces, StreamDecoderDecisionAndMessages)
{
    LlamaCppStreamDecoder d;
    EXPECT_EQ(d.append({}), "");
    const QByteArray euro = "\xE2\x82\xAC";
    EXPECT_EQ(d.append("a" + euro.left(2)), "a");
    EXPECT_EQ(d.held, euro.left(2));
    EXPECT_EQ(d.append({}), "");
    EXPECT_EQ(d.held, euro.left(2));
    EXPECT_EQ(d.append(euro.mid(2) + "b"), QString::fromUtf8(euro + "b"));
    EXPECT_TRUE(d.held.isEmpty());
    struct Case {
        QByteArray bytes;
        int complete;
    };
    for (const auto& c : {Case {"abc", 3}, Case {"\xF0\x9F\x99", 0}, Case {"x\xF0\x9F\x99\x82", 5}, Case {"x\xC3", 1},
             Case {"\x80\x80\x80\x80", 4}, Case {"x\xFF", 2}, Case {"", 0}})
        EXPECT_EQ(LlamaCppStreamDecoder::completePrefixLength(c.bytes), c.complete) << c.bytes.toHex().toStdString();

    using D = LlamaCppPrefixCache::Decision;
    const std::vector<LlamaToken> prompt {1, 2, 3, 4};
    EXPECT_EQ(LlamaCppPrefixCache::decide(std::nullopt, prompt), D::rebuild());
    EXPECT_EQ(LlamaCppPrefixCache::decide(std::vector<LlamaToken> {}, prompt), D::rebuild());
    EXPECT_EQ(LlamaCppPrefixCache::decide(std::vector<LlamaToken> {1, 2, 3, 4}, prompt), D::rebuild());
    EXPECT_EQ(LlamaCppPrefixCache::decide(std::vector<LlamaToken> {1, 2, 3, 4, 5}, prompt), D::rebuild());
    EXPECT_EQ(LlamaCppPrefixCache::decide(std::vector<LlamaToken> {1, 9}, prompt), D::rebuild());
    EXPECT_EQ(LlamaCppPrefixCache::decide(std::vector<LlamaToken> {1, 2}, prompt), D::reuse(2));
    // Stretched over the memory past the prefix, one token always left to decode; a rebuild stays one.
    struct Extend {
        D decision;
        std::vector<LlamaToken> memory;
        D want;
    };
    for (const auto& c : {Extend {D::reuse(2), {1, 2, 3, 7}, D::reuse(3)}, Extend {D::reuse(2), {1, 2, 3, 4, 5}, D::reuse(3)},
             Extend {D::reuse(2), {1, 2}, D::reuse(2)}, Extend {D::reuse(2), {1, 2, 9, 4}, D::reuse(2)},
             Extend {D::rebuild(), {1, 2, 3}, D::rebuild()}})
        EXPECT_EQ(LlamaCppPrefixCache::extend(c.decision, c.memory, prompt), c.want) << c.memory.size();
    EXPECT_EQ(LlamaCppPrefixCacheLogLine::line(true, 38, 412), "llamacpp: prefix cache HIT (38/412 prompt tokens decoded)");

    const auto m = LlamaCppChatRequest::messages("", {{"u", "a"}}, "x");
    ASSERT_EQ(m.size(), 4);
    EXPECT_EQ(m[0], (LlamaCppChatRequest::Message {"system", ""}));
    EXPECT_EQ(m[2], (LlamaCppChatRequest::Message {"assistant", "a"}));
    EXPECT_EQ(m[3], (LlamaCppChatRequest::Message {"user", "x"}));
}

// The built-in provider's whole path: the store's manifest names the blob, the engine runs it.
TEST_F(LlamaCppEngineTest, TheBuiltinProviderCleansADictationFromTheStore)
{
    const QString store = test::makeTempDir(QStringLiteral("store"));
    QFile model(modelPath);
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const QByteArray bytes = model.readAll();
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    InProcessLocalModelRuntime runtime(engine, store);
    QtHttpClient http;
    OllamaProvider provider(http, runtime);
    auto run = [&] {
        return test::awaitResult<OllamaProvider::Result>([&](auto done) {
            provider.completeBuiltinDictationDetailed(
                "Clean the text.", "um so hello world", CleanupIntensity::standard, CleanupTone::standard, done);
        }, 60000);
    };
    const auto missing = run();
    EXPECT_FALSE(missing.text);
    EXPECT_EQ(missing.error, "missing model");

    QDir().mkpath(store + "/blobs");
    QFile blob(store + "/blobs/sha256-" + hex);
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
    blob.write(bytes);
    blob.close();
    const QString manifest = store + "/" + BundledLocalModel::builtinManifestRelativePath();
    QDir().mkpath(QFileInfo(manifest).absolutePath());
    QFile m(manifest);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(R"({"schemaVersion":2,"config":{"digest":"sha256:00","size":2},"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)"
        + hex.toLatin1() + R"(","size":)" + QByteArray::number(bytes.size()) + "}]}");
    m.close();
    EXPECT_EQ(runtime.builtinModelPath(), store + "/blobs/sha256-" + hex);

    takeLog();
    const auto cleaned = run();
    ASSERT_TRUE(cleaned.text);
    EXPECT_EQ(cleaned.status, 200);
    EXPECT_TRUE(cleaned.stageTimings->promptEvalCount);
    EXPECT_TRUE(takeLog().last().startsWith("llamacpp: prefix cache MISS"));
}
