#include "packages/TollvaneVaultCrypto/Blake2b.h"

#include "platform/crypto/SecureBytes.h"

#include <QtEndian>
#include <QtGlobal>
#include <cstring>

namespace vaultcrypto {

namespace {

// The SHA-512 initial value, as the standard takes it.
constexpr std::uint64_t kIV[8] = {
    0x6a09e667f3bcc908ULL,
    0xbb67ae8584caa73bULL,
    0x3c6ef372fe94f82bULL,
    0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL,
    0x9b05688c2b3e6c1fULL,
    0x1f83d9abfb41bd6bULL,
    0x5be0cd19137e2179ULL,
};

// The message schedule; a constant table, so it is shared by every thread without setup.
constexpr unsigned char kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

inline std::uint64_t rotr(std::uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

inline void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 63);
}

} // namespace

void Blake2b::compress(std::uint64_t h[8], const unsigned char* block, std::size_t at, std::uint64_t counter, bool last)
{
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = qFromLittleEndian<std::uint64_t>(block + at + 8 * i);
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
        v[i + 8] = kIV[i];
    }
    v[12] ^= counter;
    if (last)
        v[14] = ~v[14];
    for (int r = 0; r < 12; ++r) {
        const unsigned char* s = kSigma[r % 10];
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        h[i] ^= v[i] ^ v[i + 8];
    tollvane::secureWipe(m, sizeof m);
    tollvane::secureWipe(v, sizeof v);
}

Blake2b::State::State(int digestLength, QByteArrayView key)
    : m_digestLength(digestLength)
{
    if (digestLength < 1 || digestLength > maxDigestLength)
        qFatal("Blake2b: digest length %d is outside 1 to 64", digestLength);
    if (key.size() > maxKeyLength)
        qFatal("Blake2b: a key of %lld bytes is longer than 64", static_cast<long long>(key.size()));
    std::memcpy(m_h, kIV, sizeof m_h);
    m_h[0] ^= 0x01010000ULL ^ (std::uint64_t(key.size()) << 8) ^ std::uint64_t(digestLength);
    std::memset(m_block, 0, sizeof m_block);
    if (!key.isEmpty()) {
        std::memcpy(m_block, key.data(), std::size_t(key.size()));
        m_filled = blockLength; // the zero-padded key is a whole block
    }
}

Blake2b::State::~State()
{
    tollvane::secureWipe(m_h, sizeof m_h);
    tollvane::secureWipe(m_block, sizeof m_block);
}

void Blake2b::State::update(QByteArrayView data)
{
    update(reinterpret_cast<const unsigned char*>(data.data()), std::size_t(data.size()));
}

void Blake2b::State::update(const unsigned char* data, std::size_t size)
{
    // A full block is compressed only once more input follows: the last block must carry the final flag.
    while (size > 0) {
        if (m_filled == blockLength) {
            m_counter += blockLength;
            compress(m_h, m_block, 0, m_counter, false);
            m_filled = 0;
        }
        if (m_filled == 0) {
            while (size > blockLength) {
                m_counter += blockLength;
                compress(m_h, data, 0, m_counter, false);
                data += blockLength;
                size -= blockLength;
            }
        }
        const std::size_t take = qMin<std::size_t>(size, blockLength - m_filled);
        std::memcpy(m_block + m_filled, data, take);
        m_filled += take;
        data += take;
        size -= take;
    }
}

void Blake2b::State::finalize(unsigned char* out)
{
    m_counter += m_filled;
    std::memset(m_block + m_filled, 0, blockLength - m_filled);
    compress(m_h, m_block, 0, m_counter, true);
    unsigned char full[64];
    for (int i = 0; i < 8; ++i)
        qToLittleEndian<std::uint64_t>(m_h[i], full + 8 * i);
    std::memcpy(out, full, std::size_t(m_digestLength));
    tollvane::secureWipe(full, sizeof full);
}

QByteArray Blake2b::hash(QByteArrayView message, int digestLength, QByteArrayView key)
{
    State state(digestLength, key);
    state.update(message);
    QByteArray out(digestLength, Qt::Uninitialized);
    state.finalize(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

std::array<unsigned char, 4> Blake2b::le32(std::uint32_t value)
{
    std::array<unsigned char, 4> out;
    qToLittleEndian<std::uint32_t>(value, out.data());
    return out;
}

QByteArray Blake2b::longHash(QByteArrayView input, qint64 outputLength)
{
    if (outputLength < 1 || outputLength > qint64(UINT32_MAX))
        qFatal("Blake2b: H' output length %lld is outside 1 to 4294967295", static_cast<long long>(outputLength));
    QByteArray out(outputLength, Qt::Uninitialized);
    longHash(input, std::uint32_t(outputLength), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

void Blake2b::longHash(QByteArrayView input, std::uint32_t outputLength, unsigned char* out)
{
    if (outputLength < 1)
        qFatal("Blake2b: H' output length 0");
    const auto prefix = le32(outputLength);
    if (outputLength <= 64) {
        State state {int(outputLength)};
        state.update(prefix.data(), prefix.size());
        state.update(input);
        state.finalize(out);
        return;
    }
    const std::uint32_t r = (outputLength + 31) / 32 - 2;
    unsigned char v[64];
    {
        State state(64);
        state.update(prefix.data(), prefix.size());
        state.update(input);
        state.finalize(v);
    }
    std::memcpy(out, v, 32);
    for (std::uint32_t i = 1; i < r; ++i) {
        State state(64);
        state.update(v, 64);
        state.finalize(v);
        std::memcpy(out + 32 * std::size_t(i), v, 32);
    }
    const std::uint32_t lastLength = outputLength - 32 * r;
    State state {int(lastLength)};
    state.update(v, 64);
    state.finalize(out + 32 * std::size_t(r));
    tollvane::secureWipe(v, sizeof v);
}

} // namespace vaultcrypto
