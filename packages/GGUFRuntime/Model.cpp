#include "packages/GGUFRuntime/Qwen3Model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace gguf {

std::shared_ptr<Model> Model::load(const std::string& path) { return fromFile(GgufFile::open(path)); }

std::shared_ptr<Model> Model::fromFile(std::shared_ptr<const GgufFile> file)
{
    const auto architecture = file->string("general.architecture");
    if (!architecture)
        throw Error("GGUF metadata \"general.architecture\" is missing");
    if (*architecture == "qwen3")
        return std::make_shared<Qwen3Model>(std::move(file));
    throw Error("model architecture \"" + *architecture + "\" is not supported");
}

std::optional<std::string> Model::metadataText(const std::string& key) const
{
    const auto* v = file().find(key);
    if (!v)
        return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&v->data))
        return *s;
    if (const auto* u = std::get_if<std::uint64_t>(&v->data))
        return std::to_string(*u);
    if (const auto* i = std::get_if<std::int64_t>(&v->data))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v->data))
        return std::to_string(*d);
    if (const auto* b = std::get_if<bool>(&v->data))
        return std::string(*b ? "true" : "false");
    return std::nullopt;
}

std::optional<std::string> Model::chatTemplate() const
{
    const auto* v = file().find("tokenizer.chat_template");
    if (!v)
        return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&v->data))
        return *s;
    return std::nullopt;
}

Sampler::Sampler(const SamplerParams& params) : m_params(params), m_random(params.seed) { }

void Sampler::accept(Token token)
{
    m_recent.push_back(token);
    if (m_params.penaltyLastN >= 0 && m_recent.size() > std::size_t(m_params.penaltyLastN))
        m_recent.erase(m_recent.begin());
}

Token Sampler::sample(std::span<const float> logits)
{
    std::vector<float> l(logits.begin(), logits.end());
    if (l.empty())
        return -1;
    // Penalties on the tokens of the recent window: repeated ones are pushed away from being chosen again.
    std::unordered_map<Token, int> counts;
    for (const Token t : m_recent)
        if (t >= 0 && std::size_t(t) < l.size())
            ++counts[t];
    for (const auto& [t, c] : counts) {
        float& v = l[std::size_t(t)];
        if (m_params.repeatPenalty != 1.0f)
            v = v > 0 ? v / m_params.repeatPenalty : v * m_params.repeatPenalty;
        v -= float(c) * m_params.frequencyPenalty + m_params.presencePenalty;
    }
    Token chosen;
    if (m_params.temperature <= 0) {
        chosen = Token(std::max_element(l.begin(), l.end()) - l.begin());
    } else {
        std::vector<Token> ids(l.size());
        std::iota(ids.begin(), ids.end(), 0);
        std::stable_sort(ids.begin(), ids.end(), [&](Token a, Token b) { return l[std::size_t(a)] > l[std::size_t(b)]; });
        if (m_params.topK > 0 && std::size_t(m_params.topK) < ids.size())
            ids.resize(std::size_t(m_params.topK));
        std::vector<double> p(ids.size());
        const double top = l[std::size_t(ids[0])];
        double total = 0;
        for (std::size_t i = 0; i < ids.size(); ++i)
            total += p[i] = std::exp((double(l[std::size_t(ids[i])]) - top) / m_params.temperature);
        std::size_t keep = ids.size();
        if (m_params.minP > 0)
            for (std::size_t i = 1; i < keep; ++i)
                if (p[i] < m_params.minP * p[0]) {
                    keep = i;
                    break;
                }
        if (m_params.topP < 1) {
            double cumulative = 0;
            for (std::size_t i = 0; i < keep; ++i) {
                cumulative += p[i] / total;
                if (cumulative >= m_params.topP) {
                    keep = i + 1;
                    break;
                }
            }
        }
        std::discrete_distribution<std::size_t> pick(p.begin(), p.begin() + std::ptrdiff_t(keep));
        chosen = ids[pick(m_random)];
    }
    accept(chosen);
    return chosen;
}

} // namespace gguf
