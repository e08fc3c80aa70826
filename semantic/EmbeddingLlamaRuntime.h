#pragma once
#include "semantic/EmbeddingEngine.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace gguf {
class EmbeddingContext;
class EmbeddingModel;
} // namespace gguf

namespace tollvane {

// Loads a GGUF sentence encoder on our runtime (CPU) and turns a text into its mean-pooled embedding. The only
// piece of the semantic index that touches the runtime: the engine sees the session's three calls.
struct EmbeddingLlamaRuntime {
    // The model, its context and vocabulary; closing frees the context, then the model. Not for concurrent use.
    class Handle {
    public:
        Handle(std::shared_ptr<gguf::EmbeddingModel> model, std::unique_ptr<gguf::EmbeddingContext> context);
        ~Handle();
        std::optional<std::vector<float>> embed(const QString& text);
        std::optional<std::vector<std::int32_t>> tokenize(const QString& text) const;
        EmbeddingSession::Sizes sizes() const;
        void close();

    private:
        std::shared_ptr<gguf::EmbeddingModel> m_model;
        std::unique_ptr<gguf::EmbeddingContext> m_context;
    };

    // None when the file is not a usable embedding model or the context cannot be made.
    static std::optional<EmbeddingSession> load(const QString& path, int contextTokens);
};

} // namespace tollvane
