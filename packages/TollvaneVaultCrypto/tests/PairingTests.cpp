#include "packages/TollvaneVaultCrypto/PairingCrypto.h"
#include "packages/TollvaneVaultCrypto/PairingPayload.h"
#include "packages/TollvaneVaultCrypto/PairingPlan.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/RecoveryWordlist.h"
#include "testing/SodiumPairingPhone.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Hkdf.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using tollvane::SecureBytes;
using DF = PairingPayload::DecodeFailure;

namespace {

QByteArray bytesFrom(int start, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(start + i));
    return out;
}

PairingPayload::Payload samplePayload(std::optional<QString> token = std::nullopt)
{
    return {1, bytesFrom(0xF0, 16), bytesFrom(0x80, 32), std::move(token)};
}

} // namespace

TEST(PairingPayload, EncodesTheLinkAndReadsItBack)
{
    const QString link = PairingPayload::encode(samplePayload());
    EXPECT_EQ(link.size(), 92);
    EXPECT_TRUE(link.startsWith(QStringLiteral("tollvane://pair?v=1&sid=")));
    EXPECT_EQ(link.count(QLatin1Char('=')), 3) << "only the three parameters' signs, no padding";
    EXPECT_FALSE(link.contains(QStringLiteral("&t=")));
    auto back = PairingPayload::decode(link);
    ASSERT_TRUE(back.isOk());
    EXPECT_EQ(back.value(), samplePayload());
    EXPECT_EQ(back.value().sessionIDToken().size(), 22);

    EXPECT_EQ(PairingPayload::encode(samplePayload(QString())), link) << "an empty token is not written";
    const QString withToken = PairingPayload::encode(samplePayload(QStringLiteral("grant-ü")));
    auto tokenBack = PairingPayload::decode(QStringLiteral("  ") + withToken + QStringLiteral("\n"));
    ASSERT_TRUE(tokenBack.isOk());
    EXPECT_EQ(tokenBack.value().accountToken, QStringLiteral("grant-ü"));
}

TEST(PairingPayload, DecodeFailuresComeInTheirOrder)
{
    const QString sid = PairingPayload::base64URL(bytesFrom(1, 16));
    const QString k = PairingPayload::base64URL(bytesFrom(2, 32));
    const QString sid15 = PairingPayload::base64URL(bytesFrom(1, 15));
    const QString nonUtf8 = PairingPayload::base64URL(QByteArray("\xff\xfe", 2));
    struct Case {
        QString link;
        std::optional<DF> failure; // none: decodes
    };
    const QList<Case> cases {
        {QStringLiteral("TOLLVANE://PAIR?v=1&sid=%1&k=%2").arg(sid, k), std::nullopt},
        {QStringLiteral("tollvane://pair?v=01&sid=%1&k=%2").arg(sid, k), std::nullopt},
        {QStringLiteral("tollvane://pair?v=1&sid=%1&k=%2&t=").arg(sid, k), std::nullopt},
        {QStringLiteral("tollvane://pair?v=1&sid=%1&k=%2").arg(QString::fromLatin1(bytesFrom(1, 16).toBase64()),
             QString::fromLatin1(bytesFrom(2, 32).toBase64())),
            std::nullopt},
        {QStringLiteral("tollvane://capture?v=1&sid=%1&k=%2").arg(sid, k), DF::notAPairingURL()},
        {QStringLiteral("https://pair?v=1"), DF::notAPairingURL()},
        {QStringLiteral("tollvane://pair?v=1&SID=%1&k=%2").arg(sid, k), DF::missing(QStringLiteral("sid"))},
        {QStringLiteral("tollvane://pair?v=2&sid=%1&k=%2").arg(sid, k), DF::unsupported(2)},
        {QStringLiteral("tollvane://pair?v=one&sid=%1&k=%2").arg(sid, k), DF::malformed(QStringLiteral("v"))},
        {QStringLiteral("tollvane://pair?v=&sid=%1&k=%2").arg(sid, k), DF::missing(QStringLiteral("v"))},
        {QStringLiteral("tollvane://pair?v=x&sid=%1").arg(sid15), DF::malformed(QStringLiteral("v"))},
        {QStringLiteral("tollvane://pair?v=1&sid=%1&k=%2").arg(sid15, k), DF::wrongLength(QStringLiteral("sid"), 16, 15)},
        {QStringLiteral("tollvane://pair?v=1&sid=%1&k=ab*c").arg(sid), DF::malformed(QStringLiteral("k"))},
        {QStringLiteral("tollvane://pair?v=1&sid=%1").arg(sid), DF::missing(QStringLiteral("k"))},
        {QStringLiteral("tollvane://pair?v=1&sid=%1&k=%2&t=%3").arg(sid, k, nonUtf8), DF::malformed(QStringLiteral("t"))},
    };
    for (const Case& c : cases) {
        auto decoded = PairingPayload::decode(c.link);
        if (!c.failure) {
            EXPECT_TRUE(decoded.isOk()) << c.link.toStdString();
            continue;
        }
        ASSERT_FALSE(decoded.isOk()) << c.link.toStdString();
        EXPECT_EQ(decoded.error(), *c.failure) << c.link.toStdString();
    }
}

