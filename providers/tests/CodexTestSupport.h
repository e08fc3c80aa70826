#pragma once
#include "platform/http/QtHttpClient.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "providers/CodexAuth.h"
#include "providers/tests/ProviderTestSupport.h"
#include "testing/FakeHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>

namespace tollvane::test {

inline QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A token of the service's shape with `claims` as its payload; the signature is not read.
inline QString jwt(const QJsonObject& claims)
{
    return "eyJhbGciOiJSUzI1NiJ9." + base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2ln";
}

// An access token that expires `seconds` from now.
inline QString accessToken(double seconds, const QString& tag = "a")
{
    return jwt({{"exp", double(QDateTime::currentSecsSinceEpoch()) + seconds}, {"tag", tag}});
}

inline QString idToken(const QString& account)
{
    return jwt({{CodexJWT::authClaimKey, QJsonObject {{"chatgpt_account_id", account}}}});
}

// The memory keychain whose next `failingReads` reads fail, as a locked keyring's do.
class FlakyKeychain final : public Keychain {
public:
    Result<void, KeychainError> saveData(
        const QByteArray& data, const QString& service, const QString& account) override
    {
        if (failSaves)
            return Result<void, KeychainError>::failure({KeychainError::Code::locked, "keyring locked"});
        return inner.saveData(data, service, account);
    }
    Result<std::optional<QByteArray>, KeychainError> loadData(const QString& service, const QString& account) override
    {
        ++reads;
        if (failingReads > 0) {
            --failingReads;
            return Result<std::optional<QByteArray>, KeychainError>::failure(
                {KeychainError::Code::locked, "keyring locked"});
        }
        return inner.loadData(service, account);
    }
    Result<bool, KeychainError> deleteItem(const QString& service, const QString& account) override
    {
        ++deletes;
        return inner.deleteItem(service, account);
    }
    QString backendName() const override { return "flaky"; }

    MemoryKeychain inner;
    std::atomic<int> failingReads = 0;
    std::atomic<int> reads = 0;
    std::atomic<int> deletes = 0;
    bool failSaves = false;
};

// A credential store against the loopback server, with its own keychain, defaults and files.
class CodexFixture : public ::testing::Test {
protected:
    CodexFixture()
    {
        defaults->set("codexIssuerURL", server.baseUrl());
        defaults->set("codexResponsesURL", server.url("/backend-api/codex/responses").toString());
    }

    CodexAuthJson credential(const QString& access, const QString& refresh = "rt-1", const QString& account = "acct-1")
    {
        return {QStringLiteral("chatgpt"), CodexTokens {idToken(account), access, refresh, std::nullopt},
            QStringLiteral("2026-01-01T00:00:00Z")};
    }
    void storeItem(const QByteArray& data)
    {
        keychain.inner.saveData(data, CodexAuthClient::keychainService, CodexAuthClient::keychainAccount);
    }
    std::optional<QByteArray> item()
    {
        return keychain.inner.loadData(CodexAuthClient::keychainService, CodexAuthClient::keychainAccount).value();
    }
    std::optional<CodexAuthJson> storedCredential()
    {
        const auto data = item();
        return data ? CodexAuthJson::decode(*data) : std::nullopt;
    }
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    std::optional<CodexAuthClient::Credential> valid()
    {
        return awaitResult<std::optional<CodexAuthClient::Credential>>(
            [&](auto done) { auth.validCredential(QDateTime::currentDateTimeUtc(), done); });
    }
    static FakeHttpResponse tokens(const QString& access, const std::optional<QString>& refresh)
    {
        QJsonObject body {{"access_token", access}};
        if (refresh)
            body.insert("refresh_token", *refresh);
        return FakeHttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    FakeHttpServer server;
    QtHttpClient http;
    FlakyKeychain keychain;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    QString folder = makeTempDir("codex");
    QString legacyPath = folder + "/Marrowbeck/codex-auth.json";
    QString cliPath = folder + "/.codex/auth.json";
    QStringList log;
    std::mutex logMutex;
    CodexAuthClient auth {{&keychain, &http, defaults.get(), legacyPath, cliPath, [this](const QString& line) {
                               std::lock_guard lock(logMutex);
                               log << line;
                           }}};
};

} // namespace tollvane::test
