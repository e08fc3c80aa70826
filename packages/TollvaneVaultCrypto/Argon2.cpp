#include "packages/TollvaneVaultCrypto/Argon2.h"

#include "packages/TollvaneVaultCrypto/Blake2b.h"

#include <QtEndian>
#include <QtGlobal>
#include <cstdlib>
#include <cstring>
#include <memory>

using tollvane::SecureBytes;

namespace vaultcrypto {

namespace {

constexpr std::size_t kWords = 128; // 64-bit words in a 1024-byte block
constexpr std::size_t kBlockBytes = 1024;

struct Block {
    std::uint64_t v[kWords];
};

inline std::uint64_t rotr(std::uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

// The multiplication-hardened addition of the permutation.
inline std::uint64_t blaMka(std::uint64_t a, std::uint64_t b)
{
    return a + b + 2 * (a & 0xffffffffULL) * (b & 0xffffffffULL);
}

inline void gb(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d)
{
    a = blaMka(a, b);
    d = rotr(d ^ a, 32);
    c = blaMka(c, d);
    b = rotr(b ^ c, 24);
    a = blaMka(a, b);
    d = rotr(d ^ a, 16);
    c = blaMka(c, d);
    b = rotr(b ^ c, 63);
}

// One BLAKE2b round without message words over 16 words given by reference.
inline void permute(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3, std::uint64_t& v4,
    std::uint64_t& v5, std::uint64_t& v6, std::uint64_t& v7, std::uint64_t& v8, std::uint64_t& v9, std::uint64_t& v10,
    std::uint64_t& v11, std::uint64_t& v12, std::uint64_t& v13, std::uint64_t& v14, std::uint64_t& v15)
{
    gb(v0, v4, v8, v12);
    gb(v1, v5, v9, v13);
    gb(v2, v6, v10, v14);
    gb(v3, v7, v11, v15);
    gb(v0, v5, v10, v15);
    gb(v1, v6, v11, v12);
    gb(v2, v7, v8, v13);
    gb(v3, v4, v9, v14);
}

// G(X, Y) into `out`; with `xorInto` the result is XORed into out's old content (passes after the first).
void compressBlocks(const Block& x, const Block& y, Block& out, bool xorInto)
{
    Block r, z;
    for (std::size_t i = 0; i < kWords; ++i)
        r.v[i] = x.v[i] ^ y.v[i];
    if (xorInto) {
        for (std::size_t i = 0; i < kWords; ++i)
            z.v[i] = r.v[i] ^ out.v[i];
    } else {
        z = r;
    }
    std::uint64_t* w = r.v;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t* q = w + 16 * k;
        permute(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14], q[15]);
    }
    for (int k = 0; k < 8; ++k) {
        std::uint64_t* q = w + 2 * k;
        permute(q[0], q[1], q[16], q[17], q[32], q[33], q[48], q[49], q[64], q[65], q[80], q[81], q[96], q[97], q[112],
            q[113]);
    }
    for (std::size_t i = 0; i < kWords; ++i)
        out.v[i] = r.v[i] ^ z.v[i];
}

void blockFromBytes(Block& b, const unsigned char* bytes)
{
    for (std::size_t i = 0; i < kWords; ++i)
        b.v[i] = qFromLittleEndian<std::uint64_t>(bytes + 8 * i);
}

void blockToBytes(const Block& b, unsigned char* bytes)
{
    for (std::size_t i = 0; i < kWords; ++i)
        qToLittleEndian<std::uint64_t>(b.v[i], bytes + 8 * i);
}

void feedLe32(Blake2b::State& state, std::uint32_t value)
{
    const auto le = Blake2b::le32(value);
    state.update(le.data(), le.size());
}

void feedField(Blake2b::State& state, QByteArrayView field)
{
    feedLe32(state, std::uint32_t(field.size()));
    state.update(field);
}

// The block array: zero-filled, wiped before it is freed since it holds material derived from the password.
struct Memory {
    Block* blocks = nullptr;
    std::size_t count = 0;
    explicit Memory(std::size_t n)
        : blocks(static_cast<Block*>(std::calloc(n, sizeof(Block))))
        , count(n)
    {
    }
    ~Memory()
    {
        if (blocks) {
            tollvane::secureWipe(blocks, count * sizeof(Block));
            std::free(blocks);
        }
    }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
};

struct Instance {
    Block* memory;
    std::uint32_t passes;
    std::uint32_t lanes;
    std::uint32_t laneLength; // q
    std::uint32_t segmentLength; // SL
    std::uint32_t blockCount; // m'
    Argon2::Variant variant;
};

void fillSegment(const Instance& in, std::uint32_t pass, std::uint32_t slice, std::uint32_t lane)
{
    const bool independent
        = in.variant == Argon2::Variant::argon2i || (in.variant == Argon2::Variant::argon2id && pass == 0 && slice < 2);
    Block zero {}, input {}, address {};
    if (independent) {
        input.v[0] = pass;
        input.v[1] = lane;
        input.v[2] = slice;
        input.v[3] = in.blockCount;
        input.v[4] = in.passes;
        input.v[5] = std::uint32_t(in.variant);
    }
    auto nextAddresses = [&] {
        ++input.v[6];
        Block once;
        compressBlocks(zero, input, once, false);
        compressBlocks(zero, once, address, false);
    };

    std::uint32_t start = 0;
    if (pass == 0 && slice == 0) {
        start = 2;
        if (independent)
            nextAddresses();
    }
    const std::uint64_t laneStart = std::uint64_t(lane) * in.laneLength;
    for (std::uint32_t i = start; i < in.segmentLength; ++i) {
        const std::uint32_t inLane = slice * in.segmentLength + i;
        const std::uint64_t current = laneStart + inLane;
        const std::uint64_t previous = inLane == 0 ? laneStart + in.laneLength - 1 : current - 1;

        std::uint64_t j;
        if (independent) {
            if (i % kWords == 0)
                nextAddresses();
            j = address.v[i % kWords];
        } else {
            j = in.memory[previous].v[0];
        }
        const std::uint32_t j1 = std::uint32_t(j);
        const std::uint32_t j2 = std::uint32_t(j >> 32);

        std::uint32_t refLane = j2 % in.lanes;
        if (pass == 0 && slice == 0)
            refLane = lane;
        const bool sameLane = refLane == lane;

        std::uint64_t area;
        if (pass == 0) {
            if (slice == 0)
                area = i - 1;
            else if (sameLane)
                area = std::uint64_t(slice) * in.segmentLength + i - 1;
            else
                area = std::uint64_t(slice) * in.segmentLength - (i == 0 ? 1 : 0);
        } else {
            if (sameLane)
                area = in.laneLength - in.segmentLength + i - 1;
            else
                area = in.laneLength - in.segmentLength - (i == 0 ? 1 : 0);
        }
        const std::uint64_t x = (std::uint64_t(j1) * j1) >> 32;
        const std::uint64_t y = (area * x) >> 32;
        const std::uint64_t relative = area - 1 - y;
        const std::uint64_t startPosition = (pass == 0 || slice == 3) ? 0 : std::uint64_t(slice + 1) * in.segmentLength;
        const std::uint64_t reference
            = std::uint64_t(refLane) * in.laneLength + (startPosition + relative) % in.laneLength;

        compressBlocks(in.memory[previous], in.memory[reference], in.memory[current], pass > 0);
    }
    tollvane::secureWipe(&address, sizeof address);
}

} // namespace

