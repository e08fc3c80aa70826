#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vaultcrypto;
using tollvane::SecureBytes;
using tollvane::test::makeTempDir;
using EnvFailure = VaultCryptoEnvelope::Failure;

namespace {

template<typename T> VaultMasterKey::Error errorOf(const tollvane::Result<T, VaultMasterKey::Error>& r)
{
    EXPECT_FALSE(r.isOk());
    return r.isOk() ? VaultMasterKey::Error(VaultMasterKey::Failure::invalidKeyLength(-1)) : r.error();
}

} // namespace

TEST(VaultMasterKey, DerivesTheGoldenKeyFromASeed)
{
    // Pins the master-key label: the recovery phrase of every vault depends on it.
    EXPECT_EQ(VaultMasterKey::masterKeyInfo(), QByteArrayView("tollvane.vault.masterkey.v1"));
    auto key = VaultMasterKey::derive(test::keyOf(0, 16));
    ASSERT_TRUE(key.isOk());
    EXPECT_EQ(key.value().toByteArray().toHex(),
        QByteArray("5f88d3c3130ad2c0935d67af0f7f4d7d15ce56cdcdccdee17528d22cabdf8cce"));
    EXPECT_EQ(VaultMasterKey::derive(test::keyOf(0, 16)).value(), key.value());
    EXPECT_EQ(VaultMasterKey::derive(test::keyOf(0, 15)).error(), VaultMasterKey::Failure::invalidSeedLength(15));
}

TEST(VaultMasterKey, CreatesFreshSeedsWhoseKeysFollowFromThem)
{
    const auto a = VaultMasterKey::create(), b = VaultMasterKey::create();
    EXPECT_EQ(a.seed.size(), 16);
    EXPECT_EQ(a.key.size(), 32);
    EXPECT_NE(a.seed, b.seed);
    EXPECT_NE(a.key, b.key);
    EXPECT_EQ(a.key, VaultMasterKey::derive(a.seed).value());
    EXPECT_EQ(VaultMasterKey::randomKey().size(), 32);
}

TEST(VaultMasterKey, WrapsIntoA104ByteKeyFileAtTheProductionCost)
{
    const SecureBytes key = test::keyOf(0x30);
    auto blob
        = VaultMasterKey::wrap(key, "a long password", {}, VaultKDFParams::current(), VaultKDFFloor::production());
    ASSERT_TRUE(blob.isOk());
    EXPECT_EQ(blob.value().size(), 104);
    auto meta = VaultCryptoEnvelope::metadata(blob.value());
    EXPECT_EQ(meta.value().kdfParams, VaultKDFParams::current());
    EXPECT_EQ(meta.value().ciphertextLength, 48);
    auto back = VaultMasterKey::unwrap(blob.value(), "a long password", VaultKDFFloor::production());
    ASSERT_TRUE(back.isOk());
    EXPECT_EQ(back.value(), key);
}

TEST(VaultMasterKey, RefusesWrongLengthsPasswordsAndDamagedKeyFiles)
{
    const SecureBytes key = test::keyOf(0x30);
    EXPECT_EQ(std::get<VaultMasterKey::Failure>(errorOf(VaultMasterKey::wrap(
                  test::keyOf(0, 16), "pw", {}, VaultKDFParams::current(), VaultKDFFloor::production()))),
        VaultMasterKey::Failure::invalidKeyLength(16));

    const QByteArray blob = VaultMasterKey::wrap(key, "pw", {}, test::kTestParams, test::kTestFloor).value();
    auto envelopeError = [&](const QByteArray& bytes, const QByteArray& password) {
        const auto error = errorOf(VaultMasterKey::unwrap(bytes, password, test::kTestFloor));
        EXPECT_TRUE(std::holds_alternative<EnvFailure>(error));
        return std::holds_alternative<EnvFailure>(error) ? std::get<EnvFailure>(error) : EnvFailure::truncated();
    };
    EXPECT_EQ(envelopeError(blob, "wrong"), EnvFailure::authenticationFailed());
    EXPECT_EQ(envelopeError(blob.chopped(1), "pw"), EnvFailure::truncated());
    EXPECT_EQ(envelopeError(blob.first(20), "pw"), EnvFailure::truncated());
    QByteArray version2 = blob;
    version2[5] = 2;
    EXPECT_EQ(envelopeError(version2, "pw"), EnvFailure::unsupportedVersion(2));

    const QByteArray shortKey
        = VaultCryptoEnvelope::sealPasswordWrapped(QByteArray(16, 'k'), "pw", {}, test::kTestParams, test::kTestFloor)
              .value();
    EXPECT_EQ(std::get<VaultMasterKey::Failure>(errorOf(VaultMasterKey::unwrap(shortKey, "pw", test::kTestFloor))),
        VaultMasterKey::Failure::invalidKeyLength(16));
}

