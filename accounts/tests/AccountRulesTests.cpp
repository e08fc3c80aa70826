#include "accounts/AccountDeletionPlan.h"
#include "accounts/AuthCallback.h"
#include "accounts/AuthService.h"
#include "accounts/PairingSession.h"
#include "packages/TollvaneVaultCrypto/PairingPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using Stage = AccountDeletionPlan::Stage;
using Outcome = AccountDeletionPlan::DeletionOutcome;

TEST(AuthCallback, RecognisesOnlyTheProductsCallbackHost)
{
    const QList<std::pair<const char*, bool>> cases {
        {"tollvane://auth-callback?code=abc", true},
        {"TOLLVANE://Auth-Callback#access_token=x", true},
        {"marrowbeck://auth-callback", true},
        {"tollvane://pair?v=1", false},
        {"https://web.example/auth/callback?code=abc", false},
        {"tollvane://capture?text=hi", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(AuthCallback::isAuthCallback(QUrl(QString::fromLatin1(url))), expected) << url;

    using K = AuthCallback::Contents::Kind;
    EXPECT_EQ(AuthCallback::read(QUrl(QStringLiteral("tollvane://auth-callback?code=c%2B1"))).code, QStringLiteral("c+1"));
    EXPECT_EQ(AuthCallback::read(QUrl(QStringLiteral("tollvane://auth-callback#access_token=a&refresh_token=r"))).kind,
        K::tokens);
    EXPECT_EQ(AuthCallback::read(QUrl(QStringLiteral("tollvane://auth-callback?code=c&access_token=a"))).kind, K::tokens);
    EXPECT_EQ(AuthCallback::read(QUrl(QStringLiteral("tollvane://auth-callback?error=access_denied"))).kind, K::error);
    EXPECT_EQ(AuthCallback::read(QUrl(QStringLiteral("tollvane://auth-callback"))).kind, K::nothing);
    EXPECT_EQ(AuthCallback::redirectURL(QStringLiteral("web.example"))->toString(),
        QStringLiteral("https://web.example/auth/callback"));
    EXPECT_FALSE(AuthCallback::redirectURL(QString()));
}

TEST(AuthValidation, EmailRule)
{
    const QList<std::pair<const char*, bool>> cases {
        {" Ana@Example.ORG\n", true},
        {"a@b.c", true},
        {"", false},
        {"ana.example.org", false},
        {"a@b@c.d", false},
        {"@b.co", false},
        {"a@", false},
        {"a@bco", false},
        {"a@.bco", false},
        {"a@bco.", false},
    };
    for (const auto& [email, expected] : cases)
        EXPECT_EQ(AuthValidation::isValidEmail(QString::fromLatin1(email)), expected) << email;
    EXPECT_EQ(AuthService::sendFailureMessage(QStringLiteral("HTTP 429 (Rate LIMIT exceeded)"), QStringLiteral("f")),
        QStringLiteral("Too many sign-in emails were just sent. Wait a few minutes and tap “Resend link.”"));
    EXPECT_EQ(AuthService::sendFailureMessage(QStringLiteral("HTTP 500"), QStringLiteral("f")), QStringLiteral("f"));
    EXPECT_EQ(AuthFailureClassifier::classify(AccountsBackendError::transport(QStringLiteral("x"))),
        AuthFailureClassifier::Reason::network);
    EXPECT_EQ(AuthFailureClassifier::classify(AccountsBackendError::httpStatus(500, {})), AuthFailureClassifier::Reason::other);
}

TEST(AccountDeletionPlan, ConfirmArmsAfterThreeSeconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    EXPECT_FALSE(AccountDeletionPlan::confirm(Stage::explaining(t), t.addMSecs(2999)));
    EXPECT_EQ(AccountDeletionPlan::confirm(Stage::explaining(t), t.addMSecs(3000)), Stage::deleting());
    EXPECT_FALSE(AccountDeletionPlan::confirm(Stage::explaining(t), t.addSecs(-1)));
    for (const Stage& s : {Stage {}, Stage::deleting(), Stage::succeeded(2), Stage {Stage::Case::failed, {}, 0}})
        EXPECT_FALSE(AccountDeletionPlan::confirm(s, t.addSecs(10)));
    EXPECT_NE(Stage::explaining(t), Stage::explaining(t.addSecs(1)));
    EXPECT_NE(Stage::succeeded(2), Stage::succeeded(3));
}

TEST(AccountDeletionPlan, DecodesTheAnswer)
{
    const QList<std::tuple<int, std::optional<QByteArray>, Outcome>> cases {
        {200, QByteArray(R"({"deleted":true})"), {true, 0}},
        {200, QByteArray(R"({"deleted":true,"diagnosticsRemoved":4})"), {true, 4}},
        {200, QByteArray(R"({"deleted":true,"diagnosticsRemoved":"4"})"), {true, 0}},
        {200, QByteArray(R"({"deleted":true,"diagnosticsRemoved":1.5})"), {true, 0}},
        {200, QByteArray(R"({"deleted":false,"diagnosticsRemoved":4})"), Outcome::failure()},
        {200, QByteArray(R"({"deleted":"true"})"), Outcome::failure()},
        {500, QByteArray(R"({"deleted":true})"), Outcome::failure()},
        {204, QByteArray(R"({"deleted":true})"), Outcome::failure()},
        {200, std::nullopt, Outcome::failure()},
        {200, QByteArray("[true]"), Outcome::failure()},
        {200, QByteArray("deleted"), Outcome::failure()},
    };
    for (const auto& [status, body, expected] : cases)
        EXPECT_EQ(AccountDeletionPlan::decode(status, body), expected) << status << " " << body.value_or("none").data();
}

TEST(DeviceGrantFetch, ReadsOnlyAnOkToken)
{
    EXPECT_EQ(DeviceGrantFetch::tokenHash(QByteArray(R"({"ok":true,"token_hash":"g1"})")), QStringLiteral("g1"));
    for (const char* body : {R"({"ok":false,"token_hash":"g1"})", R"({"ok":"true","token_hash":"g1"})",
             R"({"ok":true,"token_hash":""})", R"({"ok":true})", "[]", "{"})
        EXPECT_FALSE(DeviceGrantFetch::tokenHash(QByteArray(body))) << body;
    EXPECT_FALSE(DeviceGrantFetch::tokenHash(std::nullopt));
    EXPECT_EQ(AuthService::diagnosticPath(QUuid::fromString(QStringLiteral("0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11")),
                  QUuid::fromString(QStringLiteral("AAAAAAAA-8A61-4D56-9D5F-3F6A7F0E2A11"))),
        QStringLiteral("0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11/aaaaaaaa-8a61-4d56-9d5f-3f6a7f0e2a11.json"));
}

TEST(PairingSessionMint, MintsTheLinkTheRowAndRefusesAFailedRandomSource)
{
    const SecureBytes master(QByteArray(32, '\x11'));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    auto minted = PairingSessionMint::mint(master, std::nullopt, now);
    ASSERT_TRUE(minted.isOk());
    const auto& m = minted.value();
    EXPECT_EQ(m.qrText.size(), 92);
    EXPECT_EQ(m.sessionIDToken.size(), 22);
    EXPECT_EQ(m.ciphertext.size(), 60);
    EXPECT_EQ(m.expiresAt, now.addSecs(300));
    EXPECT_EQ(m.fingerprint.size(), 8);
    auto decoded = vaultcrypto::PairingPayload::decode(m.qrText);
    ASSERT_TRUE(decoded.isOk());
    EXPECT_EQ(decoded.value().wrapKey, m.wrapKey.toByteArray());
    EXPECT_EQ(PairingSessionMint::mint(master, QString(), now).value().qrText.size(), 92);
    EXPECT_TRUE(PairingSessionMint::mint(master, QStringLiteral("grant"), now).value().qrText.contains(QStringLiteral("&t=")));
    EXPECT_NE(PairingSessionMint::mint(master, std::nullopt, now).value().sessionID, m.sessionID);

    const auto failing = [](char*, qsizetype) { return false; };
    EXPECT_EQ(PairingSessionMint::mint(master, std::nullopt, now, failing).error(), PairingSessionMint::Failure::randomSource);
    EXPECT_EQ(PairingSessionMint::mint(SecureBytes(QByteArray(16, 'x')), std::nullopt, now).error(),
        PairingSessionMint::Failure::sealing);

    EXPECT_EQ(PairingRelaySource::byteaLiteral(QByteArray("\x00\xab\xff", 3)), QStringLiteral("\\x00abff"));
    const QJsonObject row = QJsonDocument::fromJson(
        PairingRelaySource::insertRow(m, QUuid::fromString(QStringLiteral("0b6e0d3c-8a61-4d56-9d5f-3f6a7f0e2a11"))))
                                .object();
    EXPECT_EQ(row.value(QLatin1String("session_id")).toString(), m.sessionIDToken);
    EXPECT_EQ(row.value(QLatin1String("user_id")).toString(), QStringLiteral("0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11"));
    EXPECT_EQ(row.value(QLatin1String("ciphertext")).toString().size(), 122);
    EXPECT_EQ(row.value(QLatin1String("expires_at")).toString(), QStringLiteral("2023-11-14T22:18:20.123Z"));
}

TEST(PairingRelaySource, ReadsPollAnswers)
{
    using C = PairingRelaySource::PollOutcome::Case;
    EXPECT_EQ(PairingRelaySource::readPoll("[]").kind, C::noRow);
    EXPECT_EQ(PairingRelaySource::readPoll(R"([{"consumed_at":null}])"), (PairingRelaySource::PollOutcome {C::row, std::nullopt}));
    EXPECT_EQ(PairingRelaySource::readPoll(R"([{}])").kind, C::row);
    EXPECT_TRUE(PairingRelaySource::readPoll(R"([{"consumed_at":"2026-01-02T03:04:05.678Z"}])").consumedAt);
    EXPECT_TRUE(PairingRelaySource::readPoll(R"([{"consumed_at":"2026-01-02 03:04:05.678123+00"}])").consumedAt);
    EXPECT_EQ(PairingRelaySource::readPoll(R"([{"consumed_at":7}])").kind, C::unavailable);
    EXPECT_EQ(PairingRelaySource::readPoll(R"({"message":"no"})").kind, C::unavailable);
}
