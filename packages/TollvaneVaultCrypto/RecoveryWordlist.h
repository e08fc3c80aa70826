#pragma once
#include <QString>
#include <array>
#include <optional>

namespace vaultcrypto {

// The BIP-39 English word list: the recovery phrase's alphabet, one word per 11 bits. Immutable; any thread.
struct RecoveryWordlist {
    static constexpr int count = 2048;
    static const std::array<const char*, count> words;

    // Exact match (callers lower-case first); the word-to-index map is built once, on first use.
    static std::optional<int> index(const QString& word);
    static QString word(int index) { return QString::fromLatin1(words[std::size_t(index)]); }
};

} // namespace vaultcrypto
