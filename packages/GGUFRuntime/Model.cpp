#include "packages/GGUFRuntime/Qwen3Model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gguf {

namespace {

// The index std::max_element gives (the first of the largest; a NaN is never larger, unless it comes
// first), in two vector passes: the largest value, then where it first occurs. A scalar scan of a
// vocabulary of 150,000 logits took about 180 us a token, while the pool's threads waited for the next one.
std::size_t firstLargest(std::span<const float> logits)
{
    const float* l = logits.data();
    const std::size_t n = logits.size();
    if (n == 0 || std::isnan(l[0]))
        return 0;
    float top = l[0];
    std::size_t i = 0;
#if defined(__SSE2__)
    // max(v, m) keeps m where v is a NaN.
    __m128 m[4];
    for (auto& lane : m)
        lane = _mm_set1_ps(l[0]);
    for (; i + 16 <= n; i += 16)
        for (int j = 0; j < 4; ++j)
            m[j] = _mm_max_ps(_mm_loadu_ps(l + i + 4 * j), m[j]);
    alignas(16) float lanes[16];
    for (int j = 0; j < 4; ++j)
        _mm_store_ps(lanes + 4 * j, m[j]);
    for (const float v : lanes)
        top = top < v ? v : top;
#endif
    for (; i < n; ++i)
        top = top < l[i] ? l[i] : top;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128 t = _mm_set1_ps(top);
    for (; at + 16 <= n; at += 16) {
        __m128 equal = _mm_cmpeq_ps(_mm_loadu_ps(l + at), t);
        for (int j = 1; j < 4; ++j)
            equal = _mm_or_ps(equal, _mm_cmpeq_ps(_mm_loadu_ps(l + at + 4 * j), t));
        if (_mm_movemask_ps(equal) != 0)
            break;
    }
#endif
    for (; at < n; ++at)
        if (l[at] == top)
            return at;
    return 0;
}

} // namespace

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
    if (logits.empty())
        return -1;
    const bool penalties
        = m_params.repeatPenalty != 1.0f || m_params.frequencyPenalty != 0 || m_params.presencePenalty != 0;
    if (m_params.temperature <= 0 && (!penalties || m_recent.empty())) {
        // Nothing to change in the logits: read them where they are.
        const Token chosen = Token(firstLargest(logits));
        accept(chosen);
        return chosen;
    }
    std::vector<float> l(logits.begin(), logits.end());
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
        chosen = Token(firstLargest(l));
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
