#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using tollvane::test::makeTempDir;
using Read = VaultFileIO::ReadResult;
using Write = VaultFileIO::WriteResult;

namespace {

class VaultFileIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VaultCryptoSession::reset();
        VaultContentCodec::resetCryptoOperationCount();
        m_dir = makeTempDir("fileio");
    }
    void TearDown() override { VaultCryptoSession::reset(); }

    QString at(const QString& name) const { return m_dir + "/" + name; }
    void writeSealed(const QString& name, const QByteArray& text, int keyFirst = 1)
    {
        test::writeFile(at(name), VaultCryptoEnvelope::seal(text, test::keyOf(keyFirst)).value());
    }
    QByteArray openedAt(const QString& name, int keyFirst = 1) const
    {
        auto opened = VaultCryptoEnvelope::open(test::readFile(at(name)), test::keyOf(keyFirst));
        return opened.isOk() ? opened.value() : QByteArray("<does not open>");
    }

    QString m_dir;
};

} // namespace

TEST_F(VaultFileIOTest, ReadsTheSealedTwinOnlyWithItsKey)
{
    writeSealed("a.mdlock", "secret text");
    EXPECT_EQ(VaultFileIO::readNote(at("a.md"), test::unlockedWith(1)), Read::withContent("secret text"));
    EXPECT_EQ(VaultFileIO::readNote(at("a.md"), VaultLockState::plaintext()), Read::locked());
    EXPECT_EQ(VaultFileIO::readNote(at("a.md"), VaultLockState::locked()), Read::locked());
    EXPECT_EQ(VaultFileIO::readNote(at("a.md"), test::unlockedWith(2)), Read::unreadable());
    EXPECT_EQ(VaultFileIO::readNote(at("b.md"), test::unlockedWith(1)), Read::absent());
    EXPECT_EQ(VaultFileIO::readNoteString(at("a.mdlock"), test::unlockedWith(1)), QString("secret text"));
    EXPECT_FALSE(VaultFileIO::readNoteData(at("a.md"), VaultLockState::locked()));
}

TEST_F(VaultFileIOTest, ReadsPlainFilesAsTheyAreAndTheTwinAskedFor)
{
    test::writeFile(at("a.md"), "plain text");
    for (const VaultLockState& state : {VaultLockState::plaintext(), VaultLockState::locked(), test::unlockedWith(1)})
        EXPECT_EQ(VaultFileIO::readNote(at("a.mdlock"), state), Read::withContent("plain text"));

    writeSealed("a.mdlock", "sealed text");
    EXPECT_EQ(VaultFileIO::readNote(at("a.md"), test::unlockedWith(1)), Read::withContent("plain text"));
    EXPECT_EQ(VaultFileIO::readNote(at("a.mdlock"), test::unlockedWith(1)), Read::withContent("sealed text"));
}

TEST_F(VaultFileIOTest, FindsTwinsWhoseExtensionDiffersInCase)
{
    writeSealed("Plan.MDLOCK", "sealed plan");
    EXPECT_TRUE(VaultFileIO::noteExists(at("Plan.md")));
    EXPECT_EQ(VaultFileIO::existingURL(at("Plan.md")), at("Plan.MDLOCK"));
    EXPECT_EQ(VaultFileIO::readNote(at("Plan.md"), test::unlockedWith(1)), Read::withContent("sealed plan"));
    EXPECT_EQ(VaultFileIO::readNote(at("Plan.md"), VaultLockState::plaintext()), Read::locked());
    EXPECT_FALSE(VaultFileIO::noteExists(at("plan.md")));
}

