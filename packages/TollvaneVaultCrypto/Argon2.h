#pragma once
#include "foundation/Result.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace vaultcrypto {

// Argon2 version 0x13 (RFC 9106): argon2d, argon2i and argon2id. Pure and synchronous on the caller's
// thread; lanes are filled one after another, so parallelism changes the tag but not the speed.
struct Argon2 {
    static constexpr std::uint32_t version = 0x13;
    static constexpr std::uint32_t maxParallelism = (1u << 24) - 1;

    enum class Variant : std::uint32_t { argon2d = 0, argon2i = 1, argon2id = 2 };
    static std::optional<Variant> variantFromRaw(std::uint32_t raw);

    struct Params {
        std::uint32_t memoryKiB = 0;
        std::uint32_t iterations = 0;
        std::uint32_t parallelism = 0;
        qint64 tagLength = 0;
        bool operator==(const Params&) const = default;
    };

    struct Failure {
        enum class Case {
            memoryTooSmall, // value: the requested memoryKiB
            parallelismOutOfRange, // value: the requested parallelism
            tagTooShort, // value: the requested tag length
            saltTooShort, // value: the salt's length
            iterationsTooSmall,
            memoryUnavailable, // value: the requested memoryKiB, which could not be allocated
        };
        Case code;
        qint64 value = 0;
        bool operator==(const Failure&) const = default;

        static Failure memoryTooSmall(std::uint32_t kib) { return {Case::memoryTooSmall, kib}; }
        static Failure parallelismOutOfRange(std::uint32_t p) { return {Case::parallelismOutOfRange, p}; }
        static Failure tagTooShort(qint64 length) { return {Case::tagTooShort, length}; }
        static Failure saltTooShort(qint64 length) { return {Case::saltTooShort, length}; }
        static Failure iterationsTooSmall() { return {Case::iterationsTooSmall, 0}; }
        static Failure memoryUnavailable(std::uint32_t kib) { return {Case::memoryUnavailable, kib}; }
    };

    // The tag, exactly params.tagLength bytes. A tag length of 2^32 or more, or an input of 2^32 bytes or
    // more, is a caller error and stops the process.
    static tollvane::Result<tollvane::SecureBytes, Failure> hash(QByteArrayView password, QByteArrayView salt,
        QByteArrayView secret, QByteArrayView associatedData, Variant variant, const Params& params);
};

} // namespace vaultcrypto
