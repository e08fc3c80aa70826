#pragma once
#include "packages/GGUFRuntime/GgufFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The calls a completion makes of a local GGUF language model: load, vocabulary and tokenising, a context
// with its key-value memory, decoding a batch, sampling. An architecture is a Model subclass chosen by the
// file's "general.architecture"; the vocabulary and the sampler are shared by all of them.
namespace gguf {

using Token = std::int32_t;

class Vocabulary;
class Context;

struct ChatMessage {
    std::string role;
    std::string content;
};

struct ContextParams {
    int contextTokens = 4096; // key-value positions
};

class Model {
public:
    virtual ~Model() = default;
    // Reads and checks the file and its architecture; throws Error with the reason.
    static std::shared_ptr<Model> load(const std::string& path);
    static std::shared_ptr<Model> fromFile(std::shared_ptr<const GgufFile> file);

    virtual const Vocabulary& vocabulary() const = 0;
    virtual const GgufFile& file() const = 0;
    // A metadata value written as text (strings as they are, numbers in decimal), absent when missing.
    std::optional<std::string> metadataText(const std::string& key) const;
    std::optional<std::string> chatTemplate() const;
    // Throws Error when the context cannot be made (size out of range, memory).
    virtual std::unique_ptr<Context> newContext(const ContextParams& params) const = 0;
};

// One sequence of positions with its key-value memory.
class Context {
public:
    virtual ~Context() = default;
    virtual int contextTokens() const = 0;
    // Positions held in memory: tokens decoded since the last clear, less those removed.
    virtual int memoryLength() const = 0;
    virtual void memoryClear() = 0;
    // Forgets positions [from, end); from beyond the end changes nothing.
    virtual void memoryRemoveFrom(int from) = 0;
    // Decodes the tokens at the next positions; the logits of the last are kept. False (memory unchanged)
    // when they do not fit, the batch is empty, or a token is out of the vocabulary.
    virtual bool decode(std::span<const Token> tokens) = 0;
    // The last decoded token's logits, one per vocabulary entry.
    virtual std::span<const float> logits() const = 0;
};

// The tokenizer the file's "tokenizer.ggml.*" metadata names, with its special tokens: byte-level BPE ("gpt2") with
// its pre-tokenizer and ranked merges, or SentencePiece ("llama") with scored merges and byte fallback.
class Vocabulary {
public:
    explicit Vocabulary(const GgufFile& file); // throws Error
    ~Vocabulary();
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;

    int tokenCount() const;
    // parseSpecial: the texts of control and user-defined tokens become those tokens; addSpecial: the
    // beginning and end tokens when the file asks for them.
    std::vector<Token> tokenize(std::string_view text, bool addSpecial, bool parseSpecial) const;
    // The token's bytes; control tokens give nothing unless renderSpecial.
    std::string piece(Token token, bool renderSpecial = false) const;
    bool isEndOfGeneration(Token token) const;
    // The file asks for an end-of-sequence token after every text ("tokenizer.ggml.add_eos_token").
    bool addsEndOfSequence() const;
    std::optional<Token> find(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The model's chat template applied to messages: the ChatML form ("<|im_start|>role\ncontent<|im_end|>\n",
// then "<|im_start|>assistant\n" when a reply is to follow). Absent for a template of another form.
std::optional<std::string> applyChatTemplate(
    const std::string& chatTemplate, const std::vector<ChatMessage>& messages, bool addAssistantTurn);

struct SamplerParams {
    float temperature = 0; // 0 or below: greedy
    int topK = 0; // 0: all
    float topP = 1;
    float minP = 0;
    int penaltyLastN = 64;
    float repeatPenalty = 1;
    float frequencyPenalty = 0;
    float presencePenalty = 0;
    std::uint32_t seed = 0;
};

class Sampler {
public:
    explicit Sampler(const SamplerParams& params);
    // Picks a token from logits and records it for the penalties.
    Token sample(std::span<const float> logits);
    void accept(Token token);

private:
    SamplerParams m_params;
    std::vector<Token> m_recent;
    std::mt19937 m_random;
};

} // namespace gguf