TEST(PairingCrypto, SealsWhatLibsodiumOpensAndOpensItBack)
{
    ASSERT_GE(sodium_init(), 0);
    if (!crypto_aead_aes256gcm_is_available())
        GTEST_SKIP() << "this processor has no AES instructions for libsodium's AES-GCM";
    const SecureBytes master(bytesFrom(7, 32));
    const QByteArray wrap = bytesFrom(40, 32);
    const QByteArray sid = bytesFrom(90, 16);
    auto first = PairingCrypto::seal(master, wrap, sid);
    auto second = PairingCrypto::seal(master, wrap, sid);
    ASSERT_TRUE(first.isOk());
    ASSERT_TRUE(second.isOk());
    EXPECT_EQ(first.value().size(), 60);
    EXPECT_NE(first.value().left(12), second.value().left(12)) << "each seal draws a fresh nonce";
    EXPECT_EQ(tollvane::test::sodiumOpenPairing(first.value(), wrap, sid), master.toByteArray());
    EXPECT_FALSE(tollvane::test::sodiumOpenPairing(first.value(), wrap, bytesFrom(91, 16))) << "the session id is bound in";

    auto opened = PairingCrypto::open(first.value(), wrap, sid);
    ASSERT_TRUE(opened.isOk());
    EXPECT_EQ(opened.value(), master);
}

TEST(PairingCrypto, RefusesWrongLengthsAndAlteredBytes)
{
    const SecureBytes master(bytesFrom(7, 32));
    const QByteArray wrap = bytesFrom(40, 32);
    const QByteArray sid = bytesFrom(90, 16);
    const QByteArray sealed = PairingCrypto::seal(master, wrap, sid).value();
    using F = PairingCrypto::Failure;

    EXPECT_EQ(PairingCrypto::seal(SecureBytes(bytesFrom(0, 33)), bytesFrom(0, 31), sid).error(), F::wrapKeyLength(31));
    EXPECT_EQ(PairingCrypto::seal(SecureBytes(bytesFrom(0, 33)), wrap, sid).error(), F::masterKeyLength(33));
    EXPECT_EQ(PairingCrypto::open(sealed, bytesFrom(0, 31), sid).error(), F::wrapKeyLength(31));
    EXPECT_EQ(PairingCrypto::open(sealed, wrap, bytesFrom(1, 16)).error(), F::authentication());
    QByteArray flipped = sealed;
    flipped[20] = char(flipped[20] ^ 1);
    EXPECT_EQ(PairingCrypto::open(flipped, wrap, sid).error(), F::authentication());
    EXPECT_EQ(PairingCrypto::open(sealed.left(27), wrap, sid).error(), F::authentication());

    // A sealed form that opens to a short key: sealed by the same primitive, under the same derivation.
    const SecureBytes aesKey = tollvane::Hkdf::sha256(wrap, QByteArrayView("tollvane.pair.v1"), 32);
    const auto sixteen = tollvane::AesGcm::sealCombined(aesKey, bytesFrom(0, 16), sid);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(PairingCrypto::open(*sixteen, wrap, sid).error(), F::masterKeyLength(16));
}

TEST(PairingCrypto, FingerprintIsEightHexOfTheLabelledHash)
{
    const SecureBytes master(bytesFrom(7, 32));
    EXPECT_EQ(PairingCrypto::fingerprint(master), tollvane::test::sodiumPairingFingerprint(master.toByteArray()));
    EXPECT_EQ(PairingCrypto::fingerprint(SecureBytes(bytesFrom(1, 5))).size(), 8);
}

