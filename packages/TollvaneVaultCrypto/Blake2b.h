#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>

namespace vaultcrypto {

// BLAKE2b (RFC 7693), keyed or not, with a 1- to 64-byte digest, and the variable-length hash H' of
// RFC 9106 built on it. Pure; any thread. Lengths out of range are caller errors and stop the process.
struct Blake2b {
    static constexpr int maxDigestLength = 64;
    static constexpr int maxKeyLength = 64;
    static constexpr int blockLength = 128;

    static QByteArray hash(QByteArrayView message, int digestLength, QByteArrayView key = {});
    // H': T bytes, T from 1 to 4,294,967,295.
    static QByteArray longHash(QByteArrayView input, qint64 outputLength);
    // H' into a caller's buffer of `outputLength` bytes, so derived key material needs no extra copy.
    static void longHash(QByteArrayView input, std::uint32_t outputLength, unsigned char* out);

    // The four-byte little-endian form of a 32-bit value.
    static std::array<unsigned char, 4> le32(std::uint32_t value);

    // Incremental form of `hash`, fed in pieces; the key block is taken in as the first block. The state is
    // wiped when it goes away, since it holds what was hashed (passwords, for Argon2).
    class State {
    public:
        explicit State(int digestLength, QByteArrayView key = {});
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void update(QByteArrayView data);
        void update(const unsigned char* data, std::size_t size);
        // Writes digestLength bytes.
        void finalize(unsigned char* out);

    private:
        std::uint64_t m_h[8];
        unsigned char m_block[blockLength];
        std::size_t m_filled = 0; // bytes waiting in m_block
        std::uint64_t m_counter = 0;
        int m_digestLength;
    };

    // Compresses the 128-byte block at `block + at` into the chaining state.
    static void compress(
        std::uint64_t h[8], const unsigned char* block, std::size_t at, std::uint64_t counter, bool last);
};

} // namespace vaultcrypto
