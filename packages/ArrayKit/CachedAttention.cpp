#include "packages/ArrayKit/CachedAttention.h"

#include "packages/ArrayKit/CachedAttentionBlock.h"
#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/detail/Kernels.h"
#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace arraykit {

namespace detail {

namespace {

inline float valueOf(float v)
{
    return v;
}
inline float valueOf(std::uint16_t half)
{
    return floatFromFloat16(half);
}

} // namespace

template<class T>
AttentionPart attendRunGeneric(
    const float* q, const T* keys, const T* values, std::int64_t d, int count, float scale, float* scores, float* out)
{
    for (int s = 0; s < count; ++s) {
        const T* k = keys + std::int64_t(s) * d;
        float dot = 0;
        for (std::int64_t j = 0; j < d; ++j)
            dot += q[j] * valueOf(k[j]);
        scores[s] = dot * scale;
    }
    float top = -INFINITY;
    for (int i = 0; i < count; ++i)
        top = std::max(top, scores[i]);
    const float total = expShifted(scores, count, top);
    std::fill(out, out + d, 0.0f);
    for (int i = 0; i < count; ++i) {
        const float p = scores[i];
        const T* v = values + std::int64_t(i) * d;
        for (std::int64_t j = 0; j < d; ++j)
            out[j] += p * valueOf(v[j]);
    }
    return {top, total};
}

template AttentionPart attendRunGeneric(
    const float*, const float*, const float*, std::int64_t, int, float, float*, float*);
template AttentionPart attendRunGeneric(
    const float*, const std::uint16_t*, const std::uint16_t*, std::int64_t, int, float, float*, float*);

} // namespace detail