TEST(PairingPlan, MacStatesFollowTheRules)
{
    using P = PairingPlan;
    using R = P::VaultReadiness;
    EXPECT_EQ(P::macInitialState({false, R::locked}), P::MacState::blocked(P::MacBlocker::notSignedIn));
    EXPECT_EQ(P::macInitialState({true, R::locked}), P::MacState::blocked(P::MacBlocker::vaultLocked));
    EXPECT_EQ(P::macInitialState({true, R::notSetUp}), P::MacState::blocked(P::MacBlocker::vaultNotSetUp));
    EXPECT_EQ(P::macInitialState({true, R::unlocked}), P::MacState::preparing());
    EXPECT_EQ(P::readiness(VaultLockState::plaintext()), R::notSetUp);
    EXPECT_EQ(P::readiness(VaultLockState::unlocked(SecureBytes(bytesFrom(0, 32)))), R::unlocked);

    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    EXPECT_EQ(P::secondsRemaining(expiry, expiry.addMSecs(-299'900)), 299);
    EXPECT_EQ(P::secondsRemaining(expiry, expiry.addMSecs(500)), 0);
    EXPECT_TRUE(P::hasExpired(expiry, expiry));
    const P::MacState showing = P::MacState::showing(expiry);
    EXPECT_EQ(P::macNextState(showing, expiry.addSecs(5), QStringLiteral("ABCD1234"), expiry, expiry.addSecs(9)),
        P::MacState::paired(QStringLiteral("ABCD1234")))
        << "a consumed row wins over expiry";
    EXPECT_EQ(P::macNextState(showing, std::nullopt, {}, expiry, expiry), P::MacState::expired());
    EXPECT_EQ(P::macNextState(showing, std::nullopt, {}, expiry, expiry.addSecs(-1)), showing);
    for (const P::MacState& end : {P::MacState::paired(QStringLiteral("X")), P::MacState::expired(),
             P::MacState::failed(QStringLiteral("r")), P::MacState::preparing(),
             P::MacState::blocked(P::MacBlocker::vaultLocked)})
        EXPECT_EQ(P::macNextState(end, expiry, {}, expiry, expiry.addSecs(9)), end);
}

TEST(PairingPlan, PhoneReadsTheRelayAndTheLinkFailures)
{
    using P = PairingPlan;
    using C = P::PhoneProblem::Case;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    const auto after = [&](P::RelayOutcome o) { return P::phoneStateAfterFetch(o, now, QStringLiteral("a@b.co")); };
    EXPECT_EQ(after({P::RelayOutcome::Case::unreachable, {}, {}, {}}).problem.kind, C::relayUnreachable);
    EXPECT_EQ(after({P::RelayOutcome::Case::noRow, {}, {}, {}}).problem.signedInAs, QStringLiteral("a@b.co"));
    EXPECT_EQ(after({P::RelayOutcome::Case::row, {}, now.addSecs(-1), now.addSecs(-2)}).problem.kind, C::codeAlreadyUsed);
    EXPECT_EQ(after({P::RelayOutcome::Case::row, {}, now, {}}).problem.kind, C::codeExpired);
    EXPECT_EQ(after({P::RelayOutcome::Case::row, {}, now.addSecs(1), {}}).kind, P::PhoneState::Case::unwrapping);

    EXPECT_EQ(P::phoneProblem(DF::unsupported(3)), (P::PhoneProblem {C::unsupportedVersion, 3, {}}));
    for (const DF& f : {DF::notAPairingURL(), DF::malformed(QStringLiteral("k")), DF::wrongLength(QStringLiteral("sid"), 16, 3)})
        EXPECT_EQ(P::phoneProblem(f).kind, C::notAPairingCode);
    EXPECT_EQ(P::phoneProblem(PairingCrypto::Failure::authentication()).kind, C::couldNotUnlock);
    const P::PhoneProblem camera {C::cameraUnavailable, 0, {}};
    const P::PhoneProblem expired {C::codeExpired, 0, {}};
    EXPECT_TRUE(camera.offersPhraseFallbackFirst());
    EXPECT_FALSE(camera.isRecoverableByRescanning());
    EXPECT_TRUE(expired.isRecoverableByRescanning());
    EXPECT_FALSE(expired.offersPhraseFallbackFirst());
}

TEST(PairingPlan, PhraseVerdicts)
{
    using P = PairingPlan;
    using V = P::PhraseVerdict::Case;
    const QStringList phrase = RecoveryMnemonic::encode(SecureBytes(bytesFrom(3, 16))).value();
    ASSERT_EQ(phrase.size(), 12);
    QStringList shouted;
    for (const QString& w : phrase)
        shouted << QStringLiteral("  ") + w.toUpper() + QStringLiteral(" ");
    const P::PhraseVerdict valid = P::verifyPhrase(shouted);
    EXPECT_EQ(valid.kind, V::valid);
    EXPECT_EQ(valid.seed, SecureBytes(bytesFrom(3, 16)));

    QStringList eleven = phrase;
    eleven[4] = QString();
    EXPECT_EQ(P::verifyPhrase(eleven).filled, 11);
    EXPECT_EQ(P::verifyPhrase(eleven).kind, V::incomplete);
    QStringList thirteen = phrase;
    thirteen << QString();
    EXPECT_EQ(P::verifyPhrase(thirteen).kind, V::incomplete);
    EXPECT_EQ(P::verifyPhrase(thirteen).filled, 12);
    QStringList unknown = phrase;
    unknown[3] = QStringLiteral("zzzz");
    unknown[7] = QStringLiteral("qqqq");
    EXPECT_EQ(P::verifyPhrase(unknown).indices, (QList<int> {3, 7}));
    for (int i = 0; i < RecoveryWordlist::count; ++i) {
        QStringList wrong = phrase;
        wrong.back() = RecoveryWordlist::word(i);
        if (RecoveryMnemonic::decode(wrong).isOk())
            continue;
        EXPECT_EQ(P::verifyPhrase(wrong).kind, V::checksumFailed);
        break;
    }
    EXPECT_EQ(P::wordStatus(QStringLiteral("  ")), P::WordStatus::empty);
    EXPECT_EQ(P::wordStatus(phrase[0].toUpper()), P::WordStatus::valid);
    EXPECT_EQ(P::wordStatus(QStringLiteral("zzzz")), P::WordStatus::notInWordlist);
}
