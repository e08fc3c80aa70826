#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "semantic/SemanticIndex.h"
#include "semantic/SemanticIndexStore.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;
using Case = SemanticIndexFormatError::Case;

namespace {

SemanticIndexHeader header()
{
    return {1, QStringLiteral("embeddinggemma-2"), QStringLiteral("Q4_K_XL"), 256, 1, 1};
}

SemanticIndexRow row(const QString& path, int chunk, int dims = 256)
{
    SemanticIndexRow r {path, chunk, 1, 3, 0x0123456789abcdefull, {}};
    for (int i = 0; i < dims; ++i)
        r.vector.push_back(quint16(0x3c00 + i));
    return r;
}

void putU32(QByteArray& bytes, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xff);
}

std::optional<SemanticIndexFormatError> errorOf(const QByteArray& bytes)
{
    const auto decoded = SemanticIndexFormat::decode(bytes);
    if (const auto* e = std::get_if<SemanticIndexFormatError>(&decoded))
        return *e;
    return std::nullopt;
}

TEST(SemanticIndexFormat, EncodesTheDocumentedSizesAndDecodesBackEqual)
{
    const SemanticIndex empty {header(), {}};
    EXPECT_EQ(SemanticIndexFormat::encode(empty).size(), 51);
    EXPECT_EQ(std::get<SemanticIndex>(SemanticIndexFormat::decode(SemanticIndexFormat::encode(empty))), empty);

    const SemanticIndex two {header(), {row(QStringLiteral("a.md"), 0), row(QStringLiteral("Notes/é.md"), 1)}};
    const QByteArray bytes = SemanticIndexFormat::encode(two);
    EXPECT_EQ(bytes.size(), 51 + (536 + 4) + (536 + QStringLiteral("Notes/é.md").toUtf8().size()));
    EXPECT_TRUE(bytes.startsWith("TLSI"));
    EXPECT_EQ(std::get<SemanticIndex>(SemanticIndexFormat::decode(bytes)), two);
}

TEST(SemanticIndexFormat, PadsShortVectorsDropsExtraComponentsAndClampsNegativeLines)
{
    SemanticIndexRow shortRow = row(QStringLiteral("a.md"), 0, 3);
    shortRow.startLine = -5;
    SemanticIndexRow longRow = row(QStringLiteral("b.md"), 0, 300);
    const auto decoded = std::get<SemanticIndex>(
        SemanticIndexFormat::decode(SemanticIndexFormat::encode({header(), {shortRow, longRow}})));
    ASSERT_EQ(decoded.rows.size(), 2);
    EXPECT_EQ(decoded.rows[0].vector.size(), 256u);
    EXPECT_EQ(decoded.rows[0].vector[2], 0x3c02);
    EXPECT_EQ(decoded.rows[0].vector[3], 0);
    EXPECT_EQ(decoded.rows[0].startLine, 0);
    EXPECT_EQ(decoded.rows[1].vector, std::vector<quint16>(longRow.vector.begin(), longRow.vector.begin() + 256));
}

TEST(SemanticIndexFormat, RefusesMalformedFilesWithTheirReason)
{
    const QByteArray one = SemanticIndexFormat::encode({header(), {row(QStringLiteral("a.md"), 0)}});
    QByteArray version2 = one, dims0 = SemanticIndexFormat::encode({header(), {}}), thousand = one, trailing = one,
               badPath = one, hugeDims = one;
    putU32(version2, 4, 2);
    putU32(dims0, 16, 0);
    putU32(thousand, 20, 1000);
    trailing.append('x');
    badPath[51 + 4] = char(0xff);
    putU32(hugeDims, 16, 100000);
    const struct {
        const char* name;
        QByteArray bytes;
        SemanticIndexFormatError want;
    } cases[] = {
        {"three bytes", QByteArray("TLS"), {Case::truncated}},
        {"wrong magic", QByteArray("ABCD"), {Case::badMagic}},
        {"version 2", version2, {Case::unsupportedVersion, 2}},
        {"no width and no rows", dims0, {Case::badDims, 0}},
        {"width beyond the bytes", hugeDims, {Case::badDims, 100000}},
        {"a thousand rows announced, one held", thousand, {Case::badRowCount, 1000}},
        {"one byte after the last row", trailing, {Case::trailingBytes, 1}},
        {"a path of invalid UTF-8", badPath, {Case::badString}},
        {"cut inside the row", one.left(one.size() - 1), {Case::truncated}},
        {"cut inside the header", one.left(30), {Case::truncated}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.bytes), c.want) << c.name;
}

TEST(SemanticVectorMath, NormalisesToUnitLengthAndLeavesZeroAsItIs)
{
    const auto unit = SemanticVectorMath::l2Normalized({3, 4});
    EXPECT_FLOAT_EQ(unit[0], 0.6f);
    EXPECT_FLOAT_EQ(unit[1], 0.8f);
    EXPECT_EQ(SemanticVectorMath::l2Normalized({0, 0}), (std::vector<float> {0, 0}));
    EXPECT_TRUE(SemanticVectorMath::l2Normalized({}).empty());
}

