#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using S = SealedSidecar;

namespace {

QByteArray frame(const QByteArray& plaintext, int keyFirst = 1)
{
    const auto out = S::sealFrame(plaintext, test::unlockedWith(keyFirst));
    EXPECT_EQ(out.kind, S::WriteOutcome::Case::bytes);
    EXPECT_TRUE(out.sealed);
    return out.bytes;
}

} // namespace

TEST(SealedSidecar, TellsTheThreeShapesApartFromAShortPrefix)
{
    const QByteArray magic = "QUON";
    EXPECT_FALSE(S::isSealed(magic + QByteArray(23, 'x')));
    EXPECT_TRUE(S::isSealed(magic + QByteArray(24, 'x')));
    EXPECT_TRUE(S::isFramed("abcd" + magic + QByteArray(24, 'x')));
    EXPECT_FALSE(S::isFramed("abcd" + magic + QByteArray(23, 'x')));

    const QByteArray whole = VaultCryptoEnvelope::seal("doc", test::keyOf(1)).value();
    EXPECT_TRUE(S::isSealed(whole));
    EXPECT_FALSE(S::isFramed(whole));
    const QByteArray framed = frame("doc");
    EXPECT_TRUE(S::isFramed(framed));
    EXPECT_FALSE(S::isSealed(framed));
    EXPECT_EQ(framed.size(), 3 + 76);
}

TEST(SealedSidecar, SealsFramesByTheLockState)
{
    EXPECT_EQ(S::sealFrame("pcm", VaultLockState::locked()), S::WriteOutcome::refusedLocked());
    const auto plain = S::sealFrame("pcm", VaultLockState::plaintext());
    EXPECT_EQ(plain, S::WriteOutcome::data("pcm", false));
    EXPECT_FALSE(S::isFramed(plain.bytes));
    EXPECT_EQ(S::sealFrame("pcm", VaultLockState::unlocked(test::keyOf(1, 31))), S::WriteOutcome::failed());

    const auto spans = S::frameSpans(frame({}));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0], (S::FrameSpan {{4, 76}, 0}));
}

TEST(SealedSidecar, SpansStopSilentlyAtTheFirstBadFrame)
{
    const QByteArray three = frame("0123456789") + frame("abc") + frame("");
    EXPECT_EQ(S::frameSpans(three).size(), 3);
    EXPECT_EQ(S::frameSpans(three + "zz").size(), 3);
    QByteArray runsPastTheEnd = frame("tail");
    EXPECT_EQ(S::frameSpans(three + runsPastTheEnd.chopped(1)).size(), 3);
    EXPECT_EQ(S::frameSpans(frame("a") + QByteArray(4, '\0') + frame("b")).size(), 1);
    QByteArray badMagic = frame("x");
    badMagic[4] = 'X';
    EXPECT_EQ(S::frameSpans(frame("a") + badMagic + frame("b")).size(), 1);
    // A length that claims one byte less than the envelope holds.
    QByteArray shortLength = frame("x");
    shortLength[3] = char(shortLength[3] - 1);
    EXPECT_TRUE(S::frameSpans(shortLength).isEmpty());
    EXPECT_TRUE(S::frameSpans("abc").isEmpty());
}

TEST(SealedSidecar, OpensFramesFromAPlaintextOffset)
{
    const QByteArray file = frame("AAAAAAAAAA") + frame("BBBBBBBBBB") + frame("CCCCCCCCCC");
    const VaultLockState key = test::unlockedWith(1);
    EXPECT_EQ(S::openFrames(file, 0, key), QByteArray("AAAAAAAAAABBBBBBBBBBCCCCCCCCCC"));
    EXPECT_EQ(S::openFrames(file, 15, key), QByteArray("BBBBBCCCCCCCCCC"));
    EXPECT_EQ(S::openFrames(file, 30, key), QByteArray());

    // Frames before the offset are not decrypted: a damaged first frame does not matter from offset 10.
    QByteArray damagedFirst = file;
    damagedFirst[4 + 60] = char(damagedFirst[4 + 60] ^ 1);
    EXPECT_EQ(S::openFrames(damagedFirst, 10, key), QByteArray("BBBBBBBBBBCCCCCCCCCC"));
    EXPECT_EQ(S::openFrames(damagedFirst, 0, key), QByteArray());

    // A frame that fails authentication ends the read there.
    const QByteArray foreignMiddle = frame("AAAAAAAAAA") + frame("BBBBBBBBBB", 2) + frame("CCCCCCCCCC");
    EXPECT_EQ(S::openFrames(foreignMiddle, 0, key), QByteArray("AAAAAAAAAA"));

    EXPECT_EQ(S::openFrames(file, 0, VaultLockState::plaintext()), QByteArray());
    EXPECT_EQ(S::openFrames(file, 0, VaultLockState::locked()), QByteArray());
    EXPECT_EQ(S::openFrames("plain bytes of a plain file", 0, key), QByteArray());
}

TEST(SealedSidecar, OpensWholeFileBlobsByTheLockState)
{
    const QByteArray sealed = VaultCryptoEnvelope::seal("{\"graph\":1}", test::keyOf(1)).value();
    EXPECT_FALSE(S::openBlob(std::nullopt, test::unlockedWith(1)));
    EXPECT_EQ(S::openBlob(sealed, test::unlockedWith(1)), QByteArray("{\"graph\":1}"));
    EXPECT_FALSE(S::openBlob(sealed, test::unlockedWith(2)));
    EXPECT_FALSE(S::openBlob(sealed, VaultLockState::plaintext()));
    EXPECT_FALSE(S::openBlob(sealed, VaultLockState::locked()));
    EXPECT_FALSE(S::openBlob(sealed.chopped(1), test::unlockedWith(1)));
    const QByteArray shortMagic = "QUON" + QByteArray(23, 'x');
    EXPECT_EQ(S::openBlob(shortMagic, VaultLockState::locked()), shortMagic);
    EXPECT_EQ(S::openBlob(QByteArray("{}"), VaultLockState::locked()), QByteArray("{}"));
    const QByteArray framed = frame("x");
    EXPECT_EQ(S::openBlob(framed, test::unlockedWith(1)), framed);
}

TEST(SealedSidecar, SplitsLinesAtLineFeedsOnly)
{
    EXPECT_EQ(S::splitLines("a\n\nb\r\n"), (QList<QByteArray> {"a", "b\r"}));
    EXPECT_EQ(S::splitLines("last line"), (QList<QByteArray> {"last line"}));
    EXPECT_TRUE(S::splitLines("\n\n").isEmpty());
    EXPECT_TRUE(S::splitLines("").isEmpty());
    EXPECT_EQ(S::splitLinesKeepingBlanks("a\n\nb\n"), (QList<QByteArray> {"a", "", "b"}));
    EXPECT_EQ(S::splitLinesKeepingBlanks("a\n\n"), (QList<QByteArray> {"a", ""}));
    EXPECT_EQ(S::splitLinesKeepingBlanks("\n"), (QList<QByteArray> {""}));
    EXPECT_TRUE(S::splitLinesKeepingBlanks("").isEmpty());
}

TEST(VaultLockedNotes, KeepsOnlyReadableNotesInOrder)
{
    struct Doc {
        QString path;
        bool isLocked = false;
        bool isDamaged = false;
    };
    const QList<Doc> docs {{"a"}, {"b", true}, {"c"}, {"d", false, true}, {"e"}};
    QStringList kept;
    for (const Doc& d : VaultLockedNotes::indexable(docs))
        kept << d.path;
    EXPECT_EQ(kept, (QStringList {"a", "c", "e"}));
}