std::optional<Argon2::Variant> Argon2::variantFromRaw(std::uint32_t raw)
{
    if (raw > 2)
        return std::nullopt;
    return Variant(raw);
}

tollvane::Result<SecureBytes, Argon2::Failure> Argon2::hash(QByteArrayView password, QByteArrayView salt,
    QByteArrayView secret, QByteArrayView associatedData, Variant variant, const Params& params)
{
    using R = tollvane::Result<SecureBytes, Failure>;
    const std::uint32_t p = params.parallelism;
    if (p < 1 || p > maxParallelism)
        return R::failure(Failure::parallelismOutOfRange(p));
    if (params.iterations == 0)
        return R::failure(Failure::iterationsTooSmall());
    if (params.tagLength < 4)
        return R::failure(Failure::tagTooShort(params.tagLength));
    if (salt.size() < 8)
        return R::failure(Failure::saltTooShort(salt.size()));
    if (params.memoryKiB < 8 * p)
        return R::failure(Failure::memoryTooSmall(params.memoryKiB));

    if (params.tagLength > qint64(UINT32_MAX))
        qFatal("Argon2: tag length %lld is 2^32 or more", static_cast<long long>(params.tagLength));
    for (QByteArrayView field : {password, salt, secret, associatedData}) {
        if (field.size() > qsizetype(UINT32_MAX))
            qFatal("Argon2: an input of 2^32 bytes or more");
    }

    const std::uint32_t blockCount = 4 * p * (params.memoryKiB / (4 * p));
    const std::uint32_t laneLength = blockCount / p;
    Memory memory(blockCount);
    if (!memory.blocks)
        return R::failure(Failure::memoryUnavailable(params.memoryKiB));

    const auto tagLength = std::uint32_t(params.tagLength);
    unsigned char h0[72]; // H0, then the two le32 words of the first blocks' input
    {
        Blake2b::State state(64);
        feedLe32(state, p);
        feedLe32(state, tagLength);
        feedLe32(state, params.memoryKiB);
        feedLe32(state, params.iterations);
        feedLe32(state, version);
        feedLe32(state, std::uint32_t(variant));
        feedField(state, password);
        feedField(state, salt);
        feedField(state, secret);
        feedField(state, associatedData);
        state.finalize(h0);
    }
    unsigned char bytes[kBlockBytes];
    for (std::uint32_t lane = 0; lane < p; ++lane) {
        for (std::uint32_t b = 0; b < 2; ++b) {
            qToLittleEndian<std::uint32_t>(b, h0 + 64);
            qToLittleEndian<std::uint32_t>(lane, h0 + 68);
            Blake2b::longHash(QByteArrayView(reinterpret_cast<const char*>(h0), 72), kBlockBytes, bytes);
            blockFromBytes(memory.blocks[std::size_t(lane) * laneLength + b], bytes);
        }
    }
    tollvane::secureWipe(h0, sizeof h0);

    const Instance instance {memory.blocks, params.iterations, p, laneLength, laneLength / 4, blockCount, variant};
    for (std::uint32_t pass = 0; pass < params.iterations; ++pass)
        for (std::uint32_t slice = 0; slice < 4; ++slice)
            for (std::uint32_t lane = 0; lane < p; ++lane)
                fillSegment(instance, pass, slice, lane);

    Block final = memory.blocks[laneLength - 1];
    for (std::uint32_t lane = 1; lane < p; ++lane) {
        const Block& last = memory.blocks[std::size_t(lane) * laneLength + laneLength - 1];
        for (std::size_t i = 0; i < kWords; ++i)
            final.v[i] ^= last.v[i];
    }
    blockToBytes(final, bytes);
    SecureBytes tag {qsizetype(tagLength)};
    Blake2b::longHash(QByteArrayView(reinterpret_cast<const char*>(bytes), kBlockBytes), tagLength, tag.data());
    tollvane::secureWipe(bytes, sizeof bytes);
    tollvane::secureWipe(&final, sizeof final);
    return R::ok(std::move(tag));
}

} // namespace vaultcrypto
