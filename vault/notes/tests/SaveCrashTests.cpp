#include "vault/notes/tests/SaveCrash.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "testing/BuildTree.h"
#include "testing/TestEnv.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

void runRounds(bool sealed, int rounds)
{
    savecrash::Options options;
    options.vaultRoot = test::makeTempDir(sealed ? "crash-sealed" : "crash-plain");
    options.sealed = sealed;
    savecrash::prepareVault(options);
    QRandomGenerator random(sealed ? 7 : 3);
    savecrash::Ledger ledger;
    int roundsThatSaved = 0;
    for (int round = 0; round < rounds; ++round) {
        // A loaded machine runs the child slower: its saves take longer to come between the ready line and the kill.
        const int delay = int(random.bounded(5, 150) * test::timingScale());
        const auto result = savecrash::killRound(
            test::buildPath(QStringLiteral(TOLLVANE_CRASH_CHILD)), options, delay, qint64(round + 1) * 1000000, ledger);
        ASSERT_TRUE(result.problem.isEmpty())
            << "round " << round << " after " << delay << " ms: " << qPrintable(result.problem);
        roundsThatSaved += result.rewritten > 0 ? 1 : 0;
    }
    EXPECT_GT(roundsThatSaved, 0); // the child got to save before it was killed
    vaultcrypto::VaultCryptoSession::reset();
}

} // namespace

TEST(SaveCrash, EveryNoteIsWholeAfterAKillInAPlainVault)
{
    runRounds(false, 6);
}

TEST(SaveCrash, EveryNoteIsWholeAfterAKillInAnEncryptedVault)
{
    runRounds(true, 4);
}
