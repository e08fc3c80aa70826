#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <QDirIterator>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace vaultcrypto;
using vaultcrypto::test::Events;
using vaultcrypto::test::mustFinish;
using namespace std::chrono_literals;
using B = VaultCeremonyBarrier;
using tollvane::test::makeTempDir;

namespace {

bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

using List = std::vector<std::string>;

} // namespace

TEST(VaultCeremonyBarrier, CeremoniesOfDifferentThreadsNeverOverlap)
{
    std::atomic<int> inside {0}, most {0};
    auto run = [&] {
        for (int i = 0; i < 3; ++i) {
            B::ceremony([&] {
                const int now = ++inside;
                most = std::max(most.load(), now);
                std::this_thread::sleep_for(5ms);
                --inside;
            });
        }
    };
    std::vector<std::future<void>> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(std::async(std::launch::async, run));
    for (auto& f : threads)
        mustFinish(f, "ceremonies");
    EXPECT_EQ(most.load(), 1);
    EXPECT_FALSE(B::isCeremonyActive());
}

TEST(VaultCeremonyBarrier, NestedCeremoniesRunAtOnceAndEndWithTheOutermost)
{
    const int value = B::ceremony([&] {
        EXPECT_TRUE(B::isCeremonyActive());
        const int inner = B::ceremony([] { return 41; });
        EXPECT_TRUE(B::isCeremonyActive());
        return inner + 1;
    });
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(B::isCeremonyActive());
}