TEST(VaultKeyFile, WritesThroughATemporaryFileAndReplacesAtomically)
{
    const QString root = makeTempDir("keyfile");
    EXPECT_EQ(VaultKeyFile::url(root + "/"), root + "/.tollvane/vault-master-key.enc");
    EXPECT_FALSE(VaultKeyFile::exists(root));
    EXPECT_FALSE(VaultKeyFile::read(root));

    ASSERT_TRUE(VaultKeyFile::write("first", root).isOk());
    EXPECT_EQ(VaultKeyFile::read(root), QByteArray("first"));
    ASSERT_TRUE(VaultKeyFile::write("second", root).isOk());
    EXPECT_EQ(VaultKeyFile::read(root), QByteArray("second"));
    EXPECT_FALSE(QFile::exists(VaultKeyFile::url(root) + ".writing"));
    EXPECT_EQ(test::snapshot(root).keys(), QStringList {".tollvane/vault-master-key.enc"});

    ASSERT_TRUE(VaultKeyFile::remove(root).isOk());
    EXPECT_FALSE(VaultKeyFile::exists(root));
    EXPECT_TRUE(VaultKeyFile::remove(root).isOk());
}

namespace {

int modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The disk, noting the mode of each temporary key file as it is swapped in (it holds the whole key by then).
struct SwapWatchingFileSystem : test::FaultyFileSystem {
    mutable QList<int> swappedInModes;
    FileSystemResult<void> replaceItem(const QString& original, const QString& replacement) const override
    {
        swappedInModes << modeOf(replacement);
        return VaultFileSystem::replaceItem(original, replacement);
    }
    FileSystemResult<void> moveItem(const QString& from, const QString& to) const override
    {
        swappedInModes << modeOf(from);
        return VaultFileSystem::moveItem(from, to);
    }
};

} // namespace

TEST(VaultKeyFile, IsTheOwnersAloneFromTheStartWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        const mode_t previous = ::umask(mask);
        const QString root = makeTempDir("keyfile-mode");
        SwapWatchingFileSystem disk;
        const bool first = VaultKeyFile::write("first", root, disk).isOk();
        const int firstMode = modeOf(VaultKeyFile::url(root));
        // a key file an earlier version left readable by others
        QFile::setPermissions(VaultKeyFile::url(root),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const bool second = VaultKeyFile::write("second", root, disk).isOk();
        ::umask(previous);

        ASSERT_TRUE(first && second);
        EXPECT_EQ(firstMode, 0600);
        EXPECT_EQ(modeOf(VaultKeyFile::url(root)), 0600);
        EXPECT_EQ(disk.swappedInModes, (QList<int> {0600, 0600}));
        EXPECT_EQ(VaultKeyFile::read(root), QByteArray("second"));
        EXPECT_EQ(test::snapshot(root).keys(), QStringList {".tollvane/vault-master-key.enc"});
    }
}

TEST(VaultKeyFile, AFailedWriteLeavesTheOldKeyFileInPlace)
{
    const QString root = makeTempDir("keyfile-fail");
    ASSERT_TRUE(VaultKeyFile::write("old", root).isOk());

    test::FaultyFileSystem failingReplace;
    failingReplace.failReplace = [](const QString&) { return true; };
    auto replaced = VaultKeyFile::write("new", root, failingReplace);
    ASSERT_FALSE(replaced.isOk());
    EXPECT_EQ(replaced.error().typeName, QString("RenameError"));
    EXPECT_EQ(VaultKeyFile::read(root), QByteArray("old"));

    test::FaultyFileSystem failingWrite;
    failingWrite.failWrite = [](const QString&) { return true; };
    EXPECT_FALSE(VaultKeyFile::write("new", root, failingWrite).isOk());
    EXPECT_EQ(VaultKeyFile::read(root), QByteArray("old"));

    // The next good write overwrites the leftover temporary file.
    ASSERT_TRUE(VaultKeyFile::write("new", root).isOk());
    EXPECT_EQ(VaultKeyFile::read(root), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(VaultKeyFile::url(root) + ".writing"));
}

TEST(VaultKeyFile, ReportsAHiddenFolderThatCannotBeMade)
{
    const QString root = makeTempDir("keyfile-blocked");
    test::writeFile(root + "/.tollvane", "a file where the folder should be");
    auto written = VaultKeyFile::write("k", root);
    ASSERT_FALSE(written.isOk());
    EXPECT_EQ(written.error().typeName, QString("MkdirError"));
    EXPECT_EQ(test::readFile(root + "/.tollvane"), QByteArray("a file where the folder should be"));
}
