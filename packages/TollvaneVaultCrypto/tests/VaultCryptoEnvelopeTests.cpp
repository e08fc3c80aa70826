#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoLabels.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "platform/crypto/Hkdf.h"
#include "platform/crypto/Sha256.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using tollvane::SecureBytes;
using Env = VaultCryptoEnvelope;
using F = Env::Failure;

namespace {

// Built outside this code base from the byte format, with master key 00..1f, salt a0..af and nonce b0..bb.
const QByteArray kGoldenDirect = QByteArray::fromHex(
    "51554f4e00010000000000000000000000100c000000000000000035a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babb"
    "ae040eadb3a1ea7f4bbfbbfc4a7196664758465e81100636525537a2adc59ec5b3f39766145584fa6750a4d959a5acd2ed6717f494");
const QByteArray kGoldenPlaintext = "# Plan\n\nSealed once, opened forever.\n";
// The key 40..5f wrapped under "correct horse" with Argon2id at 64 KiB, 2 passes, 1 lane.
const QByteArray kGoldenWrapped = QByteArray::fromHex(
    "51554f4e00010100000000400000000201100c000000000000000030c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadb"
    "baaf0920ae22d7c9a94378a39288a1088cf2e1af03823baf97e7ca0d78a63ffed83eb848dd2347d6f2c2884744c4cd4b");

template<typename R> F envelopeFailure(const R& r)
{
    EXPECT_FALSE(r.isOk());
    if (r.isOk())
        return F::truncated();
    if constexpr (std::is_same_v<std::decay_t<decltype(r.error())>, F>) {
        return r.error();
    } else {
        EXPECT_TRUE(std::holds_alternative<F>(r.error()));
        return std::holds_alternative<F>(r.error()) ? std::get<F>(r.error()) : F::truncated();
    }
}

QByteArray withByte(QByteArray bytes, qsizetype at, char value)
{
    bytes[at] = value;
    return bytes;
}

QByteArray withU64(QByteArray bytes, qsizetype at, quint64 value)
{
    qToBigEndian<quint64>(value, bytes.data() + at);
    return bytes;
}

} // namespace

TEST(VaultCryptoLabels, AreTheBytesEverySealedFileDependsOn)
{
    // Never change these: sealed notes, recovery phrases and pairings made with them would stop opening.
    EXPECT_EQ(Env::contentInfo(), QByteArrayView("tollvane.vault.file.v1"));
    EXPECT_EQ(Env::contentInfo().size(), 22);
    // The pairing labels, pinned by their derived values.
    const SecureBytes wrapKey = test::keyOf(0x20);
    EXPECT_EQ(tollvane::Hkdf::sha256(wrapKey.view(), VaultCryptoLabels::view(VaultCryptoLabels::pairingInfo), 32)
                  .toByteArray()
                  .toHex(),
        QByteArray("b1b051ff7935d8e8de8a6d7902fad6bd28d2861412a61cb3144e5dd5595b8b5a"));
    const SecureBytes master = test::keyOf(0);
    const QByteArray digest
        = tollvane::Sha256::hash({VaultCryptoLabels::view(VaultCryptoLabels::pairingFingerprintLabel), master.view()});
    EXPECT_EQ(digest.first(4).toHex().toUpper(), QByteArray("A29AC908"));
}