TEST(VaultCeremonyBarrier, ACeremonyWaitsForTheWriteUnderWay)
{
    Events events;
    std::promise<void> writerInside, releaseWriter;
    auto writer = std::async(std::launch::async, [&] {
        B::writer([&](bool waited) {
            EXPECT_FALSE(waited);
            writerInside.set_value();
            releaseWriter.get_future().wait();
            events.add("write ends");
        });
    });
    writerInside.get_future().wait();
    auto ceremony = std::async(std::launch::async, [&] { B::ceremony([&] { events.add("ceremony body"); }); });
    EXPECT_TRUE(eventually([] { return B::isCeremonyActive(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(events.all().empty());
    releaseWriter.set_value();
    mustFinish(writer, "writer");
    mustFinish(ceremony, "ceremony");
    EXPECT_EQ(events.all(), (List {"write ends", "ceremony body"}));
}

TEST(VaultCeremonyBarrier, AWriterArrivingDuringACeremonyWaitsAndIsToldSo)
{
    Events events;
    std::promise<void> bodyStarted, releaseBody;
    auto ceremony = std::async(std::launch::async, [&] {
        B::ceremony([&] {
            bodyStarted.set_value();
            releaseBody.get_future().wait();
            events.add("ceremony ends");
        });
    });
    bodyStarted.get_future().wait();
    auto writer = std::async(std::launch::async,
        [&] { B::writer([&](bool waited) { events.add(waited ? "write, waited" : "write, did not wait"); }); });
    EXPECT_TRUE(eventually([] { return B::heldWriterCount() == 1; }));
    EXPECT_TRUE(events.all().empty());
    releaseBody.set_value();
    mustFinish(ceremony, "ceremony");
    mustFinish(writer, "writer");
    EXPECT_EQ(events.all(), (List {"ceremony ends", "write, waited"}));
    EXPECT_EQ(B::heldWriterCount(), 0);
}

TEST(VaultCeremonyBarrier, WritesOnTheCeremonysOwnThreadPassStraightIn)
{
    bool ran = false;
    B::ceremony([&] {
        B::writer([&](bool waited) {
            EXPECT_FALSE(waited);
            ran = true;
        });
    });
    EXPECT_TRUE(ran);
}

TEST(VaultCeremonyBarrier, ACeremonyStartedInsideAWriteWaitsOnlyForOtherThreadsWrites)
{
    Events events;
    std::promise<void> otherInside, releaseOther;
    auto other = std::async(std::launch::async, [&] {
        B::writer([&](bool) {
            otherInside.set_value();
            releaseOther.get_future().wait();
            events.add("other write ends");
        });
    });
    otherInside.get_future().wait();
    auto mine = std::async(
        std::launch::async, [&] { B::writer([&](bool) { B::ceremony([&] { events.add("ceremony body"); }); }); });
    EXPECT_TRUE(eventually([] { return B::isCeremonyActive(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(events.all().empty());
    releaseOther.set_value();
    mustFinish(other, "other writer");
    mustFinish(mine, "ceremony inside a write");
    EXPECT_EQ(events.all(), (List {"other write ends", "ceremony body"}));
}

TEST(VaultCeremonyBarrier, NestedWritesNeverBlockAndTheDepthComesBack)
{
    Events events;
    std::promise<void> outerInside;
    auto writes = std::async(std::launch::async, [&] {
        B::writer([&](bool) {
            outerInside.set_value();
            EXPECT_TRUE(eventually([] { return B::isCeremonyActive(); }));
            B::writer([&](bool waited) {
                EXPECT_FALSE(waited);
                B::writer([&](bool) { events.add("nested writes ran"); });
            });
        });
    });
    outerInside.get_future().wait();
    auto ceremony = std::async(std::launch::async, [&] { B::ceremony([&] { events.add("ceremony body"); }); });
    mustFinish(writes, "nested writes");
    mustFinish(ceremony, "ceremony");
    EXPECT_EQ(events.all(), (List {"nested writes ran", "ceremony body"}));

    // The thread's depth is back at 0: its next write is an outermost one and waits for a ceremony.
    std::promise<void> bodyStarted, releaseBody;
    auto holding = std::async(std::launch::async, [&] {
        B::ceremony([&] {
            bodyStarted.set_value();
            releaseBody.get_future().wait();
        });
    });
    bodyStarted.get_future().wait();
    std::atomic<bool> waitedAfter {false};
    auto again = std::async(std::launch::async, [&] { B::writer([&](bool waited) { waitedAfter = waited; }); });
    EXPECT_TRUE(eventually([] { return B::heldWriterCount() == 1; }));
    releaseBody.set_value();
    mustFinish(holding, "ceremony");
    mustFinish(again, "writer");
    EXPECT_TRUE(waitedAfter);
}

TEST(VaultCeremonyBarrier, ThrowingBodiesLeaveTheBarrierOpen)
{
    EXPECT_THROW(B::ceremony([]() -> int { throw std::runtime_error("conversion failed"); }), std::runtime_error);
    EXPECT_FALSE(B::isCeremonyActive());
    B::ceremony([] {
        EXPECT_THROW(B::ceremony([] { throw std::runtime_error("inner"); }), std::runtime_error);
        EXPECT_TRUE(B::isCeremonyActive());
    });
    EXPECT_FALSE(B::isCeremonyActive());

    EXPECT_THROW(B::writer([](bool) { throw std::runtime_error("write failed"); }), std::runtime_error);
    EXPECT_THROW(B::writer([](bool) { B::writer([](bool) { throw std::runtime_error("nested failed"); }); }),
        std::runtime_error);
    // No write is left counted: a ceremony of another thread starts at once.
    auto ceremony = std::async(std::launch::async, [] { return B::ceremony([] { return true; }); });
    EXPECT_TRUE(mustFinish(ceremony, "ceremony after failed writes"));
}

TEST(VaultCeremonyBarrier, ASealedSidecarIsSkippedOnceTheSessionLockedAndAPlainOneStillWritten)
{
    VaultCryptoSession::unlock(test::keyOf(1), std::nullopt);
    const VaultLockState sealing = test::unlockedWith(1);
    VaultCryptoSession::relock();
    bool ran = false;
    EXPECT_FALSE(B::sidecarWriter(sealing, "/nowhere/.tollvane/graph.json", [&] { return ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(B::sidecarWriter(VaultLockState::plaintext(), "/nowhere/.tollvane/graph.json", [] { return true; }));
    VaultCryptoSession::reset();
}

TEST(VaultCeremonyBarrier, JudgesACapturedStateAgainstTheDeepestCeremonyRoot)
{
    const QString root = makeTempDir("stale");
    const QString sub = root + "/sub";
    const QString outside = makeTempDir("stale-outside");
    B::ceremony(root + "/", [] {});
    test::writeKeyFile(root);

    EXPECT_FALSE(B::explicitStateIsStale(VaultLockState::plaintext(), outside + "/a.md"));
    EXPECT_TRUE(B::explicitStateIsStale(VaultLockState::plaintext(), root + "/a.md"));
    EXPECT_FALSE(B::explicitStateIsStale(VaultLockState::locked(), root + "/a.md"));
    EXPECT_FALSE(B::explicitStateIsStale(test::unlockedWith(1), root + "/deep/a.md"));
    B::ceremony([&] { EXPECT_FALSE(B::explicitStateIsStale(VaultLockState::plaintext(), root + "/a.md")); });

    B::ceremony(sub, [] {});
    EXPECT_FALSE(B::explicitStateIsStale(VaultLockState::plaintext(), sub + "/a.md"));
    EXPECT_TRUE(B::explicitStateIsStale(VaultLockState::locked(), sub + "/a.md"));

    ASSERT_TRUE(VaultKeyFile::remove(root).isOk());
    EXPECT_TRUE(B::explicitStateIsStale(VaultLockState::locked(), root + "/a.md"));
    EXPECT_FALSE(B::explicitStateIsStale(VaultLockState::plaintext(), root + "/a.md"));
}

namespace {

class CeremonyWithNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VaultCryptoSession::reset();
        m_root = makeTempDir("ceremony-vault");
        const QString root = m_root;
        VaultCryptoSession::setActiveRootProvider([root] { return std::optional<QString>(root); });
    }
    void TearDown() override { VaultCryptoSession::reset(); }

    // What an enable ceremony does to the notes: every plain note sealed, then the key file, then the key.
    void sealWholeVault(const tollvane::SecureBytes& key)
    {
        QDirIterator it(m_root, {"*.md"}, QDir::Files);
        QStringList plain;
        while (it.hasNext())
            plain << it.next();
        for (const QString& path : plain) {
            auto text = VaultFileIO::readNoteData(path, VaultLockState::plaintext());
            ASSERT_TRUE(text);
            ASSERT_EQ(VaultFileIO::writeNoteData(*text, path, VaultLockState::unlocked(key)).kind,
                VaultFileIO::WriteResult::Case::wrote);
        }
        test::writeKeyFile(m_root);
        VaultCryptoSession::unlock(key, m_root);
    }

    QString m_root;
};

} // namespace

TEST_F(CeremonyWithNotesTest, AWriteThatWaitedDropsItsPlainStateAndIsSealed)
{
    const tollvane::SecureBytes key = test::keyOf(8);
    std::promise<void> bodyStarted, releaseBody;
    auto ceremony = std::async(std::launch::async, [&] {
        B::ceremony(m_root, [&] {
            bodyStarted.set_value();
            releaseBody.get_future().wait();
            sealWholeVault(key);
        });
    });
    bodyStarted.get_future().wait();
    auto write = std::async(std::launch::async,
        [&] { return VaultFileIO::writeNote("typed while sealing", m_root + "/n.md", VaultLockState::plaintext()); });
    EXPECT_TRUE(eventually([] { return B::heldWriterCount() == 1; }));
    releaseBody.set_value();
    mustFinish(ceremony, "ceremony");
    EXPECT_EQ(mustFinish(write, "write"), VaultFileIO::WriteResult::wrote(m_root + "/n.mdlock"));
    EXPECT_EQ(VaultCryptoEnvelope::open(test::readFile(m_root + "/n.mdlock"), key).value(),
        QByteArray("typed while sealing"));
}

TEST_F(CeremonyWithNotesTest, ConcurrentWritersAndAWholeVaultConversionExcludeEachOther)
{
    const tollvane::SecureBytes key = test::keyOf(9);
    for (int i = 0; i < 20; ++i)
        test::writeFile(QString("%1/old%2.md").arg(m_root).arg(i), "plain before");

    std::atomic<bool> converting {false}, writeDuringConversion {false}, refused {false};
    std::atomic<int> plainWrites {0}, sealedWrites {0}, warmedUp {0};
    auto writerLoop = [&](int t) {
        for (int i = 0; i < 40; ++i) {
            // Five writes each before the conversion, the rest once it has begun.
            if (i == 5) {
                ++warmedUp;
                eventually([] { return B::isCeremonyActive(); });
            }
            B::writer([&](bool) { writeDuringConversion = writeDuringConversion || converting; });
            const auto r = VaultFileIO::writeNote(
                QString("note %1-%2").arg(t).arg(i), QString("%1/w%2-%3.md").arg(m_root).arg(t).arg(i));
            if (r.kind != VaultFileIO::WriteResult::Case::wrote)
                refused = true;
            else
                ++(r.path.endsWith(".mdlock") ? sealedWrites : plainWrites);
        }
    };
    std::vector<std::future<void>> writers;
    for (int t = 0; t < 4; ++t)
        writers.push_back(std::async(std::launch::async, writerLoop, t));
    auto ceremony = std::async(std::launch::async, [&] {
        eventually([&] { return warmedUp == 4; });
        B::ceremony(m_root, [&] {
            converting = true;
            std::this_thread::sleep_for(20ms);
            sealWholeVault(key);
            converting = false;
        });
    });
    for (auto& w : writers)
        mustFinish(w, "writer");
    mustFinish(ceremony, "conversion");

    EXPECT_FALSE(writeDuringConversion);
    EXPECT_FALSE(refused);
    EXPECT_EQ(plainWrites.load(), 20);
    EXPECT_EQ(sealedWrites.load(), 140);
    // No note is left in the clear, and every note opens with the vault's key.
    QDirIterator it(m_root, QDir::Files);
    int sealed = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(path.endsWith(".md")) << qPrintable(path);
        if (path.endsWith(".mdlock")) {
            EXPECT_TRUE(VaultCryptoEnvelope::open(test::readFile(path), key).isOk()) << qPrintable(path);
            ++sealed;
        }
    }
    EXPECT_EQ(sealed, 20 + 160);
}
