#include "packages/ArrayKit/Threads.h"
#include "packages/ArrayKit/detail/ThreadPool.h"
#include "packages/GGUFRuntime/Runtime.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace gguftest;

namespace {

std::string refusal(const std::vector<std::uint8_t>& bytes)
{
    try {
        gguf::Model::fromFile(gguf::GgufFile::parse(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    } catch (const gguf::Error& e) {
        return e.what();
    }
    return {};
}

TestModel small() { return makeQwen3(ModelShape {.layers = 1}, 2); }

} // namespace

TEST(GgufFile, MetadataOfEveryKindAndTheTensorsAreRead)
{
    auto m = small();
    m.writer.set("test.i32", {std::int32_t(-5)});
    m.writer.set("test.u64", {std::uint64_t(1) << 40});
    const auto bytes = m.writer.bytes();
    const auto file = gguf::GgufFile::parse(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    EXPECT_EQ(file->version(), 3u);
    EXPECT_EQ(file->string("general.architecture"), "qwen3");
    EXPECT_EQ(file->integer("test.i32"), -5);
    EXPECT_EQ(file->integer("test.u64"), std::int64_t(1) << 40);
    EXPECT_NEAR(*file->number("qwen3.rope.freq_base"), 1e6, 1);
    EXPECT_EQ(file->boolean("tokenizer.ggml.add_bos_token"), false);
    EXPECT_EQ(file->stringArray("tokenizer.ggml.tokens").size(), tinyVocab().tokens.size());
    EXPECT_THROW(file->integer("general.architecture"), gguf::Error);
    const auto* t = file->tensor("blk.0.ffn_down.weight");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, gguf::TensorType::q6_K);
    EXPECT_EQ(t->dims, (std::vector<std::int64_t> {512, 256}));
    EXPECT_EQ(t->bytes, 256u * 2 * 210);
    EXPECT_EQ(std::uintptr_t(t->data - reinterpret_cast<const std::byte*>(bytes.data())) % 32, 0u);

    const auto model = gguf::Model::fromFile(file);
    EXPECT_EQ(model->metadataText("general.name"), "tiny-qwen3");
    EXPECT_EQ(model->metadataText("qwen3.block_count"), "1");
    EXPECT_FALSE(model->metadataText("general.nothing"));
}

TEST(GgufFile, DamagedAndForeignFilesAreRefusedWithTheirReason)
{
    const auto good = small().writer.bytes();
    EXPECT_EQ(refusal(good), "");
    // Cut anywhere: a clear refusal, never a read past the end.
    for (std::size_t cut = 0; cut < good.size(); cut += good.size() / 97 + 1)
        EXPECT_NE(refusal(std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut))), "") << cut;

    auto foreign = good;
    std::memcpy(foreign.data(), "GGML", 4);
    EXPECT_EQ(refusal(foreign), "not a GGUF file (wrong magic)");

    struct Case {
        const char* what;
        std::function<void(TestModel&)> change;
        const char* message;
    };
    const std::vector<Case> cases {
        {"unknown tensor type", [](TestModel& m) { m.writer.tensors[3].type = 10; },
            "has unknown or unsupported type 10"},
        {"missing key", [](TestModel& m) { std::erase_if(m.writer.meta, [](auto& kv) { return kv.first == "qwen3.block_count"; }); },
            "\"qwen3.block_count\" is missing"},
        {"missing tensor", [](TestModel& m) { std::erase_if(m.writer.tensors, [](auto& t) { return t.name == "blk.0.ffn_up.weight"; }); },
            "\"blk.0.ffn_up.weight\" is missing"},
        {"wrong shape", [](TestModel& m) { m.writer.tensors[1].dims = {128}; m.writer.tensors[1].bytes.resize(512); },
            "has shape 128, expected 256"},
        {"other architecture", [](TestModel& m) { m.writer.meta[0].second = {std::string("mamba")}; },
            "model architecture \"mamba\" is not supported"},
        {"uneven heads", [](TestModel& m) {
             for (auto& [k, v] : m.writer.meta)
                 if (k == "qwen3.attention.head_count_kv")
                     v = {std::uint32_t(3)};
         }, "do not share 3 key-value heads"},
        {"rows not whole blocks", [](TestModel& m) { m.writer.tensors[0].dims[0] = 200; }, "are not whole Q4_K blocks"},
        {"no tokens", [](TestModel& m) { std::erase_if(m.writer.meta, [](auto& kv) { return kv.first == "tokenizer.ggml.tokens"; }); },
            "\"tokenizer.ggml.tokens\" is missing"},
    };
    for (const auto& c : cases) {
        auto m = small();
        c.change(m);
        EXPECT_NE(refusal(m.writer.bytes()).find(c.message), std::string::npos) << c.what << ": " << refusal(m.writer.bytes());
    }

    // Counts and offsets forged to huge values.
    auto forged = good;
    const std::uint64_t huge = ~std::uint64_t(0) / 2;
    std::memcpy(forged.data() + 8, &huge, 8);
    EXPECT_NE(refusal(forged).find("truncated"), std::string::npos);
    forged = good;
    std::memcpy(forged.data() + 16, &huge, 8);
    EXPECT_NE(refusal(forged).find("truncated"), std::string::npos);
}

TEST(GgufFile, AFileThatCannotBeOpenedIsAnError)
{
    EXPECT_THROW(gguf::Model::load("/nonexistent/model.gguf"), gguf::Error);
    const auto path = std::filesystem::temp_directory_path() / "gguf-empty-test.gguf";
    std::ofstream(path).close();
    EXPECT_THROW(gguf::Model::load(path.string()), gguf::Error);
    std::filesystem::remove(path);
}

// A token's products return while a held-up worker may still read the weights. A model over parsed bytes
// lets the caller free them once the model and its file are gone, so their going waits for that worker.
TEST(GgufFile, ParsedBytesAreNotReadByALateThreadOnceTheModelIsGone)
{
    const auto bytes = small().writer.bytes();
    auto model = gguf::Model::fromFile(gguf::GgufFile::parse(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
    const auto within10s = [](const auto& what) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!what() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return what();
    };
    arraykit::setThreadCount(4);
    auto& pool = arraykit::detail::ThreadPool::shared();
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> taken {false}, release {false};
    std::atomic<int> done {0};
    // One worker is held inside the job past its return, as a thread the system put aside in a product is.
    pool.parallelForUntil(
        4,
        [&](std::int64_t) {
            if (std::this_thread::get_id() == caller)
                within10s([&] { return taken.load(); });
            else if (!taken.exchange(true)) {
                within10s([&] { return release.load(); });
                return;
            }
            ++done;
        },
        [&] { return done.load() + (taken.load() ? 1 : 0) == 4; });
    ASSERT_TRUE(taken.load());
    std::atomic<bool> gone {false};
    std::thread dropper([&] {
        model.reset();
        gone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(gone.load()); // the bytes would be freed under the held worker
    release = true;
    dropper.join();
    EXPECT_TRUE(gone.load());
    arraykit::setThreadCount(0);
}