struct StoreVault {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString file() const { return SemanticIndexStore::path(root()); }
    void put(const QByteArray& bytes) const
    {
        QDir().mkpath(root() + QStringLiteral("/.tollvane"));
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray bytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

SecureBytes testKey()
{
    return SecureBytes(QByteArray(32, '\x2a'));
}

TEST(SemanticIndexStore, WritesPlainInAPlainVaultAndReadsItBack)
{
    StoreVault vault;
    const SemanticIndex index {header(), {row(QStringLiteral("a.md"), 0)}};
    ASSERT_TRUE(SemanticIndexStore::persist(index, vault.root(), vaultcrypto::VaultLockState::plaintext()));
    EXPECT_TRUE(vault.bytes().startsWith("TLSI"));
    EXPECT_EQ(SemanticIndexStore::load(vault.root(), vaultcrypto::VaultLockState::plaintext()), index);
}

TEST(SemanticIndexStore, SealsInAnUnlockedVaultAndOpensOnlyWithTheKey)
{
    StoreVault vault;
    const SemanticIndex index {header(), {row(QStringLiteral("a.md"), 0)}};
    const auto unlocked = vaultcrypto::VaultLockState::unlocked(testKey());
    ASSERT_TRUE(SemanticIndexStore::persist(index, vault.root(), unlocked));
    EXPECT_TRUE(vault.bytes().startsWith(vaultcrypto::VaultCryptoEnvelope::magic));
    EXPECT_FALSE(vault.bytes().contains("TLSI"));
    EXPECT_EQ(SemanticIndexStore::load(vault.root(), unlocked), index);
    EXPECT_EQ(SemanticIndexStore::load(vault.root(), vaultcrypto::VaultLockState::locked()), std::nullopt);
}

TEST(SemanticIndexStore, WritesNothingWhileLockedDeletingAPlainLeftoverAndKeepingASealedFile)
{
    StoreVault vault;
    const SemanticIndex index {header(), {row(QStringLiteral("a.md"), 0)}};
    vault.put(SemanticIndexFormat::encode(index));
    EXPECT_FALSE(SemanticIndexStore::persist(index, vault.root(), vaultcrypto::VaultLockState::locked()));
    EXPECT_FALSE(QFile::exists(vault.file()));

    ASSERT_TRUE(SemanticIndexStore::persist(index, vault.root(), vaultcrypto::VaultLockState::unlocked(testKey())));
    const QByteArray sealed = vault.bytes();
    EXPECT_FALSE(SemanticIndexStore::persist({header(), {}}, vault.root(), vaultcrypto::VaultLockState::locked()));
    EXPECT_EQ(vault.bytes(), sealed);
}

// The session's key, dropped again when the test ends.
struct HeldKey {
    HeldKey() { vaultcrypto::VaultCryptoSession::unlock(testKey(), std::nullopt); }
    ~HeldKey() { vaultcrypto::VaultCryptoSession::reset(); }
};

TEST(SemanticIndexStore, ALockAfterTheIndexWasSealedKeepsTheFileAsItWas)
{
    StoreVault vault;
    const HeldKey held;
    const auto unlocked = vaultcrypto::VaultCryptoSession::current();
    ASSERT_TRUE(SemanticIndexStore::persist({header(), {row(QStringLiteral("a.md"), 0)}}, vault.root(), unlocked));
    const QByteArray sealed = vault.bytes();

    // The run read the lock state, then the screen locked before its write.
    vaultcrypto::VaultCryptoSession::relock();
    bool written = false;
    EXPECT_FALSE(SemanticIndexStore::persist({header(), {}}, vault.root(), unlocked, [&] { written = true; }));
    EXPECT_FALSE(written);
    EXPECT_EQ(vault.bytes(), sealed);
}

TEST(SemanticIndexStore, ALockArrivingDuringTheWriteLandsAfterIt)
{
    StoreVault vault;
    const HeldKey held;
    const auto unlocked = vaultcrypto::VaultCryptoSession::current();
    const SemanticIndex index {header(), {row(QStringLiteral("a.md"), 0), row(QStringLiteral("b.md"), 0)}};
    std::mutex mutex;
    QStringList events;
    const auto note = [&](const QString& e) {
        std::lock_guard lock(mutex);
        events << e;
    };
    std::promise<void> inWrite, release;
    auto write = std::async(std::launch::async, [&] {
        return SemanticIndexStore::persist(index, vault.root(), unlocked, [&] {
            inWrite.set_value();
            release.get_future().wait();
            note(QStringLiteral("rows written"));
        });
    });
    inWrite.get_future().wait();
    auto lock = std::async(std::launch::async, [&] {
        vaultcrypto::VaultCryptoSession::relock();
        note(QStringLiteral("key dropped"));
    });
    const bool lockWaits = test::waitFor([] { return vaultcrypto::VaultSealGate::waitingChangeCount() == 1; });
    release.set_value();
    EXPECT_TRUE(lockWaits);
    EXPECT_TRUE(write.get());
    lock.get();
    EXPECT_EQ(events, (QStringList {QStringLiteral("rows written"), QStringLiteral("key dropped")}));
    EXPECT_EQ(SemanticIndexStore::load(vault.root(), unlocked), index);
}

TEST(SemanticIndexStore, CountsAnUnreadableFileAsNoIndex)
{
    StoreVault vault;
    EXPECT_EQ(SemanticIndexStore::load(vault.root(), vaultcrypto::VaultLockState::plaintext()), std::nullopt);
    vault.put("TLSI garbage");
    EXPECT_EQ(SemanticIndexStore::load(vault.root(), vaultcrypto::VaultLockState::plaintext()), std::nullopt);
}

} // namespace