TEST_F(VaultFileIOTest, DamagedForeignAndInvalidNotesAreUnreadableAndStayUntouched)
{
    writeSealed("foreign.mdlock", "other vault", 7);
    test::writeFile(at("short.mdlock"), "0123456789");
    QByteArray tampered = VaultCryptoEnvelope::seal("note", test::keyOf(1)).value();
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 1);
    test::writeFile(at("tampered.mdlock"), tampered);
    test::writeFile(at("cut.mdlock"), VaultCryptoEnvelope::seal("note", test::keyOf(1)).value().chopped(3));
    writeSealed("latin.mdlock", "caf\xe9");
    writeSealed("inner.mdlock", "bad \xff inside");
    const auto before = test::snapshot(m_dir);

    for (const char* name : {"foreign.md", "short.md", "tampered.md", "cut.md"})
        EXPECT_EQ(VaultFileIO::readNote(at(name), test::unlockedWith(1)), Read::unreadable()) << name;
    EXPECT_EQ(VaultFileIO::readNoteData(at("latin.md"), test::unlockedWith(1)), QByteArray("caf\xe9"));
    EXPECT_FALSE(VaultFileIO::readNoteString(at("latin.md"), test::unlockedWith(1)));
    EXPECT_FALSE(VaultFileIO::readNoteString(at("inner.md"), test::unlockedWith(1)));
    EXPECT_EQ(test::snapshot(m_dir), before);
}

TEST_F(VaultFileIOTest, AnUnlockedWriteSealsAndRemovesThePlainTwin)
{
    test::writeFile(at("a.md"), "old plain");
    EXPECT_EQ(VaultFileIO::writeNote("new text", at("a.md"), test::unlockedWith(1)), Write::wrote(at("a.mdlock")));
    EXPECT_FALSE(QFile::exists(at("a.md")));
    EXPECT_EQ(openedAt("a.mdlock"), QByteArray("new text"));
    EXPECT_EQ(test::snapshot(m_dir).keys(), QStringList {"a.mdlock"});
}

TEST_F(VaultFileIOTest, AnUnlockedWriteLeavesNoPlainTwinInAnyLetterCase)
{
    test::writeFile(at("Plan.MD"), "old plain");
    test::writeFile(at("Plan.md"), "older plain");
    test::writeFile(at("plan.md"), "another note: the stem differs");
    EXPECT_EQ(VaultFileIO::writeNote("sealed", at("Plan.MD"), test::unlockedWith(1)), Write::wrote(at("Plan.mdlock")));
    EXPECT_EQ(test::snapshot(m_dir).keys(), (QStringList {"Plan.mdlock", "plan.md"}));
    EXPECT_EQ(openedAt("Plan.mdlock"), QByteArray("sealed"));
}

TEST_F(VaultFileIOTest, APlainWriteRefusesRatherThanDeleteASealedTwinItCannotRead)
{
    writeSealed("a.mdlock", "only copy of the note");
    writeSealed("b.MDLOCK", "only copy of b");
    const auto before = test::snapshot(m_dir);
    EXPECT_EQ(
        VaultFileIO::writeNote("clear text", at("a.mdlock"), VaultLockState::plaintext()), Write::refusedLocked());
    EXPECT_EQ(VaultFileIO::writeNote("clear text", at("a.md"), VaultLockState::plaintext()), Write::refusedLocked());
    EXPECT_EQ(VaultFileIO::writeNote("clear text", at("b.md"), VaultLockState::plaintext()), Write::refusedLocked());
    EXPECT_EQ(test::snapshot(m_dir), before);

    EXPECT_EQ(
        VaultFileIO::writeNote("clear text", at("c.mdlock"), VaultLockState::plaintext()), Write::wrote(at("c.md")));
    EXPECT_EQ(test::readFile(at("c.md")), QByteArray("clear text"));
}

TEST_F(VaultFileIOTest, ALockedWriteTouchesNothing)
{
    test::writeFile(at("a.md"), "plain");
    writeSealed("a.mdlock", "sealed");
    const auto before = test::snapshot(m_dir);
    EXPECT_EQ(VaultFileIO::writeNote("x", at("a.md"), VaultLockState::locked()), Write::refusedLocked());
    EXPECT_EQ(VaultFileIO::writeNote("x", at("new.md"), VaultLockState::locked()), Write::refusedLocked());
    EXPECT_EQ(test::snapshot(m_dir), before);
}

