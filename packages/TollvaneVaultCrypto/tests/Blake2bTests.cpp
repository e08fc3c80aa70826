#include "packages/TollvaneVaultCrypto/Blake2b.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sodium.h>

using namespace vaultcrypto;

namespace {

QByteArray pattern(int length, int seed)
{
    QByteArray out(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        out[i] = char((i * 7 + seed * 13) & 0xff);
    return out;
}

QByteArray randomBytes(QRandomGenerator& rng, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// libsodium's BLAKE2b, the oracle.
QByteArray sodiumHash(const QByteArray& message, int digestLength, const QByteArray& key)
{
    QByteArray out(digestLength, '\0');
    const int rc = crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), std::size_t(digestLength),
        reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
        key.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(key.constData()), std::size_t(key.size()));
    EXPECT_EQ(rc, 0);
    return out;
}

QByteArray le32(std::uint32_t v)
{
    const auto le = Blake2b::le32(v);
    return QByteArray(reinterpret_cast<const char*>(le.data()), 4);
}

} // namespace

TEST(Blake2b, MatchesTheStandardsAbcVector)
{
    EXPECT_EQ(Blake2b::hash("abc", 64).toHex(),
        QByteArray("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                   "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
}

TEST(Blake2b, DigestLengthEntersTheParameterWord)
{
    const QByteArray d32 = Blake2b::hash("abc", 32);
    EXPECT_EQ(d32.size(), 32);
    EXPECT_NE(d32, Blake2b::hash("abc", 64).first(32));
    EXPECT_EQ(d32, sodiumHash("abc", 32, {}));
}

TEST(Blake2b, BlockBoundariesWithAndWithoutKeyMatchTheOracle)
{
    for (int length : {0, 1, 127, 128, 129, 255, 256, 257}) {
        for (int keyLength : {0, 1, 32, 64}) {
            for (int digest : {1, 16, 32, 63, 64}) {
                const QByteArray message = pattern(length, 1), key = pattern(keyLength, 2);
                EXPECT_EQ(Blake2b::hash(message, digest, key), sodiumHash(message, digest, key))
                    << "message " << length << " key " << keyLength << " digest " << digest;
            }
        }
    }
}

TEST(Blake2b, RandomInputsMatchTheOracleAndIncrementalFeedingAgrees)
{
    QRandomGenerator rng(7693);
    for (int round = 0; round < 300; ++round) {
        const QByteArray message = randomBytes(rng, int(rng.bounded(1200)));
        const QByteArray key = rng.bounded(3) == 0 ? QByteArray() : randomBytes(rng, 1 + int(rng.bounded(64)));
        const int digest = 1 + int(rng.bounded(64));
        const QByteArray expected = sodiumHash(message, digest, key);
        ASSERT_EQ(Blake2b::hash(message, digest, key), expected) << "round " << round;

        Blake2b::State state(digest, key);
        for (qsizetype at = 0; at < message.size();) {
            const qsizetype piece = qMin<qsizetype>(message.size() - at, rng.bounded(300));
            state.update(QByteArrayView(message).sliced(at, piece));
            at += piece;
        }
        QByteArray incremental(digest, '\0');
        state.finalize(reinterpret_cast<unsigned char*>(incremental.data()));
        ASSERT_EQ(incremental, expected) << "round " << round;
    }
}

TEST(Blake2b, LongHashFollowsTheVariableLengthConstruction)
{
    const QByteArray input = pattern(72, 3);
    EXPECT_EQ(Blake2b::longHash(input, 64), Blake2b::hash(le32(64) + input, 64));
    EXPECT_EQ(Blake2b::longHash(input, 20), Blake2b::hash(le32(20) + input, 20));

    const QByteArray v1 = Blake2b::hash(le32(65) + input, 64);
    EXPECT_EQ(Blake2b::longHash(input, 65), v1.first(32) + Blake2b::hash(v1, 33));

    // T = 1024: thirty 32-byte pieces, then a whole 64-byte V31.
    QByteArray expected, v = Blake2b::hash(le32(1024) + input, 64);
    for (int i = 1; i <= 30; ++i) {
        expected += v.first(32);
        v = Blake2b::hash(v, 64);
    }
    expected += v;
    EXPECT_EQ(expected.size(), 1024);
    EXPECT_EQ(Blake2b::longHash(input, 1024), expected);
}

TEST(Blake2bDeathTest, LengthsOutOfRangeAreCallerErrors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(Blake2b::hash("x", 64, QByteArray(64, 'k')).size(), 64);
    EXPECT_DEATH(Blake2b::hash("x", 0), "digest length");
    EXPECT_DEATH(Blake2b::hash("x", 65), "digest length");
    EXPECT_DEATH(Blake2b::hash("x", 32, QByteArray(65, 'k')), "key");
    EXPECT_DEATH(Blake2b::longHash("x", 0), "output length");
    EXPECT_DEATH(Blake2b::longHash("x", qint64(1) << 32), "output length");
}
