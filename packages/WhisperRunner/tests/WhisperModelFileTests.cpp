#include "packages/WhisperRunner/WhisperModelFile.h"
#include "packages/WhisperRunner/tests/WhisperFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include <cstring>

using namespace whisper;
using namespace whisper::testing;

namespace {

std::string validBytes()
{
    static const std::string bytes = readBytes(model("valid-f16", "--kind f16"));
    return bytes;
}

// Offset of a tensor's name in the file; its header (dims, name length, type, extents) lies just before.
std::size_t nameOffset(const std::string& bytes, const std::string& name)
{
    const std::size_t at = bytes.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    return at;
}

void putInt(std::string& bytes, std::size_t at, std::int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

struct Damage {
    const char* what;
    std::string (*make)();
    const char* message;
};

const Damage damages[] = {
    {"empty file", [] { return std::string(); }, "file ends inside the header"},
    {"bad magic",
        [] {
            std::string b = validBytes();
            b[0] = 'x';
            return b;
        },
        "not a ggml Whisper model file (bad magic"},
    {"short header", [] { return validBytes().substr(0, 22); }, "file ends inside the header"},
    {"filter bank cut short", [] { return validBytes().substr(0, 60 + 400); }, "file ends inside the mel filter bank"},
    {"tensor past the end", [] { return validBytes().substr(0, validBytes().size() - 10); },
        "runs past the end of the file"},
    {"wrong shape",
        [] {
            std::string b = validBytes();
            // The extents swapped: the same bytes, read as the wrong matrix.
            const std::size_t at = nameOffset(b, "encoder.blocks.0.mlp.0.weight");
            putInt(b, at - 8, 256);
            putInt(b, at - 4, 64);
            return b;
        },
        "tensor 'encoder.blocks.0.mlp.0.weight' has shape [64, 256] but [256, 64] is expected"},
    {"unknown type",
        [] {
            std::string b = validBytes();
            putInt(b, nameOffset(b, "encoder.ln_post.weight") - 8, 13);
            return b;
        },
        "tensor 'encoder.ln_post.weight' has unknown type 13"},
    {"unknown tensor",
        [] {
            std::string b = validBytes();
            b[nameOffset(b, "encoder.ln_post.weight")] = 'x';
            return b;
        },
        "unknown tensor 'xncoder.ln_post.weight'"},
    {"heads that do not divide the width",
        [] {
            std::string b = validBytes();
            putInt(b, 4 + 3 * 4, 3);
            return b;
        },
        "the attention heads do not divide the model width"},
    {"audio context other than a 30 s window",
        [] {
            std::string b = validBytes();
            putInt(b, 4 + 1 * 4, 1000);
            return b;
        },
        "n_audio_ctx is 1000 (a 30 s window gives 1500 positions)"},
    {"vocabulary without room for the special tokens",
        [] {
            std::string b = validBytes();
            putInt(b, 4, 400);
            return b;
        },
        "n_vocab 400 leaves no room for the special tokens after 316 text tokens"},
    {"negative vocabulary length",
        [] {
            std::string b = validBytes();
            putInt(b, 4 + 11 * 4 + 8 + 80 * 201 * 4 + 4, -5);
            return b;
        },
        "vocabulary entry 0 has length -5"},
    {"huge extent",
        [] {
            std::string b = validBytes();
            const std::size_t at = nameOffset(b, "decoder.token_embedding.weight");
            putInt(b, at - 8, 0x7fffffff);
            putInt(b, at - 4, 0x7fffffff);
            return b;
        },
        "tensor 'decoder.token_embedding.weight' runs past the end of the file"},
    {"quantized norm",
        [] {
            std::string b = validBytes();
            putInt(b, nameOffset(b, "encoder.ln_post.weight") - 8, 8);
            return b;
        },
        ""}, // the block size misreads what follows: any clear refusal
};

} // namespace

TEST(WhisperModelFile, ReadsTheReducedModel)
{
    const auto file = WhisperModelFile::open(model("valid-f16", "--kind f16"));
    EXPECT_EQ(file->hparams().nMels, 80);
    EXPECT_EQ(file->hparams().nAudioCtx, 1500);
    EXPECT_EQ(file->melFilters().size(), 80u * 201u);
    EXPECT_EQ(file->words()[65], "A");
    const TensorView& conv = file->tensor("encoder.conv1.weight");
    EXPECT_EQ(conv.type, TensorType::f16);
    EXPECT_EQ(conv.shape, (std::vector<std::int64_t> {64, 80, 3}));
    EXPECT_EQ(file->tensor("encoder.conv1.bias").shape, (std::vector<std::int64_t> {64, 1}));
}

TEST(WhisperModelFile, RefusesDamagedFilesNamingWhatIsWrong)
{
    for (const Damage& d : damages) {
        const std::string path = (workFolder() / "damaged.bin").string();
        writeBytes(path, d.make());
        try {
            WhisperModelFile::open(path);
            ADD_FAILURE() << d.what << ": accepted";
        } catch (const ModelError& e) {
            EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << d.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << d.what << ": names the file";
        }
    }
}

TEST(WhisperModelFile, RefusesAMissingFile)
{
    EXPECT_THROW(WhisperModelFile::open((workFolder() / "absent.bin").string()), ModelError);
}