TEST_F(VaultFileIOTest, AStateSealingWithAKeyTheSessionDroppedTouchesNothing)
{
    writeSealed("a.mdlock", "sealed");
    const auto before = test::snapshot(m_dir);
    const VaultLockState captured = test::unlockedWith(1);
    for (const VaultLockState& held : {VaultLockState::locked(), test::unlockedWith(2)}) {
        VaultCryptoSession::setCurrent(held);
        EXPECT_EQ(VaultFileIO::writeNote("x", at("a.md"), captured), Write::refusedLocked());
        EXPECT_EQ(VaultFileIO::writeNote("x", at("new.md"), captured), Write::refusedLocked());
        EXPECT_EQ(test::snapshot(m_dir), before);
    }
}

TEST_F(VaultFileIOTest, AFileThatIsNoNoteIsSealedUnderItsOwnName)
{
    test::writeFile(at("data.md"), "neighbour");
    EXPECT_EQ(
        VaultFileIO::writeNoteData("payload", at("data.txt"), test::unlockedWith(1)), Write::wrote(at("data.txt")));
    EXPECT_EQ(openedAt("data.txt"), QByteArray("payload"));
    EXPECT_EQ(test::readFile(at("data.md")), QByteArray("neighbour"));
}

TEST_F(VaultFileIOTest, FailuresLeaveTheOldTwinAndNameTheirCause)
{
    test::writeFile(at("a.md"), "old");
    const auto before = test::snapshot(m_dir);

    EXPECT_EQ(VaultFileIO::writeNote("x", at("a.md"), VaultLockState::unlocked(test::keyOf(1, 31))),
        Write::failed("VaultCryptoEnvelope.Failure"));
    EXPECT_EQ(test::snapshot(m_dir), before);

    test::FaultyFileSystem failingWrite;
    failingWrite.failWrite = [](const QString&) { return true; };
    EXPECT_EQ(
        VaultFileIO::writeNote("x", at("a.md"), test::unlockedWith(1), failingWrite), Write::failed("WriteError"));
    EXPECT_EQ(test::snapshot(m_dir), before);

    test::FaultyFileSystem failingRemove;
    failingRemove.failRemove = [](const QString&) { return true; };
    EXPECT_EQ(VaultFileIO::writeNote("x", at("a.md"), test::unlockedWith(1), failingRemove),
        Write::failed("StaleCounterpartNotRemoved"));
    EXPECT_EQ(test::snapshot(m_dir).keys(), (QStringList {"a.md", "a.mdlock"}));
    // The next good write removes the stale twin.
    EXPECT_EQ(VaultFileIO::writeNote("y", at("a.md"), test::unlockedWith(1)), Write::wrote(at("a.mdlock")));
    EXPECT_EQ(test::snapshot(m_dir).keys(), QStringList {"a.mdlock"});
}

TEST_F(VaultFileIOTest, WithoutAStateTheSessionDecidesBehindTheRootGuard)
{
    const QString active = makeTempDir("guard-active"), otherEncrypted = makeTempDir("guard-other"),
                  otherPlain = makeTempDir("guard-plain");
    test::writeKeyFile(otherEncrypted);
    VaultCryptoSession::setActiveRootProvider([active] { return std::optional<QString>(active); });

    const auto before = test::snapshot(otherEncrypted);
    EXPECT_EQ(VaultFileIO::writeNote("x", otherEncrypted + "/sub/a.md"), Write::refusedLocked());
    EXPECT_EQ(test::snapshot(otherEncrypted), before);
    EXPECT_EQ(VaultFileIO::writeNote("x", otherPlain + "/a.md"), Write::wrote(otherPlain + "/a.md"));
    EXPECT_EQ(test::readFile(otherPlain + "/a.md"), QByteArray("x"));
    EXPECT_EQ(VaultFileIO::writeNote("x", active + "/a.md"), Write::wrote(active + "/a.md"));

    VaultCryptoSession::unlock(test::keyOf(1), active);
    EXPECT_EQ(VaultFileIO::writeNote("sealed now", active + "/a.md"), Write::wrote(active + "/a.mdlock"));
    EXPECT_FALSE(QFile::exists(active + "/a.md"));
    VaultCryptoSession::relock();
    EXPECT_EQ(VaultFileIO::writeNote("x", active + "/b.md"), Write::refusedLocked());
}