TEST(VaultCryptoEnvelope, OpensTheGoldenDirectEnvelope)
{
    auto opened = Env::open(kGoldenDirect, test::keyOf(0));
    ASSERT_TRUE(opened.isOk()) << int(opened.error().code);
    EXPECT_EQ(opened.value(), kGoldenPlaintext);

    auto meta = Env::metadata(kGoldenDirect);
    ASSERT_TRUE(meta.isOk());
    EXPECT_EQ(meta.value().version, 1);
    EXPECT_EQ(meta.value().keyDerivation, Env::KeyDerivation::direct);
    EXPECT_EQ(meta.value().kdfParams, VaultKDFParams::none());
    EXPECT_EQ(meta.value().salt.toHex(), QByteArray("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
    EXPECT_EQ(meta.value().nonce.toHex(), QByteArray("b0b1b2b3b4b5b6b7b8b9babb"));
    EXPECT_TRUE(meta.value().keyID.isEmpty());
    EXPECT_EQ(meta.value().ciphertextLength, kGoldenPlaintext.size() + 16);
    EXPECT_EQ(meta.value().headerLength, 56);
}

TEST(VaultCryptoEnvelope, OpensTheGoldenPasswordWrappedEnvelope)
{
    auto opened = Env::openPasswordWrapped(kGoldenWrapped, "correct horse", test::kTestFloor);
    ASSERT_TRUE(opened.isOk());
    EXPECT_EQ(opened.value(), test::keyOf(0x40).toByteArray());
    auto secret = Env::openPasswordWrappedSecret(kGoldenWrapped, "correct horse", test::kTestFloor);
    ASSERT_TRUE(secret.isOk());
    EXPECT_EQ(secret.value(), test::keyOf(0x40));
    EXPECT_EQ(envelopeFailure(Env::openPasswordWrapped(kGoldenWrapped, "correct horsf", test::kTestFloor)),
        F::authenticationFailed());
}

TEST(VaultCryptoEnvelope, SealsAndOpensWithTheMasterKey)
{
    const SecureBytes key = test::keyOf(9);
    auto empty = Env::seal({}, key);
    ASSERT_TRUE(empty.isOk());
    EXPECT_EQ(empty.value().size(), 72);
    EXPECT_EQ(Env::metadata(empty.value()).value().ciphertextLength, 16);
    EXPECT_EQ(Env::open(empty.value(), key).value(), QByteArray());

    const QByteArray text = "Same text, sealed twice.";
    auto a = Env::seal(text, key), b = Env::seal(text, key);
    ASSERT_TRUE(a.isOk() && b.isOk());
    EXPECT_EQ(a.value().size(), text.size() + Env::directOverhead);
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(Env::open(a.value(), key).value(), text);
    EXPECT_EQ(Env::open(b.value(), key).value(), text);

    EXPECT_EQ(envelopeFailure(Env::open(a.value(), test::keyOf(10))), F::authenticationFailed());
}

TEST(VaultCryptoEnvelope, KeyIDIsCarriedAuthenticatedAndLimitedTo255Bytes)
{
    const SecureBytes key = test::keyOf(1);
    const QByteArray id(255, 'i');
    auto sealed = Env::seal("x", key, id);
    ASSERT_TRUE(sealed.isOk());
    EXPECT_EQ(Env::metadata(sealed.value()).value().keyID, id);
    EXPECT_EQ(Env::open(sealed.value(), key).value(), QByteArray("x"));
    EXPECT_EQ(envelopeFailure(Env::open(withByte(sealed.value(), 56 + 3, 'j'), key)), F::authenticationFailed());
    EXPECT_EQ(envelopeFailure(Env::seal("x", key, QByteArray(256, 'i'))), F::malformedHeader());
}

TEST(VaultCryptoEnvelope, KeyLengthIsCheckedBeforeTheEnvelope)
{
    EXPECT_EQ(envelopeFailure(Env::open("not an envelope at all", test::keyOf(0, 31))), F::invalidKeyLength(31));
    EXPECT_EQ(envelopeFailure(Env::seal("x", test::keyOf(0, 33))), F::invalidKeyLength(33));
    EXPECT_EQ(envelopeFailure(Env::seal("x", SecureBytes())), F::invalidKeyLength(0));
}

TEST(VaultCryptoEnvelope, KeyDerivationMustMatchTheOpener)
{
    EXPECT_EQ(envelopeFailure(Env::open(kGoldenWrapped, test::keyOf(0))), F::keyDerivationMismatch());
    EXPECT_EQ(
        envelopeFailure(Env::openPasswordWrapped(kGoldenDirect, "pw", test::kTestFloor)), F::keyDerivationMismatch());
}

TEST(VaultCryptoEnvelope, HeaderChecksRunInOrder)
{
    const QByteArray good = kGoldenDirect;
    const struct {
        const char* what;
        QByteArray bytes;
        F expected;
    } cases[] = {
        {"empty", {}, F::truncated()},
        {"27 bytes without the magic", QByteArray(27, 'z'), F::truncated()},
        {"28 bytes without the magic", QByteArray(28, 'z'), F::badMagic()},
        {"version 2", withByte(good, 5, 2), F::unsupportedVersion(2)},
        {"version 0x0101 read big-endian", withByte(good, 4, 1), F::unsupportedVersion(0x0101)},
        {"key derivation 2 beats the reserved byte", withByte(withByte(good, 7, 1), 6, 2),
            F::unsupportedKeyDerivation(2)},
        {"reserved byte", withByte(good, 7, 1), F::malformedHeader()},
        {"nonce length 16, even when short", withByte(good.first(30), 18, 16), F::malformedHeader()},
        {"salt length 7, even when short", withByte(good.first(30), 17, 7), F::malformedHeader()},
        {"ciphertext length 15, even when short", withU64(good.first(30), 20, 15), F::malformedHeader()},
        {"negative ciphertext length", withU64(good, 20, ~quint64(0)), F::malformedHeader()},
        {"one byte appended", good + 'x', F::truncated()},
        {"one byte removed", good.chopped(1), F::truncated()},
        {"cut inside the header", good.first(40), F::truncated()},
    };
    for (const auto& c : cases) {
        auto meta = Env::metadata(c.bytes);
        ASSERT_FALSE(meta.isOk()) << c.what;
        EXPECT_EQ(meta.error(), c.expected) << c.what;
        EXPECT_EQ(envelopeFailure(Env::open(c.bytes, test::keyOf(0))), c.expected) << c.what;
    }
}

TEST(VaultCryptoEnvelope, EveryTamperedByteOfADirectEnvelopeIsRefused)
{
    // One good envelope; each byte in turn is altered, and each region has its answer.
    const QByteArray good = kGoldenDirect;
    const SecureBytes key = test::keyOf(0);
    const qsizetype header = 56, tagStart = good.size() - 16;
    for (qsizetype at = 0; at < good.size(); ++at) {
        const QByteArray bad = withByte(good, at, char(good[at] ^ 0x01));
        F expected = F::authenticationFailed(); // kdf fields, salt, nonce, ciphertext, tag
        const char* region = "authenticated bytes";
        if (at < 4) {
            expected = F::badMagic(), region = "magic";
        } else if (at < 6) {
            expected = F::unsupportedVersion(qFromBigEndian<quint16>(bad.constData() + 4)), region = "version";
        } else if (at == 6) {
            expected = F::keyDerivationMismatch(), region = "key derivation";
        } else if (at == 7) {
            expected = F::malformedHeader(), region = "reserved";
        } else if (at == 17 || at == 19) {
            expected = F::truncated(), region = "salt or key-ID length";
        } else if (at == 18) {
            expected = F::malformedHeader(), region = "nonce length";
        } else if (at >= 20 && at < 28) {
            expected = F::truncated(), region = "ciphertext length";
        } else if (at >= header && at < tagStart) {
            region = "ciphertext";
        } else if (at >= tagStart) {
            region = "tag";
        }
        auto opened = Env::open(bad, key);
        ASSERT_FALSE(opened.isOk()) << "byte " << at << " (" << region << ")";
        EXPECT_EQ(opened.error(), expected) << "byte " << at << " (" << region << ")";
    }
    // Other alterations of the same fields.
    EXPECT_EQ(envelopeFailure(Env::open(withByte(good, 6, 2), key)), F::unsupportedKeyDerivation(2));
    EXPECT_EQ(envelopeFailure(Env::open(withByte(good, 20, char(0x80)), key)), F::malformedHeader());
    EXPECT_EQ(envelopeFailure(Env::open(withByte(good, 11, 0x01), key)), F::authenticationFailed()); // memoryKiB
}

TEST(VaultCryptoEnvelope, TamperedWrappedHeadersAreJudgedBeforeAnyArgon2Work)
{
    const QByteArray good = kGoldenWrapped;
    const VaultKDFFloor production = VaultKDFFloor::production();
    // The golden envelope itself asks for 64 KiB: below the production floor.
    EXPECT_EQ(envelopeFailure(Env::openPasswordWrapped(good, "correct horse", production)),
        F::kdfParametersBelowFloor({64, 2, 1}));

    QByteArray eightMiB = good;
    qToBigEndian<quint32>(8192, eightMiB.data() + 8);
    EXPECT_EQ(envelopeFailure(Env::openPasswordWrapped(eightMiB, "correct horse", production)),
        F::kdfParametersBelowFloor({8192, 2, 1}));

    QByteArray manyPasses = good;
    qToBigEndian<quint32>(65536, manyPasses.data() + 8);
    qToBigEndian<quint32>(128, manyPasses.data() + 12);
    EXPECT_EQ(envelopeFailure(Env::openPasswordWrapped(manyPasses, "correct horse", production)),
        F::kdfParametersAboveCeiling({65536, 128, 1}));

    // Within the floor, a changed cost is caught by authentication.
    QByteArray otherPasses = good;
    qToBigEndian<quint32>(3, otherPasses.data() + 12);
    EXPECT_EQ(envelopeFailure(Env::openPasswordWrapped(otherPasses, "correct horse", test::kTestFloor)),
        F::authenticationFailed());
    EXPECT_EQ(envelopeFailure(
                  Env::openPasswordWrapped(withByte(good, good.size() - 1, 0), "correct horse", test::kTestFloor)),
        F::authenticationFailed());
}

TEST(VaultCryptoEnvelope, PasswordWrappingRoundTripsAndRefusesCostsOutsideTheFloor)
{
    auto sealed = Env::sealPasswordWrapped("key bytes", "pw", {}, test::kTestParams, test::kTestFloor);
    ASSERT_TRUE(sealed.isOk());
    auto meta = Env::metadata(sealed.value());
    EXPECT_EQ(meta.value().keyDerivation, Env::KeyDerivation::argon2id);
    EXPECT_EQ(meta.value().kdfParams, test::kTestParams);
    EXPECT_EQ(meta.value().salt.size(), 16);
    EXPECT_EQ(Env::openPasswordWrapped(sealed.value(), "pw", test::kTestFloor).value(), QByteArray("key bytes"));

    EXPECT_EQ(envelopeFailure(Env::sealPasswordWrapped("k", "pw", {}, {8, 1, 1}, VaultKDFFloor::production())),
        F::kdfParametersBelowFloor({8, 1, 1}));
    EXPECT_EQ(envelopeFailure(Env::sealPasswordWrapped("k", "pw", {}, {65536, 65, 1}, VaultKDFFloor::production())),
        F::kdfParametersAboveCeiling({65536, 65, 1}));
    EXPECT_EQ(
        envelopeFailure(Env::sealPasswordWrapped("k", "pw", QByteArray(256, 'k'), test::kTestParams, test::kTestFloor)),
        F::malformedHeader());

    // A floor that lets Argon2 see a bad value: its failure comes through unchanged.
    const VaultKDFFloor open {0, 0, 0, 1u << 20, 10, 4};
    auto argonFailure = Env::sealPasswordWrapped("k", "pw", {}, {64, 0, 1}, open);
    ASSERT_FALSE(argonFailure.isOk());
    ASSERT_TRUE(std::holds_alternative<Argon2::Failure>(argonFailure.error()));
    EXPECT_EQ(std::get<Argon2::Failure>(argonFailure.error()), Argon2::Failure::iterationsTooSmall());
}

TEST(VaultKDFFloor, AdmitsTheDocumentedRange)
{
    const VaultKDFFloor production = VaultKDFFloor::production();
    const struct {
        VaultKDFParams params;
        VaultKDFVerdict verdict;
    } cases[] = {
        {{65536, 3, 1}, VaultKDFVerdict::ok},
        {{4194304, 64, 16}, VaultKDFVerdict::ok},
        {VaultKDFParams::current(), VaultKDFVerdict::ok},
        {{65535, 5, 1}, VaultKDFVerdict::belowFloor},
        {{65536, 2, 1}, VaultKDFVerdict::belowFloor},
        {{65536, 5, 0}, VaultKDFVerdict::belowFloor},
        {{65536, 65, 1}, VaultKDFVerdict::aboveCeiling},
        {{65536, 5, 17}, VaultKDFVerdict::aboveCeiling},
        {{4194305, 5, 1}, VaultKDFVerdict::aboveCeiling},
        {{1024, 65, 17}, VaultKDFVerdict::belowFloor},
    };
    for (const auto& c : cases)
        EXPECT_EQ(production.admits(c.params), c.verdict)
            << c.params.memoryKiB << "/" << c.params.iterations << "/" << int(c.params.parallelism);

    const VaultKDFFloor small {8, 1, 1, 1u << 30, 100, 64};
    EXPECT_EQ(small.admits({100, 3, 16}), VaultKDFVerdict::belowFloor);
    EXPECT_EQ(small.admits({128, 3, 16}), VaultKDFVerdict::ok);
}
