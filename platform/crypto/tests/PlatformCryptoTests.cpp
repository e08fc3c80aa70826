#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/SecureBytes.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/crypto/Sha256.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

QByteArray range(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

// Computed independently with another AES-GCM implementation.
struct GcmVector {
    SecureBytes key {range(0, 32)};
    QByteArray nonce = range(100, 12);
    QByteArray aad = "header bytes";
    QByteArray plaintext = "The quick brown fox jumps over the lazy dog";
    QByteArray ciphertext
        = hex("1c73bb46089c3ffd55423d9ab51204dd24ad7e2ae1199e02d4f1c33e9ed1853cfc8c60ac2d68e224999c1f");
    QByteArray tag = hex("997b31a8f7e2f6b83d7fffe5cd2ecadd");
};

} // namespace

TEST(AesGcm, DetachedSealMatchesAKnownVectorAndOpensBack)
{
    GcmVector v;
    QByteArray ct(v.plaintext.size(), '\0'), tag(16, '\0');
    ASSERT_TRUE(AesGcm::seal(v.key, v.nonce, v.aad, v.plaintext, ct.data(), tag.data()));
    EXPECT_EQ(ct, v.ciphertext);
    EXPECT_EQ(tag, v.tag);

    QByteArray pt(ct.size(), '\0');
    ASSERT_TRUE(AesGcm::open(v.key, v.nonce, v.aad, ct, tag, pt.data()));
    EXPECT_EQ(pt, v.plaintext);
}

TEST(AesGcm, SealsInPlace)
{
    GcmVector v;
    QByteArray buffer = v.plaintext, tag(16, '\0');
    ASSERT_TRUE(AesGcm::seal(v.key, v.nonce, v.aad, buffer, buffer.data(), tag.data()));
    EXPECT_EQ(buffer, v.ciphertext);
}

TEST(AesGcm, RefusesEveryAlterationAndWipesTheOutput)
{
    GcmVector v;
    struct Case {
        const char* what;
        std::function<void(GcmVector&)> alter;
    };
    const std::vector<Case> cases = {
        {"ciphertext byte", [](GcmVector& g) { g.ciphertext[5] = char(g.ciphertext[5] ^ 1); }},
        {"tag byte", [](GcmVector& g) { g.tag[15] = char(g.tag[15] ^ 0x80); }},
        {"aad byte", [](GcmVector& g) { g.aad[0] = 'H'; }},
        {"empty aad", [](GcmVector& g) { g.aad.clear(); }},
        {"nonce byte", [](GcmVector& g) { g.nonce[11] = char(g.nonce[11] ^ 1); }},
        {"key byte", [](GcmVector& g) { g.key.data()[0] ^= 1; }},
    };
    for (const auto& c : cases) {
        GcmVector g;
        c.alter(g);
        QByteArray pt(g.ciphertext.size(), 'x');
        EXPECT_FALSE(AesGcm::open(g.key, g.nonce, g.aad, g.ciphertext, g.tag, pt.data())) << c.what;
        EXPECT_EQ(pt, QByteArray(g.ciphertext.size(), '\0')) << c.what;
    }
}

TEST(AesGcm, RefusesWrongKeyNonceAndTagSizes)
{
    GcmVector v;
    QByteArray out(v.plaintext.size(), '\0'), tag(16, '\0');
    EXPECT_FALSE(AesGcm::seal(SecureBytes(range(0, 31)), v.nonce, v.aad, v.plaintext, out.data(), tag.data()));
    EXPECT_FALSE(AesGcm::seal(v.key, range(0, 16), v.aad, v.plaintext, out.data(), tag.data()));
    EXPECT_FALSE(AesGcm::open(v.key, v.nonce, v.aad, v.ciphertext, v.tag.first(15), out.data()));
}

TEST(AesGcm, CombinedFormRoundTripsWithAFreshNonceEachTime)
{
    SecureBytes key(range(7, 32));
    const QByteArray aad = "session";
    auto a = AesGcm::sealCombined(key, "secret", aad);
    auto b = AesGcm::sealCombined(key, "secret", aad);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 12 + 6 + 16);
    EXPECT_NE(a->first(12), b->first(12));

    auto opened = AesGcm::openCombined(key, *a, aad);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->toByteArray(), QByteArray("secret"));

    // The combined form is nonce, ciphertext, tag: the detached opener agrees.
    QByteArray pt(6, '\0');
    EXPECT_TRUE(AesGcm::open(key, a->first(12), aad, a->sliced(12, 6), a->last(16), pt.data()));

    EXPECT_FALSE(AesGcm::openCombined(key, *a, "other session"));
    EXPECT_FALSE(AesGcm::openCombined(key, a->first(27), aad));
    QByteArray empty = *AesGcm::sealCombined(key, {}, aad);
    EXPECT_EQ(empty.size(), 28);
    EXPECT_TRUE(AesGcm::openCombined(key, empty, aad));
}

TEST(Hkdf, MatchesTheStandardsVectorsWithAndWithoutSalt)
{
    const QByteArray ikm(22, char(0x0b));
    EXPECT_EQ(Hkdf::sha256(ikm, range(0, 13), range(0xf0, 10), 42).toByteArray(),
        hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    EXPECT_EQ(Hkdf::sha256(ikm, {}, 42).toByteArray(),
        hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"));
    // No salt is the same as a hash-length salt of zeros.
    EXPECT_EQ(Hkdf::sha256(ikm, QByteArray(32, '\0'), "info", 32), Hkdf::sha256(ikm, "info", 32));
}

TEST(Sha256, MatchesTheStandardVectorAndHashesPartsAsOneMessage)
{
    EXPECT_EQ(
        Sha256::hash("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(Sha256::hash({"a", "", "bc"}), Sha256::hash("abc"));
}

TEST(SecureRandom, FillsEveryRequestedByte)
{
    const QByteArray a = SecureRandom::bytes(64), b = SecureRandom::bytes(64);
    EXPECT_EQ(a.size(), 64);
    EXPECT_NE(a, b);
    EXPECT_NE(a, QByteArray(64, '\0'));
    const SecureBytes s = SecureRandom::secretBytes(32);
    EXPECT_EQ(s.size(), 32);
    EXPECT_NE(s, SecureBytes(qsizetype(32)));
}

TEST(SecureBytes, ComparesByContentAndCopiesDeeply)
{
    SecureBytes a(QByteArrayView("key-bytes")), b = a;
    EXPECT_EQ(a, b);
    b.data()[0] = 'K';
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toByteArray(), QByteArray("key-bytes"));
    EXPECT_NE(a, SecureBytes(QByteArrayView("key-byte")));
    a.clear();
    EXPECT_TRUE(a.isEmpty());
}
