#include "search/BodyTermIndex.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <thread>

namespace tollvane {

namespace {

void appendGap(std::string& out, quint64 gap)
{
    while (gap >= 0x80) {
        out.push_back(char(uchar(gap) | 0x80));
        gap >>= 7;
    }
    out.push_back(char(gap));
}

void appendPositions(std::string& out, const std::vector<qint32>& positions)
{
    qint64 last = -1;
    for (const qint32 p : positions) {
        appendGap(out, quint64(p - last));
        last = p;
    }
}

// One gap, seven bits a byte, low bits first; `b` moves past it.
quint64 readGap(const uchar*& b)
{
    quint64 gap = 0;
    for (int shift = 0;; shift += 7) {
        const uchar c = *b++;
        gap |= quint64(c & 0x7F) << shift;
        if (!(c & 0x80))
            return gap;
    }
}

void decode(QByteArrayView gaps, std::vector<qint32>& out)
{
    out.clear();
    const auto* b = reinterpret_cast<const uchar*>(gaps.data());
    const auto* end = b + gaps.size();
    qint64 at = -1;
    while (b < end) {
        const quint64 gap = readGap(b);
        at += qint64(gap);
        out.push_back(qint32(at));
    }
}

// `gaps`' positions where `moved` takes them (-1: gone), which keeps their order, with `added` (in order, none of
// them a moved position) among them, as gaps into `out`. Where a gap stays the same its bytes are copied as they
// are: a change of a few notes rewrites a few gaps of each list.
void splice(QByteArrayView gaps, const std::vector<qint32>& moved, const std::vector<qint32>& added, std::string& out)
{
    out.clear();
    const char* run = gaps.data(); // bytes read, not written yet, that stay as they are
    const auto* b = reinterpret_cast<const uchar*>(gaps.data());
    const auto* end = b + gaps.size();
    const auto flush = [&](const uchar* upTo) {
        out.append(run, size_t(reinterpret_cast<const char*>(upTo) - run));
        run = reinterpret_cast<const char*>(upTo);
    };
    qint64 at = -1, lastOut = -1; // the last position read, the last one written
    size_t next = 0;
    while (b < end) {
        const uchar* start = b;
        const quint64 gap = readGap(b);
        at += qint64(gap);
        const qint64 to = moved[size_t(at)];
        if (to < 0) {
            flush(start);
            run = reinterpret_cast<const char*>(b);
            continue;
        }
        for (; next < added.size() && added[next] < to; ++next) {
            flush(start);
            appendGap(out, quint64(added[next] - lastOut));
            lastOut = added[next];
        }
        if (to - lastOut != qint64(gap)) {
            flush(start);
            appendGap(out, quint64(to - lastOut));
            run = reinterpret_cast<const char*>(b);
        }
        lastOut = to;
    }
    flush(end);
    for (; next < added.size(); ++next) {
        appendGap(out, quint64(added[next] - lastOut));
        lastOut = added[next];
    }
}

// Runs `part(0 .. parts-1)`, the first on the caller's thread.
void inParts(int parts, const std::function<void(int)>& part)
{
    std::vector<std::jthread> helpers;
    for (int i = 1; i < parts; ++i)
        helpers.emplace_back(part, i);
    part(0);
}

} // namespace

bool BodyTermIndex::hasSeparator(QByteArrayView folded)
{
    return std::any_of(folded.begin(), folded.end(), separates);
}

void BodyTermIndex::Gatherer::grow()
{
    const size_t width = std::max<size_t>(1024, m_slots.size() * 2);
    m_slots.assign(width, -1);
    for (size_t id = 0; id < m_tokens.size(); ++id) {
        for (size_t k = m_tokens[id].hash & (width - 1);; k = (k + 1) & (width - 1)) {
            if (m_slots[k] < 0) {
                m_slots[k] = qint32(id);
                break;
            }
        }
    }
}

void BodyTermIndex::Gatherer::add(qint32 position, QByteArrayView foldedBody)
{
    const char* d = foldedBody.data();
    const qsizetype n = foldedBody.size();
    for (qsizetype i = 0; i < n;) {
        if (separates(d[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && !separates(d[j]))
            ++j;
        const QByteArrayView word(d + i, j - i);
        i = j;
        const quint32 hash = quint32(qHash(word));
        Recent& recent = m_recent[hash & (recentSlots - 1)];
        if (recent.position == position && recent.hash == hash) {
            const Token& t = m_tokens[size_t(recent.id)];
            if (t.keyLength == quint32(word.size())
                && std::memcmp(m_keys.data() + t.keyAt, word.data(), size_t(word.size())) == 0)
                continue; // this note's already
        }
        if (2 * (m_tokens.size() + 1) > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        size_t k = hash & mask;
        for (;; k = (k + 1) & mask) {
            const qint32 id = m_slots[k];
            if (id < 0)
                break;
            const Token& t = m_tokens[size_t(id)];
            if (t.hash == hash && t.keyLength == quint32(word.size())
                && std::memcmp(m_keys.data() + t.keyAt, word.data(), size_t(word.size())) == 0)
                break;
        }
        if (m_slots[k] < 0) {
            m_slots[k] = qint32(m_tokens.size());
            m_tokens.push_back(Token {quint32(m_keys.size()), quint32(word.size()), hash});
            m_keys.append(word.data(), size_t(word.size()));
        }
        recent = Recent {hash, m_slots[k], position};
        Token& t = m_tokens[size_t(m_slots[k])];
        if (t.last != position) {
            appendGap(t, quint64(qint64(position) - t.last));
            t.last = position;
        }
    }
}

void BodyTermIndex::Gatherer::appendGap(Token& t, quint64 gap)
{
    char bytes[10];
    int count = 0;
    for (; gap >= 0x80; gap >>= 7)
        bytes[count++] = char(uchar(gap) | 0x80);
    bytes[count++] = char(gap);
    for (int i = 0; i < count; ++i) {
        const char c = bytes[i];
        const quint32 used = t.gapBytes % sizeof(Block::bytes);
        if (t.tail < 0 || (used == 0 && t.gapBytes > 0)) {
            const qint32 block = qint32(m_blocks.size());
            m_blocks.emplace_back();
            (t.tail < 0 ? t.head : m_blocks[size_t(t.tail)].next) = block;
            t.tail = block;
        }
        m_blocks[size_t(t.tail)].bytes[used] = c;
        ++t.gapBytes;
    }
}

BodyTermIndex BodyTermIndex::Gatherer::take()
{
    std::vector<quint32> order(m_tokens.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    const auto key = [this](quint32 id) {
        const Token& t = m_tokens[id];
        return std::string_view(m_keys.data() + t.keyAt, t.keyLength);
    };
    std::sort(order.begin(), order.end(), [&](quint32 x, quint32 y) { return key(x) < key(y); });
    BodyTermIndex out;
    size_t gapBytes = 0;
    for (const Token& t : m_tokens)
        gapBytes += t.gapBytes;
    out.m_tokens.reserve(m_keys.size() + m_tokens.size());
    out.m_postings.reserve(gapBytes);
    std::string gaps;
    for (const quint32 id : order) {
        const Token& t = m_tokens[id];
        gaps.clear();
        for (qint32 b = t.head; b >= 0; b = m_blocks[size_t(b)].next)
            gaps.append(m_blocks[size_t(b)].bytes, std::min<size_t>(sizeof(Block::bytes), t.gapBytes - gaps.size()));
        const std::string_view k = key(id);
        out.append(QByteArrayView(k.data(), qsizetype(k.size())), QByteArrayView(gaps));
    }
    *this = Gatherer();
    return out;
}

void BodyTermIndex::append(QByteArrayView token, QByteArrayView gaps)
{
    if (m_tokenAt.empty()) {
        m_tokenAt.push_back(0);
        m_postingAt.push_back(0);
    }
    m_tokens.append(token.data(), size_t(token.size()));
    m_tokens.push_back('\n');
    m_tokenAt.push_back(quint32(m_tokens.size()));
    m_postings.append(gaps.data(), size_t(gaps.size()));
    m_postingAt.push_back(m_postings.size());
}

void BodyTermIndex::appendIndex(const BodyTermIndex& part)
{
    if (part.tokenCount() == 0)
        return;
    if (m_tokenAt.empty()) {
        m_tokenAt.push_back(0);
        m_postingAt.push_back(0);
    }
    const quint32 tokenBase = quint32(m_tokens.size());
    const quint64 postingBase = m_postings.size();
    m_tokens += part.m_tokens;
    m_postings += part.m_postings;
    for (size_t i = 1; i < part.m_tokenAt.size(); ++i) {
        m_tokenAt.push_back(tokenBase + part.m_tokenAt[i]);
        m_postingAt.push_back(postingBase + part.m_postingAt[i]);
    }
}

void BodyTermIndex::appendRange(const BodyTermIndex& from, qsizetype first, qsizetype last)
{
    if (first >= last)
        return;
    if (m_tokenAt.empty()) {
        m_tokenAt.push_back(0);
        m_postingAt.push_back(0);
    }
    const qint64 tokenShift = qint64(m_tokens.size()) - qint64(from.m_tokenAt[size_t(first)]);
    const qint64 postingShift = qint64(m_postings.size()) - qint64(from.m_postingAt[size_t(first)]);
    m_tokens.append(from.m_tokens.data() + from.m_tokenAt[size_t(first)],
        from.m_tokenAt[size_t(last)] - from.m_tokenAt[size_t(first)]);
    m_postings.append(from.m_postings.data() + from.m_postingAt[size_t(first)],
        from.m_postingAt[size_t(last)] - from.m_postingAt[size_t(first)]);
    for (qsizetype i = first + 1; i <= last; ++i) {
        m_tokenAt.push_back(quint32(qint64(from.m_tokenAt[size_t(i)]) + tokenShift));
        m_postingAt.push_back(quint64(qint64(from.m_postingAt[size_t(i)]) + postingShift));
    }
}

BodyTermIndex BodyTermIndex::merged(const BodyTermIndex& a, const std::vector<qint32>* moved, const BodyTermIndex& b,
    int threads, const std::vector<QByteArray>* movedOnlyIn)
{
    const qsizetype na = a.tokenCount(), nb = b.tokenCount();
    // Each part takes a stretch of `a`'s tokens and the stretch of `b`'s between the same bounds.
    const int parts = int(std::clamp<qsizetype>(na / 65536, 1, std::max(threads, 1)));
    std::vector<qsizetype> aFrom(size_t(parts) + 1), bFrom(size_t(parts) + 1);
    // The parts take even shares of `a`'s gaps: the lists of the common words, all of them letters, are most of them.
    const quint64 total = na > 0 ? a.m_postingAt.back() : 0;
    for (int p = 0; p <= parts; ++p) {
        // An empty `a` (a vault's first notes) has no bounds at all, not even the end one.
        if (p == parts || na == 0)
            aFrom[size_t(p)] = p == parts ? na : 0;
        else
            aFrom[size_t(p)] = qsizetype(
                std::lower_bound(a.m_postingAt.begin(), a.m_postingAt.end() - 1, total * quint64(p) / quint64(parts))
                - a.m_postingAt.begin());
        if (p > 0)
            aFrom[size_t(p)] = std::max(aFrom[size_t(p)], aFrom[size_t(p) - 1]);
        if (p == 0 || p == parts) {
            bFrom[size_t(p)] = p == 0 ? 0 : nb;
            continue;
        }
        qsizetype lo = 0, hi = nb;
        const QByteArrayView bound = a.token(aFrom[size_t(p)]);
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            if (b.token(mid) < bound)
                lo = mid + 1;
            else
                hi = mid;
        }
        bFrom[size_t(p)] = lo;
    }
    // A map that keeps the notes' order rewrites only the gaps it changes.
    bool keepsOrder = moved != nullptr;
    if (moved) {
        qint32 last = -1;
        for (const qint32 to : *moved) {
            if (to < 0)
                continue;
            keepsOrder = keepsOrder && to > last;
            last = to;
        }
    }
    std::vector<BodyTermIndex> out(static_cast<size_t>(parts));
    inParts(parts, [&](int p) {
        BodyTermIndex& o = out[size_t(p)];
        std::vector<qint32> x, y, both;
        std::string gaps;
        // `a`'s positions of token i where they move to, in order, in `x`.
        const auto movedPositions = [&](qsizetype i) {
            decode(a.gaps(i), x);
            if (!moved)
                return;
            qsizetype kept = 0;
            bool ordered = true;
            for (const qint32 at : x) {
                const qint32 to = (*moved)[size_t(at)];
                if (to < 0)
                    continue;
                ordered = ordered && (kept == 0 || x[size_t(kept - 1)] < to);
                x[size_t(kept++)] = to;
            }
            x.resize(size_t(kept));
            if (!ordered)
                std::sort(x.begin(), x.end());
        };
        qsizetype i = aFrom[size_t(p)], j = bFrom[size_t(p)];
        const qsizetype iEnd = aFrom[size_t(p) + 1], jEnd = bFrom[size_t(p) + 1];
        // Whether token i of `a` keeps its positions as they are.
        const auto kept = [&](qsizetype i) {
            return !moved
                || (movedOnlyIn
                    && !std::binary_search(movedOnlyIn->begin(), movedOnlyIn->end(), a.token(i),
                        [](QByteArrayView x, QByteArrayView y) { return x.compare(y) < 0; }));
        };
        while (i < iEnd || j < jEnd) {
            const int order = i == iEnd ? 1 : j == jEnd ? -1 : a.token(i).compare(b.token(j));
            if (order < 0 && kept(i)) {
                // A run of such tokens up to the next of `b` is copied in one go.
                qsizetype run = i + 1;
                while (run < iEnd && kept(run) && (j == jEnd || a.token(run).compare(b.token(j)) < 0))
                    ++run;
                o.appendRange(a, i, run);
                i = run;
            } else if (order < 0 && keepsOrder) {
                splice(a.gaps(i), *moved, {}, gaps);
                if (!gaps.empty())
                    o.append(a.token(i), QByteArrayView(gaps));
                ++i;
            } else if (order < 0) {
                movedPositions(i);
                if (!x.empty()) {
                    gaps.clear();
                    appendPositions(gaps, x);
                    o.append(a.token(i), QByteArrayView(gaps));
                }
                ++i;
            } else if (order > 0) {
                o.append(b.token(j), b.gaps(j));
                ++j;
            } else if (keepsOrder) {
                decode(b.gaps(j), y);
                splice(a.gaps(i), *moved, y, gaps);
                o.append(b.token(j), QByteArrayView(gaps));
                ++i;
                ++j;
            } else {
                movedPositions(i);
                decode(b.gaps(j), y);
                both.resize(x.size() + y.size());
                std::merge(x.begin(), x.end(), y.begin(), y.end(), both.begin());
                gaps.clear();
                appendPositions(gaps, both);
                o.append(b.token(j), QByteArrayView(gaps));
                ++i;
                ++j;
            }
        }
    });
    if (parts == 1)
        return std::move(out.front());
    BodyTermIndex whole;
    size_t tokens = 0, postings = 0, count = 1;
    for (const BodyTermIndex& o : out) {
        tokens += o.m_tokens.size();
        postings += o.m_postings.size();
        count += size_t(o.tokenCount());
    }
    whole.m_tokens.reserve(tokens);
    whole.m_postings.reserve(postings);
    whole.m_tokenAt.reserve(count);
    whole.m_postingAt.reserve(count);
    for (BodyTermIndex& o : out) {
        whole.appendIndex(o);
        o = BodyTermIndex();
    }
    return whole;
}

std::vector<quint64> BodyTermIndex::holding(
    QByteArrayView folded, qsizetype positions, int threads, const std::function<bool()>& cancelled) const
{
    return std::move(holdingFields(folded, positions, 1, threads, cancelled).front());
}

std::vector<std::vector<quint64>> BodyTermIndex::holdingFields(
    QByteArrayView folded, qsizetype notes, int fields, int threads, const std::function<bool()>& cancelled) const
{
    const size_t words = size_t(notes + 63) / 64;
    const qsizetype n = tokenCount();
    const qint64 positions = qint64(notes) * fields;
    const int parts = int(std::clamp<qsizetype>(qsizetype(m_tokens.size()) / (1 << 20), 1, std::max(threads, 1)));
    std::vector<std::vector<std::vector<quint64>>> bits(static_cast<size_t>(parts));
    inParts(parts, [&](int p) {
        std::vector<std::vector<quint64>>& out = bits[size_t(p)];
        out.assign(size_t(fields), std::vector<quint64>(words, 0));
        if (n == 0 || folded.isEmpty())
            return;
        const qsizetype first = n * p / parts, last = n * (p + 1) / parts;
        const char* base = m_tokens.data();
        const char* from = base + m_tokenAt[size_t(first)];
        const char* end = base + m_tokenAt[size_t(last)];
        std::vector<qint32> at;
        // A short term lies in most tokens: a query typed over stops between them.
        for (qsizetype found = 0; from < end; ++found) {
            if (cancelled && (found & 255) == 255 && cancelled())
                break;
            const void* hit = memmem(from, size_t(end - from), folded.data(), size_t(folded.size()));
            if (!hit)
                break;
            const quint32 offset = quint32(static_cast<const char*>(hit) - base);
            // The token the hit lies in: the last one starting at or before it.
            const qsizetype id
                = qsizetype(std::upper_bound(m_tokenAt.begin() + first, m_tokenAt.begin() + last + 1, offset)
                      - m_tokenAt.begin())
                - 1;
            decode(gaps(id), at);
            for (const qint32 q : at) {
                if (q >= positions)
                    continue;
                const qint64 note = fields == 1 ? q : q / fields;
                out[size_t(fields == 1 ? 0 : q % fields)][size_t(note) / 64] |= quint64(1) << (note % 64);
            }
            from = base + m_tokenAt[size_t(id) + 1];
        }
    });
    for (int p = 1; p < parts; ++p)
        for (int f = 0; f < fields; ++f)
            for (size_t w = 0; w < words; ++w)
                bits[0][size_t(f)][w] |= bits[size_t(p)][size_t(f)][w];
    return std::move(bits[0]);
}

qint64 BodyTermIndex::postingCount() const
{
    qint64 count = 0;
    for (const char c : m_postings)
        count += (uchar(c) & 0x80) ? 0 : 1;
    return count;
}

qint64 BodyTermIndex::bytes() const
{
    return qint64(m_tokens.capacity() + m_postings.capacity() + m_tokenAt.capacity() * sizeof(quint32)
        + m_postingAt.capacity() * sizeof(quint64));
}

void BodyTermIndex::forEach(const std::function<void(QByteArrayView, const std::vector<qint32>&)>& each) const
{
    std::vector<qint32> at;
    for (qsizetype i = 0; i < tokenCount(); ++i) {
        decode(gaps(i), at);
        each(token(i), at);
    }
}

} // namespace tollvane