TEST_F(VaultFileIOTest, AStateCapturedBeforeACeremonyIsDroppedWhenTheVaultChanged)
{
    const QString root = makeTempDir("stale-root");
    VaultCryptoSession::setActiveRootProvider([root] { return std::optional<QString>(root); });
    const VaultLockState captured = VaultLockState::plaintext();
    // An enable ceremony on this thread: key file written, session unlocked.
    VaultCeremonyBarrier::ceremony(root, [&] {
        test::writeKeyFile(root);
        VaultCryptoSession::unlock(test::keyOf(4), root);
    });
    EXPECT_EQ(VaultFileIO::writeNote("late", root + "/n.md", captured), Write::wrote(root + "/n.mdlock"));
    EXPECT_EQ(
        VaultCryptoEnvelope::open(test::readFile(root + "/n.mdlock"), test::keyOf(4)).value(), QByteArray("late"));
}

TEST_F(VaultFileIOTest, CountsEachSealAndOpenOnce)
{
    test::writeFile(at("plain.md"), "p");
    VaultFileIO::writeNote("s", at("s.md"), test::unlockedWith(1));
    EXPECT_EQ(VaultContentCodec::cryptoOperations(), 1);
    VaultFileIO::readNote(at("s.md"), test::unlockedWith(1));
    VaultFileIO::readNote(at("s.md"), test::unlockedWith(2));
    EXPECT_EQ(VaultContentCodec::cryptoOperations(), 3);
    VaultFileIO::readNote(at("plain.md"), test::unlockedWith(1));
    VaultFileIO::readNote(at("s.md"), VaultLockState::locked());
    VaultFileIO::writeNote("p2", at("plain.md"), VaultLockState::plaintext());
    EXPECT_EQ(VaultContentCodec::cryptoOperations(), 3);
    VaultContentCodec::resetCryptoOperationCount();
    EXPECT_EQ(VaultContentCodec::cryptoOperations(), 0);
}

TEST(VaultContentCodec, DecidesForBytesInMemory)
{
    using RO = VaultContentCodec::ReadOutcome;
    using WO = VaultContentCodec::WriteOutcome;
    const QByteArray envelope = VaultCryptoEnvelope::seal("text", test::keyOf(1)).value();
    EXPECT_EQ(VaultContentCodec::decode("raw", false, VaultLockState::locked()), RO::plaintext("raw"));
    EXPECT_EQ(VaultContentCodec::decode(envelope, true, VaultLockState::plaintext()), RO::locked());
    EXPECT_EQ(VaultContentCodec::decode(envelope, true, VaultLockState::locked()), RO::locked());
    EXPECT_EQ(VaultContentCodec::decode(envelope, true, test::unlockedWith(1)), RO::plaintext("text"));
    EXPECT_EQ(VaultContentCodec::decode(envelope, true, test::unlockedWith(2)), RO::unreadable());
    EXPECT_EQ(VaultContentCodec::decode("raw", true, test::unlockedWith(1)), RO::unreadable());

    EXPECT_EQ(VaultContentCodec::encode("text", VaultLockState::locked()), WO::refusedLocked());
    EXPECT_EQ(VaultContentCodec::encode("text", VaultLockState::plaintext()), WO::data("text", false));
    const WO sealed = VaultContentCodec::encode("text", test::unlockedWith(1));
    ASSERT_EQ(sealed.kind, WO::Case::bytes);
    EXPECT_TRUE(sealed.sealed);
    EXPECT_EQ(VaultCryptoEnvelope::open(sealed.bytes, test::keyOf(1)).value(), QByteArray("text"));
    EXPECT_EQ(VaultContentCodec::encode("text", VaultLockState::unlocked(test::keyOf(1, 16))), WO::failed());
}
