#include "accounts/PairingSession.h"
#include "accounts/tests/AuthFixture.h"
#include "packages/TollvaneVaultCrypto/PairingCrypto.h"
#include "packages/TollvaneVaultCrypto/PairingPayload.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tollvane;
using test::FakeHttpResponse;
using State = PairingDriver::State;
using vaultcrypto::VaultLockState;

namespace {

class PairingDriverTest : public test::AuthFixture {
protected:
    void SetUp() override
    {
        auth = make(keychain);
        ASSERT_TRUE(signIn(*auth));
        server.enqueue("POST", "/functions/v1/create-device-grant", FakeHttpResponse::json(200, R"({"ok":true,"token_hash":"grant-1"})"));
    }
    std::unique_ptr<PairingDriver> driver(VaultLockState lock)
    {
        auto d = std::make_unique<PairingDriver>(*auth, [lock] { return lock; });
        d->setTickMs(20);
        return d;
    }
    int count(const QByteArray& method) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == method && r.path == "/rest/v1/pairing_sessions";
        return n;
    }

    std::unique_ptr<AuthService> auth;
    const SecureBytes master {QByteArray(32, '\x5a')};
};

} // namespace

TEST_F(PairingDriverTest, ShowsACodeThePhoneOpensAndEndsPairedWithOneDelete)
{
    server.enqueue("POST", "/rest/v1/pairing_sessions", FakeHttpResponse::text(201, ""));
    server.enqueue("GET", "/rest/v1/pairing_sessions", FakeHttpResponse::json(200, R"([{"consumed_at":null}])"));
    server.enqueue("GET", "/rest/v1/pairing_sessions", FakeHttpResponse::json(200, R"([{"consumed_at":"2026-12-29T00:00:01.000Z"}])"));
    server.enqueue("DELETE", "/rest/v1/pairing_sessions", FakeHttpResponse::text(204, ""));
    auto d = driver(VaultLockState::unlocked(master));
    d->run();
    EXPECT_EQ(d->state(), State::preparing());
    ASSERT_TRUE(test::waitFor([&] { return d->state().kind == State::Case::showing; }));
    ASSERT_TRUE(d->minted());
    EXPECT_TRUE(d->minted()->qrText.contains(QStringLiteral("&t=")));

    // The phone: the link and the row are all it gets.
    const auto payload = vaultcrypto::PairingPayload::decode(d->minted()->qrText).value();
    EXPECT_EQ(payload.accountToken, QStringLiteral("grant-1"));
    QJsonObject row;
    for (const auto& r : server.requests())
        if (r.method == "POST" && r.path == "/rest/v1/pairing_sessions")
            row = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(row.value(QLatin1String("session_id")).toString(), payload.sessionIDToken());
    const QByteArray sealed = QByteArray::fromHex(row.value(QLatin1String("ciphertext")).toString().mid(2).toLatin1());
    auto opened = vaultcrypto::PairingCrypto::open(sealed, payload.wrapKey, payload.sessionID);
    ASSERT_TRUE(opened.isOk());
    EXPECT_EQ(opened.value(), master);
    EXPECT_EQ(vaultcrypto::PairingCrypto::fingerprint(opened.value()), d->minted()->fingerprint);

    ASSERT_TRUE(test::waitFor([&] { return d->state().kind == State::Case::paired; }));
    EXPECT_EQ(d->state().text, d->minted()->fingerprint);
    ASSERT_TRUE(test::waitFor([&] { return count("DELETE") == 1; }));
    d.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(count("DELETE"), 1) << "closing after the pairing sends no second delete";
    EXPECT_EQ(count("GET"), 2);
}

TEST_F(PairingDriverTest, ARefusedRowFailsAndAVanishedRowExpires)
{
    server.enqueue("POST", "/rest/v1/pairing_sessions", FakeHttpResponse::json(403, R"({"message":"rls"})"));
    auto d = driver(VaultLockState::unlocked(master));
    d->run();
    ASSERT_TRUE(test::waitFor([&] { return d->state().kind == State::Case::failed; }));
    EXPECT_FALSE(d->minted());

    server.enqueue("POST", "/functions/v1/create-device-grant", FakeHttpResponse::json(500, "{}"));
    server.enqueue("POST", "/rest/v1/pairing_sessions", FakeHttpResponse::text(201, ""));
    server.enqueue("GET", "/rest/v1/pairing_sessions", FakeHttpResponse::json(200, "[]"));
    server.enqueue("DELETE", "/rest/v1/pairing_sessions", FakeHttpResponse::text(204, ""));
    d->newCode();
    EXPECT_EQ(d->attempt(), 1);
    ASSERT_TRUE(test::waitFor([&] { return d->state().kind == State::Case::expired; }));
    EXPECT_FALSE(d->minted()->qrText.contains(QStringLiteral("&t="))) << "no grant, no token, the pairing goes on";
    ASSERT_TRUE(test::waitFor([&] { return count("DELETE") == 1; }));
}

TEST_F(PairingDriverTest, ClosingWhileTheCodeShowsDeletesItsRow)
{
    server.enqueue("POST", "/rest/v1/pairing_sessions", FakeHttpResponse::text(201, ""));
    server.enqueue("DELETE", "/rest/v1/pairing_sessions", FakeHttpResponse::text(204, ""));
    auto d = driver(VaultLockState::unlocked(master));
    d->setTickMs(60'000);
    d->run();
    ASSERT_TRUE(test::waitFor([&] { return d->state().kind == State::Case::showing; }));
    EXPECT_GE(d->secondsRemaining(), 298);
    d.reset();
    ASSERT_TRUE(test::waitFor([&] { return count("DELETE") == 1; }));
}

TEST_F(PairingDriverTest, StartsBlockedWithoutTouchingTheBackend)
{
    const int before = server.requestCount();
    for (const auto& [lock, blocker] : {std::pair {VaultLockState::locked(), vaultcrypto::PairingPlan::MacBlocker::vaultLocked},
             std::pair {VaultLockState::plaintext(), vaultcrypto::PairingPlan::MacBlocker::vaultNotSetUp}}) {
        auto d = driver(lock);
        d->run();
        EXPECT_EQ(d->state(), State::blocked(blocker));
    }
    bool out = false;
    auth->signOut([&] { out = true; });
    server.enqueue("POST", "/auth/v1/logout", FakeHttpResponse::text(204, ""));
    ASSERT_TRUE(test::waitFor([&] { return out; }));
    auto d = driver(VaultLockState::locked());
    d->run();
    EXPECT_EQ(d->state(), State::blocked(vaultcrypto::PairingPlan::MacBlocker::notSignedIn));
    EXPECT_EQ(server.requestCount(), before + 1) << "only the sign-out";
}
