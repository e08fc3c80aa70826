#include "semantic/EmbeddingLlamaRuntime.h"

#include "packages/GGUFRuntime/EmbeddingModel.h"

namespace tollvane {

EmbeddingLlamaRuntime::Handle::Handle(
    std::shared_ptr<gguf::EmbeddingModel> model, std::unique_ptr<gguf::EmbeddingContext> context)
    : m_model(std::move(model))
    , m_context(std::move(context))
{
}

EmbeddingLlamaRuntime::Handle::~Handle()
{
    close();
}

void EmbeddingLlamaRuntime::Handle::close()
{
    m_context.reset();
    m_model.reset();
}

std::optional<std::vector<std::int32_t>> EmbeddingLlamaRuntime::Handle::tokenize(const QString& text) const
{
    if (!m_model)
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    std::vector<std::int32_t> tokens
        = m_model->vocabulary().tokenize(std::string_view(utf8.constData(), std::size_t(utf8.size())), true, true);
    if (tokens.empty())
        return std::nullopt;
    return tokens;
}

std::optional<std::vector<float>> EmbeddingLlamaRuntime::Handle::embed(const QString& text)
{
    if (!m_model || !m_context || text.isEmpty())
        return std::nullopt;
    const std::optional<std::vector<std::int32_t>> tokens = tokenize(text);
    if (!tokens)
        return std::nullopt;
    // One input is one batch: the context's size bounds it, keeping the closing token the vocabulary appends.
    const std::vector<std::int32_t> capped
        = EmbeddingTokenCap::capped(*tokens, m_context->contextTokens(), m_model->vocabulary().addsEndOfSequence());
    if (capped.empty())
        return std::nullopt;
    std::vector<float> pooled = m_context->embed(capped);
    if (pooled.empty())
        return std::nullopt;
    return pooled;
}

EmbeddingSession::Sizes EmbeddingLlamaRuntime::Handle::sizes() const
{
    if (!m_model || !m_context)
        return {};
    return {m_model->modelBytes(), m_context->stateBytes()};
}

std::optional<EmbeddingSession> EmbeddingLlamaRuntime::load(const QString& path, int contextTokens)
{
    std::shared_ptr<gguf::EmbeddingModel> model;
    std::unique_ptr<gguf::EmbeddingContext> context;
    try {
        model = gguf::EmbeddingModel::load(path.toStdString());
        context = std::make_unique<gguf::EmbeddingContext>(model, contextTokens);
    } catch (const std::exception&) {
        // Not a GGUF file, another architecture, or no memory: no session.
        return std::nullopt;
    }
    auto handle = std::make_shared<Handle>(std::move(model), std::move(context));
    EmbeddingSession session;
    session.embed = [handle](const QString& text) { return handle->embed(text); };
    session.close = [handle] { handle->close(); };
    session.sizes = [handle] { return handle->sizes(); };
    return session;
}

} // namespace tollvane
