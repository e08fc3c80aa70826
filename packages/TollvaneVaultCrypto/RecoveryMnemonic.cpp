#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/RecoveryWordlist.h"
#include "platform/crypto/Sha256.h"

#include <QHash>
#include <vector>

using tollvane::SecureBytes;

namespace vaultcrypto {

namespace {

// Bit i of a byte string, most significant bit of each byte first.
bool bitAt(const unsigned char* bytes, int i)
{
    return (bytes[i / 8] >> (7 - i % 8)) & 1;
}

} // namespace

std::optional<int> RecoveryWordlist::index(const QString& word)
{
    static const QHash<QString, int> byWord = [] {
        QHash<QString, int> map;
        map.reserve(count);
        for (int i = 0; i < count; ++i)
            map.insert(QString::fromLatin1(words[std::size_t(i)]), i);
        return map;
    }();
    const auto it = byWord.constFind(word);
    if (it == byWord.constEnd())
        return std::nullopt;
    return *it;
}

tollvane::Result<QStringList, RecoveryMnemonic::Failure> RecoveryMnemonic::encode(const SecureBytes& payload)
{
    using R = tollvane::Result<QStringList, Failure>;
    if (!supportsPayloadLength(payload.size()))
        return R::failure(Failure::unsupportedPayloadLength(payload.size()));
    const int payloadBits = int(payload.size()) * 8;
    const int checksumBits = payloadBits / 32;
    const QByteArray digest = tollvane::Sha256::hash(payload.view());
    const auto* check = reinterpret_cast<const unsigned char*>(digest.constData());
    QStringList out;
    for (int word = 0; word < (payloadBits + checksumBits) / 11; ++word) {
        int index = 0;
        for (int b = word * 11; b < word * 11 + 11; ++b)
            index = (index << 1) | (b < payloadBits ? bitAt(payload.data(), b) : bitAt(check, b - payloadBits));
        out << RecoveryWordlist::word(index);
    }
    return R::ok(out);
}

tollvane::Result<SecureBytes, RecoveryMnemonic::Failure> RecoveryMnemonic::decode(const QStringList& words)
{
    using R = tollvane::Result<SecureBytes, Failure>;
    if (words.size() != 12 && words.size() != 24)
        return R::failure(Failure::wrongWordCount(words.size()));
    // The indices' bits, in a buffer that wipes itself: they are the payload.
    std::vector<unsigned char, tollvane::WipingAllocator<unsigned char>> bits;
    bits.reserve(std::size_t(words.size()) * 11);
    for (const QString& word : words) {
        const auto index = RecoveryWordlist::index(word);
        if (!index)
            return R::failure(Failure::unknownWord(word));
        for (int b = 10; b >= 0; --b)
            bits.push_back((*index >> b) & 1);
    }
    const int payloadBytes = words.size() == 12 ? 16 : 32;
    SecureBytes payload(payloadBytes);
    for (int i = 0; i < payloadBytes * 8; ++i)
        payload.data()[i / 8] |= bits[std::size_t(i)] << (7 - i % 8);
    const QByteArray digest = tollvane::Sha256::hash(payload.view());
    const auto* check = reinterpret_cast<const unsigned char*>(digest.constData());
    for (int i = 0; i < payloadBytes * 8 / 32; ++i)
        if (bits[std::size_t(payloadBytes * 8 + i)] != bitAt(check, i))
            return R::failure(Failure::checksumMismatch());
    return R::ok(std::move(payload));
}

QStringList RecoveryMnemonic::words(const QString& phrase)
{
    // Each word is copied out whole, so no buffer of a growing word is left behind; the lowered copy is wiped.
    QString lower = phrase.toLower();
    QStringList out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        const bool space = i == lower.size() || lower.at(i).isSpace();
        if (!space && start < 0) {
            start = i;
        } else if (space && start >= 0) {
            out << lower.mid(start, i - start);
            start = -1;
        }
    }
    tollvane::secureWipe(lower);
    return out;
}

} // namespace vaultcrypto
