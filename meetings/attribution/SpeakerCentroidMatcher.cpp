#include "meetings/attribution/SpeakerCentroidMatcher.h"

namespace tollvane {

double SpeakerCentroidMatcher::similarity(const std::vector<float>& e, const std::vector<float>& c)
{
    if (e.empty() || e.size() != c.size())
        return -1;
    double dot = 0, ee = 0, cc = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        dot += double(e[i]) * double(c[i]);
        ee += double(e[i]) * double(e[i]);
        cc += double(c[i]) * double(c[i]);
    }
    if (!(ee > 0 && cc > 0))
        return -1;
    return dot / (std::sqrt(ee) * std::sqrt(cc));
}

SpeakerCentroidMatcher::Decision SpeakerCentroidMatcher::decide(const std::vector<float>& embedding)
{
    if (centroids.empty()) {
        centroids.push_back(embedding);
        return {1, true, -1};
    }
    size_t bestAt = 0;
    double best = similarity(embedding, centroids[0]);
    for (size_t i = 1; i < centroids.size(); ++i) {
        const double s = similarity(embedding, centroids[i]);
        if (s > best) {
            best = s;
            bestAt = i;
        }
    }
    if (!(best >= threshold) && int(centroids.size()) < maxSpeakers) {
        centroids.push_back(embedding);
        return {int(centroids.size()), true, best};
    }
    std::vector<float>& centroid = centroids[bestAt];
    if (centroid.size() == embedding.size()) {
        for (size_t i = 0; i < centroid.size(); ++i)
            centroid[i] = (centroid[i] + embedding[i]) * 0.5f;
    }
    return {int(bestAt) + 1, false, best};
}

std::vector<float> SpeakerCentroidMatcher::averaged(const std::vector<std::vector<float>>& embeddings)
{
    if (embeddings.empty())
        return {};
    if (embeddings.size() == 1)
        return embeddings.front();
    const size_t length = embeddings.front().size();
    std::vector<float> sum(length, 0.0f);
    int count = 0;
    for (const auto& e : embeddings) {
        if (e.size() != length)
            continue;
        for (size_t i = 0; i < length; ++i)
            sum[i] += e[i];
        ++count;
    }
    for (float& v : sum)
        v /= float(count);
    return sum;
}

} // namespace tollvane