namespace {

// Positions a job hands to one head before the next head of its group takes the same run: the run's
// keys and values (2 · 128 · d floats) stay in the core's cache between them.
constexpr int runLength = 128;

template<class T>
void attend(const float* q, std::int64_t qPitch, int rows, int heads, int kvHeads, std::int64_t d, const T* keys,
    const T* values, std::int64_t stride, int seen, bool causal, float scale, float* out, std::int64_t outPitch,
    int forcedBlocks)
{
    using detail::AttentionPart;
    if (rows <= 0 || heads <= 0 || d <= 0)
        return;
    const int group = heads / kvHeads;
    const bool vector = d % 8 == 0 && detail::kernels().isa != detail::Isa::generic;
    const bool grouped = d % 64 == 0 && detail::kernels().isa >= detail::Isa::avx512;
    // On AVX2 the heads of a group share each position's conversion from the cache.
    const bool groupedAvx2 = !grouped && d % 16 == 0 && group > 1 && detail::kernels().isa != detail::Isa::generic;
    const auto run = vector ? detail::avx2::attendRun<T> : detail::attendRunGeneric<T>;
    const int longest = seen + (causal ? rows : 0);
    const std::int64_t work = std::int64_t(rows) * heads * longest * d;
    // Only the tiniest run inline: between two products the pool's workers are still spinning, and a
    // longer pause here would let them sleep, so that the next product waits for their wake-up.
    const int threads = work < (std::int64_t(1) << 15) ? 1 : detail::ThreadPool::shared().threadCount();
    // A few pieces per thread for balance, each at least two runs long.
    const std::int64_t units = std::int64_t(rows) * kvHeads;
    int blocks = 1;
    if (threads > 1 && units < std::int64_t(threads) * 4)
        blocks = int(std::clamp<std::int64_t>(
            (std::int64_t(threads) * 4 + units - 1) / units, 1, std::max(1, longest / (2 * runLength))));
    if (forcedBlocks > 0)
        blocks = forcedBlocks;
    // A prompt's rows together, eight query heads in all: the AVX-512 kernel then reads each position once
    // for all of them rather than for one row's group, and the rows' own last positions follow alone.
    const int together = grouped && blocks == 1 && group <= 4 && 8 % group == 0 && rows > 1 ? 8 / group : 1;
    const std::int64_t jobs = units * blocks;
    // Per (row, head, block): the merged run results, where several blocks of a head are merged at the end.
    // Rows taken together are whole (one block) and finish in their job: merging them on the calling
    // thread, and zeroing these for them, was a tenth of a prompt's time, with the workers idle.
    std::vector<AttentionPart> parts(static_cast<std::size_t>(together > 1 ? 0 : jobs * group));
    std::vector<float> partOut(static_cast<std::size_t>(together > 1 ? 0 : jobs * group * d));
    const std::int64_t rowGroups = (rows + together - 1) / together;
    // A prompt over a float16 cache (a model's): each cache head's keys transposed once for all its groups
    // of rows, so that eight heads' scores come out as vectors.
    const bool transposed = std::is_same_v<T, std::uint16_t> && together > 1 && together * group == 8 && d <= 1024;
    const std::int64_t tilePositions = (longest + 31) / 32 * 32;
    thread_local std::vector<float> keyTiles;
    std::vector<float>& tiles = keyTiles; // the caller's, named so inside the workers
    if (transposed) {
        tiles.resize(std::size_t(kvHeads * tilePositions * d));
        const std::int64_t spans = (longest + runLength - 1) / runLength;
        const auto transpose = [&](std::int64_t index) {
            const std::int64_t e = index / spans, from = index % spans * runLength;
            detail::avx512::transposeKeys(keys + (e * stride + from) * d, d,
                int(std::min<std::int64_t>(runLength, longest - from)), tiles.data() + (e * tilePositions + from) * d);
        };
        if (threads > 1)
            detail::ThreadPool::shared().parallelFor(kvHeads * spans, transpose);
        else
            for (std::int64_t index = 0; index < kvHeads * spans; ++index)
                transpose(index);
    }
    // Several groups of rows per job, each run of positions taken by all of them in turn: the run's keys and
    // values then come from the core's own cache for every group after the first. A job of one group read its
    // cache head's whole tile of keys for two rows, so that a prompt after a long kept prefix streamed that tile
    // from memory once per pair of rows. Each group still merges its runs in the same order, so its sums are
    // the same to the bit.
    const std::int64_t wantedJobs = std::int64_t(threads) * 4;
    const std::int64_t groupsPerJob
        = std::clamp<std::int64_t>(rowGroups * kvHeads / std::max<std::int64_t>(wantedJobs, 1), 1, 8);
    const std::int64_t jobBlocks = (rowGroups + groupsPerJob - 1) / groupsPerJob;
    const auto rowsJob = [&](std::int64_t index) {
        // The rows with the most positions first: the last jobs to start are then the shortest.
        const std::int64_t e = index % kvHeads;
        const std::int64_t lastGroup = rowGroups - (index / kvHeads) * groupsPerJob;
        const std::int64_t firstGroup = std::max<std::int64_t>(0, lastGroup - groupsPerJob);
        const int slots = int(lastGroup - firstGroup);
        const int slotHeads = together * group;
        thread_local std::vector<float> queries, scratch, sums;
        thread_local std::vector<AttentionPart> runParts, rowParts;
        queries.resize(std::size_t(slots * slotHeads * d));
        scratch.resize(std::size_t((runLength + d) * slotHeads));
        runParts.resize(std::size_t(slotHeads));
        rowParts.resize(std::size_t(slots * slotHeads));
        sums.resize(std::size_t(slots * slotHeads * d));
        const T* kh = keys + e * stride * d;
        const T* vh = values + e * stride * d;
        float* scores = scratch.data();
        float* runOut = scratch.data() + runLength * slotHeads;
        const auto firstRow = [&](int slot) { return (firstGroup + slot) * together; };
        const auto rowsOf = [&](int slot) { return int(std::min<std::int64_t>(together, rows - firstRow(slot))); };
        // What every row of a group sees; the group's own last positions follow.
        const auto sharedOf = [&](int slot) { return causal ? seen + int(firstRow(slot)) + 1 : seen; };
        const auto queriesOf = [&](int slot) { return queries.data() + slot * slotHeads * d; };
        // Query head g of row j of a group: its part and its sum.
        const auto partOf = [&](int slot, int j, int g) -> AttentionPart& {
            return rowParts[std::size_t(slot * slotHeads + j * group + g)];
        };
        const auto accOf = [&](int slot, int j, int g) { return sums.data() + (slot * slotHeads + j * group + g) * d; };
        for (int slot = 0; slot < slots; ++slot)
            for (int j = 0; j < rowsOf(slot); ++j) {
                std::copy_n(
                    q + (firstRow(slot) + j) * qPitch + e * group * d, group * d, queriesOf(slot) + j * group * d);
                for (int g = 0; g < group; ++g) {
                    partOf(slot, j, g) = {-INFINITY, 0.0f};
                    std::fill_n(accOf(slot, j, g), d, 0.0f);
                }
            }
        const auto merge = [&](int slot, int j, int g, const AttentionPart& p, const float* o) {
            AttentionPart& m = partOf(slot, j, g);
            float* a = accOf(slot, j, g);
            const float wm = p.top > m.top ? detail::expNonPositive(m.top - p.top) : 1.0f;
            const float wp = p.top > m.top ? 1.0f : detail::expNonPositive(p.top - m.top);
            for (std::int64_t t = 0; t < d; ++t)
                a[t] = a[t] * wm + o[t] * wp;
            m = {std::max(m.top, p.top), m.total * wm + p.total * wp};
        };
        // The last group sees the most positions.
        const int widest = sharedOf(slots - 1);
        for (int r0 = 0; r0 < widest; r0 += runLength)
            for (int slot = 0; slot < slots; ++slot) {
                const int n = std::min(runLength, sharedOf(slot) - r0);
                if (n <= 0)
                    continue;
                const int count = rowsOf(slot);
                const int heads4 = count * group;
                if (transposed && heads4 == 8)
                    detail::avx512::attendEightRun(queriesOf(slot), tiles.data() + (e * tilePositions + r0) * d,
                        vh + std::int64_t(r0) * d, d, n, scale, scores, runOut, runParts.data());
                else
                    detail::avx512::attendGroupRun(queriesOf(slot), heads4, kh + std::int64_t(r0) * d,
                        vh + std::int64_t(r0) * d, d, n, scale, scores, runOut, runParts.data());
                for (int j = 0; j < count; ++j)
                    for (int g = 0; g < group; ++g)
                        merge(slot, j, g, runParts[std::size_t(j * group + g)], runOut + (j * group + g) * d);
            }
        for (int slot = 0; slot < slots; ++slot) {
            const int count = rowsOf(slot);
            const int shared = sharedOf(slot);
            if (causal)
                for (int j = 1; j < count; ++j) {
                    detail::avx512::attendGroupRun(queriesOf(slot) + j * group * d, group,
                        kh + std::int64_t(shared) * d, vh + std::int64_t(shared) * d, d, j, scale, scores, runOut,
                        runParts.data());
                    for (int g = 0; g < group; ++g)
                        merge(slot, j, g, runParts[std::size_t(g)], runOut + g * d);
                }
            for (int j = 0; j < count; ++j)
                for (int g = 0; g < group; ++g) {
                    const float total = partOf(slot, j, g).total;
                    // No position visible: nothing to attend to, zeros rather than 0/0.
                    const float inverse = total > 0.0f ? 1.0f / total : 0.0f;
                    const float* a = accOf(slot, j, g);
                    float* o = out + (firstRow(slot) + j) * outPitch + (e * group + g) * d;
                    for (std::int64_t t = 0; t < d; ++t)
                        o[t] = a[t] * inverse;
                }
        }
    };
    const auto job = [&](std::int64_t index) {
        thread_local std::vector<float> scratch;
        const std::int64_t b = index % blocks, e = index / blocks % kvHeads, i = index / blocks / kvHeads;
        const int visible = causal ? seen + int(i) + 1 : seen;
        const int begin = int(std::int64_t(visible) * b / blocks), end = int(std::int64_t(visible) * (b + 1) / blocks);
        thread_local std::vector<AttentionPart> runParts;
        if (scratch.size() < std::size_t((runLength + d) * group))
            scratch.resize(std::size_t((runLength + d) * group));
        if (runParts.size() < std::size_t(group))
            runParts.resize(std::size_t(group));
        float* scores = scratch.data();
        float* runOut = scratch.data() + runLength * group;
        AttentionPart* part = parts.data() + index * group;
        float* acc = partOut.data() + index * group * d;
        for (int g = 0; g < group; ++g)
            part[g] = {-INFINITY, 0.0f};
        std::fill_n(acc, group * d, 0.0f);
        const T* kh = keys + e * stride * d;
        const T* vh = values + e * stride * d;
        // Online merge of a run's result into head g's: rescale whichever side has the smaller top.
        const auto merge = [&](int g, const AttentionPart& p, const float* o) {
            AttentionPart& m = part[g];
            float* a = acc + g * d;
            if (p.top > m.top) {
                const float w = detail::expNonPositive(m.top - p.top);
                for (std::int64_t j = 0; j < d; ++j)
                    a[j] = a[j] * w + o[j];
                m = {p.top, m.total * w + p.total};
            } else {
                const float w = detail::expNonPositive(p.top - m.top);
                for (std::int64_t j = 0; j < d; ++j)
                    a[j] += o[j] * w;
                m.total += p.total * w;
            }
        };
        const float* qi = q + i * qPitch + e * group * d;
        for (int r0 = begin; r0 < end; r0 += runLength) {
            const int count = std::min(runLength, end - r0);
            if (grouped || groupedAvx2) {
                (grouped ? detail::avx512::attendGroupRun<T> : detail::avx2::attendGroupRun<T>)(qi, group,
                    kh + std::int64_t(r0) * d, vh + std::int64_t(r0) * d, d, count, scale, scores, runOut,
                    runParts.data());
                for (int g = 0; g < group; ++g)
                    merge(g, runParts[std::size_t(g)], runOut + g * d);
                continue;
            }
            for (int g = 0; g < group; ++g) {
                const AttentionPart p = run(
                    qi + g * d, kh + std::int64_t(r0) * d, vh + std::int64_t(r0) * d, d, count, scale, scores, runOut);
                merge(g, p, runOut);
            }
        }
    };
    if (together > 1) {
        const std::int64_t pairs = jobBlocks * kvHeads;
        if (threads > 1)
            detail::ThreadPool::shared().parallelFor(pairs, rowsJob);
        else
            for (std::int64_t index = 0; index < pairs; ++index)
                rowsJob(index);
        return;
    }
    if (jobs > 1 && (threads > 1 || forcedBlocks > 0)) {
        detail::ThreadPool::shared().parallelFor(jobs, job);
    } else {
        for (std::int64_t index = 0; index < jobs; ++index)
            job(index);
    }
    for (std::int64_t i = 0; i < rows; ++i)
        for (int head = 0; head < heads; ++head) {
            const std::int64_t e = head / group, g = head % group;
            const std::int64_t first = (i * kvHeads + e) * blocks;
            float top = -INFINITY;
            for (int b = 0; b < blocks; ++b)
                top = std::max(top, parts[std::size_t((first + b) * group + g)].top);
            float* o = out + i * outPitch + head * d;
            std::fill_n(o, d, 0.0f);
            float total = 0;
            for (int b = 0; b < blocks; ++b) {
                const AttentionPart& p = parts[std::size_t((first + b) * group + g)];
                if (p.total == 0.0f)
                    continue;
                const float w = detail::expNonPositive(p.top - top);
                total += w * p.total;
                const float* src = partOut.data() + ((first + b) * group + g) * d;
                for (std::int64_t j = 0; j < d; ++j)
                    o[j] += w * src[j];
            }
            // No position visible: nothing to attend to, zeros rather than 0/0.
            const float inverse = total > 0.0f ? 1.0f / total : 0.0f;
            for (std::int64_t j = 0; j < d; ++j)
                o[j] *= inverse;
        }
}

} // namespace

void cachedAttention(const float* q, std::int64_t qPitch, int rows, int heads, int kvHeads, std::int64_t d,
    const float* keys, const float* values, std::int64_t stride, int seen, bool causal, float scale, float* out,
    std::int64_t outPitch, int blocks)
{
    attend(q, qPitch, rows, heads, kvHeads, d, keys, values, stride, seen, causal, scale, out, outPitch, blocks);
}

void cachedAttention(const float* q, std::int64_t qPitch, int rows, int heads, int kvHeads, std::int64_t d,
    const std::uint16_t* keys, const std::uint16_t* values, std::int64_t stride, int seen, bool causal, float scale,
    float* out, std::int64_t outPitch, int blocks)
{
    attend(q, qPitch, rows, heads, kvHeads, d, keys, values, stride, seen, causal, scale, out, outPitch, blocks);
}

} // namespace arraykit
