#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultRecoveryUnlock.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockAttempt.h"
#include "packages/TollvaneVaultCrypto/VaultUnlockFlow.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using namespace vaultcrypto::test;
using tollvane::SecureBytes;
using UC = VaultUnlockAttempt::Outcome::Case;
using RC = VaultRecoveryUnlock::Outcome::Case;

namespace {

QByteArray wrapped(const SecureBytes& key, const char* password, VaultKDFParams params = kTestParams)
{
    return VaultMasterKey::wrap(key, QByteArrayView(password), {}, params, kTestFloor).value();
}

// The key file's header with other Argon2 costs written in (bytes 8 to 16 are memory and passes).
QByteArray withCosts(QByteArray blob, quint32 memoryKiB, quint32 iterations)
{
    qToBigEndian(memoryKiB, blob.data() + 8);
    qToBigEndian(iterations, blob.data() + 12);
    return blob;
}

struct Vault {
    SecureBytes seed = SecureBytes(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"));
    SecureBytes key = VaultMasterKey::derive(seed).value();
    QString phrase = RecoveryMnemonic::encode(seed).value().join(QLatin1Char(' '));
    QByteArray note(const char* text) const { return VaultCryptoEnvelope::seal(QByteArrayView(text), key).value(); }
};

} // namespace

TEST(VaultUnlockAttempt, OutcomesOfPasswordsAndKeyFiles)
{
    // A floor of three passes at least, so a header asking for two is below it.
    const VaultKDFFloor floor {8, 3, 1, 1u << 20, 10, 4};
    const SecureBytes key = keyOf(7);
    const QByteArray good = wrapped(key, "right horse", {64, 3, 1});
    QByteArray lastByteChanged = good;
    lastByteChanged[lastByteChanged.size() - 1] = char(lastByteChanged.back() ^ 1);
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    const QByteArray shortKey = VaultCryptoEnvelope::sealPasswordWrapped(
        QByteArrayView("sixteen byte key"), QByteArrayView("right horse"), {}, {64, 3, 1}, floor)
                                    .value();
    const struct {
        const char* name;
        QByteArray blob;
        const char* password;
        UC outcome;
    } cases[] = {
        {"right password", good, "right horse", UC::unlocked},
        {"wrong password", good, "wrong horse", UC::wrongPassword},
        {"last byte changed", lastByteChanged, "right horse", UC::wrongPassword},
        {"empty file", QByteArray(), "right horse", UC::malformedKeyFile},
        {"20 bytes", good.left(20), "right horse", UC::malformedKeyFile},
        {"bad magic", badMagic, "right horse", UC::malformedKeyFile},
        {"2 passes, below the floor", withCosts(good, 64, 2), "right horse", UC::malformedKeyFile},
        {"sealed directly", VaultCryptoEnvelope::seal(key.view(), key).value(), "right horse", UC::malformedKeyFile},
        {"a 16-byte key inside", shortKey, "right horse", UC::malformedKeyFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = VaultUnlockAttempt::password(c.blob, QByteArrayView(c.password), floor);
        EXPECT_EQ(outcome.kind, c.outcome);
        if (c.outcome == UC::unlocked) {
            EXPECT_EQ(outcome.key, key);
        }
    }
    EXPECT_EQ(VaultUnlockAttempt::resolve(std::nullopt, QByteArrayView("right horse"), floor).kind, UC::malformedKeyFile);
}

TEST(VaultUnlockAttempt, AKeyFileAskingForGigabytesIsRefusedBeforeAnyDerivation)
{
    // Production's range admits 4 GiB and 64 passes; unlocking opens under its own ceiling.
    const VaultKDFParams greedy {4194304, 64, 1};
    ASSERT_EQ(VaultKDFFloor::production().admits(greedy), VaultKDFVerdict::ok);
    EXPECT_EQ(VaultKDFFloor::opening().admits(greedy), VaultKDFVerdict::aboveCeiling);
    EXPECT_EQ(VaultKDFFloor::opening().admits(VaultKDFParams::current()), VaultKDFVerdict::ok);
    EXPECT_EQ(VaultKDFFloor::opening().admits({262144, 16, 4}), VaultKDFVerdict::ok);
    EXPECT_EQ(VaultKDFFloor::opening().admits({262145, 5, 1}), VaultKDFVerdict::aboveCeiling);
    EXPECT_EQ(VaultKDFFloor::opening().admits({65536, 17, 1}), VaultKDFVerdict::aboveCeiling);

    const QByteArray planted = withCosts(wrapped(keyOf(1), "pw"), 4194304, 64);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(VaultUnlockAttempt::password(planted, QByteArrayView("pw"), VaultKDFFloor::opening()).kind,
        UC::malformedKeyFile);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(VaultRecoveryUnlock, OutcomesOfTypedPhrases)
{
    const Vault vault;
    const QByteArray sample = vault.note("hello");
    const QString other = RecoveryMnemonic::encode(SecureBytes(QByteArray(16, '\x11'))).value().join(QLatin1Char(' '));
    QStringList thirdUnknown = vault.phrase.split(QLatin1Char(' '));
    thirdUnknown[2] = QStringLiteral("GRABBY");
    thirdUnknown[7] = QStringLiteral("nonsense");
    const QString caps = QStringLiteral("  ") + vault.phrase.toUpper().replace(QLatin1Char(' '), QStringLiteral("  \n\t"))
        + QStringLiteral("\n");
    const struct {
        const char* name;
        QString phrase;
        RC outcome;
        QString word;
    } cases[] = {
        {"as written", vault.phrase, RC::recovered, {}},
        {"capitals, extra spaces and line breaks", caps, RC::recovered, {}},
        {"another vault's phrase", other, RC::wrongPhrase, {}},
        {"third word unknown", thirdUnknown.join(QLatin1Char(' ')), RC::unknownWord, QStringLiteral("grabby")},
        {"13 words", vault.phrase + QStringLiteral(" zoo"), RC::wrongPhrase, {}},
        {"11 words with an unknown one", thirdUnknown.mid(0, 11).join(QLatin1Char(' ')), RC::wrongPhrase, {}},
        {"24 words of the key itself", RecoveryMnemonic::encode(vault.key).value().join(QLatin1Char(' ')),
            RC::recovered, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = VaultRecoveryUnlock::recover(c.phrase, sample);
        EXPECT_EQ(outcome.kind, c.outcome);
        EXPECT_EQ(outcome.word, c.word);
        if (c.outcome == RC::recovered) {
            EXPECT_EQ(outcome.key, vault.key);
        }
    }
    EXPECT_EQ(VaultRecoveryUnlock::recover(vault.phrase, QByteArray("damaged")).kind, RC::wrongPhrase);
}

TEST(VaultRecoveryUnlock, TheRightPhraseOpensAVaultWhoseFirstSealedNotesAreForeignOrDamaged)
{
    const Vault vault;
    const QString root = tollvane::test::makeTempDir(QStringLiteral("phrase"));
    // A vault walks depth first: "a" comes before "b" in any order the file system picks only within a folder, so
    // the foreign and damaged notes are put in every folder the walk can meet first.
    writeFile(root + QStringLiteral("/a/foreign.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("x"), keyOf(90)).value());
    writeFile(root + QStringLiteral("/a/damaged.mdlock"), QByteArray("QUON-not-really"));
    writeFile(root + QStringLiteral("/a/huge.mdlock"), QByteArray(VaultRecoveryUnlock::maxSampleBytes + 1, 'h'));
    writeFile(root + QStringLiteral("/b/real.mdlock"), vault.note("mine"));

    const auto outcome = VaultRecoveryUnlock::recoverInVault(vault.phrase, root);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RC::recovered);
    EXPECT_EQ(outcome->key, vault.key);
    // The oversized file is never read as a sample.
    for (const QByteArray& s : VaultRecoveryUnlock::sampleSealedNotes(root, VaultFileSystem::standard()))
        EXPECT_LE(s.size(), VaultRecoveryUnlock::maxSampleBytes);
    EXPECT_EQ(VaultRecoveryUnlock::recoverInVault(
                  RecoveryMnemonic::encode(SecureBytes(QByteArray(16, 'z'))).value().join(QLatin1Char(' ')), root)
                  ->kind,
        RC::wrongPhrase);
}

TEST(VaultRecoveryUnlock, SamplesAreBoundedAndHiddenFoldersHoldNothingToVerify)
{
    const Vault vault;
    const QString root = tollvane::test::makeTempDir(QStringLiteral("phrase"));
    EXPECT_FALSE(VaultRecoveryUnlock::recoverInVault(vault.phrase, root)); // no sealed note at all
    writeFile(root + QStringLiteral("/.hidden/real.mdlock"), vault.note("mine"));
    writeFile(root + QStringLiteral("/plain.md"), "text");
    EXPECT_FALSE(VaultRecoveryUnlock::recoverInVault(vault.phrase, root));
    for (int i = 0; i < VaultRecoveryUnlock::maxSamples + 5; ++i)
        writeFile(root + QStringLiteral("/n%1.mdlock").arg(i), vault.note("n"));
    EXPECT_EQ(VaultRecoveryUnlock::sampleSealedNotes(root, VaultFileSystem::standard()).size(),
        VaultRecoveryUnlock::maxSamples);
}

TEST(VaultUnlockFlow, OffersTouchIdOnlyWithAllThreeFlagsAndAlwaysThePasswordAndPhrase)
{
    using E = VaultUnlockFlow::Environment;
    using S = VaultUnlockFlow::Surface;
    EXPECT_EQ(VaultUnlockFlow::surface(E {true, true, true}), (S {true, true, true}));
    EXPECT_EQ(VaultUnlockFlow::surface(E {true, false, true}), (S {false, true, true}));
    EXPECT_EQ(VaultUnlockFlow::surface(E {}), (S {false, true, true}));
}

TEST(VaultKeychainOutcome, ClassifiesStatusCodesAndTheFallbackAfterEach)
{
    using C = VaultKeychainOutcome::Case;
    using F = VaultUnlockFlow::BiometricFallback;
    const struct {
        std::int32_t status;
        VaultKeychainOutcome outcome;
        F fallback;
    } cases[] = {
        {0, {C::success, 0}, {true, true, false}},
        {-25300, {C::itemMissing, 0}, {true, false, false}},
        {-25293, {C::authenticationFailed, -25293}, {true, true, false}},
        {-25308, {C::authenticationFailed, -25308}, {true, false, true}},
        {-128, {C::authenticationFailed, -128}, {true, true, false}},
        {-34018, {C::unavailable, -34018}, {true, false, false}},
        {-25291, {C::unavailable, -25291}, {true, false, false}},
        {-4, {C::unavailable, -4}, {true, false, false}},
        {-1, {C::failure, -1}, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(VaultKeychainOutcome::classify(c.status), c.outcome);
        EXPECT_EQ(VaultUnlockFlow::afterBiometricFailure(c.outcome), c.fallback);
    }
}
