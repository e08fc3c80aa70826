#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultEnableCeremony.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using namespace vaultcrypto::test;
using tollvane::SecureBytes;
using CeremonyStep = VaultCeremony::Step;
using CE = VaultCeremony::Event;
using Phase = VaultEnableFlow::Phase;
using FE = VaultEnableFlow::Event;
using Confirm = VaultCeremony::ConfirmationResult;

TEST(VaultCeremony, StepsMoveOnlyOnTheirOwnEvent)
{
    struct Row {
        CeremonyStep from;
        CE event;
        CeremonyStep to;
    };
    const Row rows[] = {
        {CeremonyStep::choosePassword, CE::passwordAccepted, CeremonyStep::recordPhrase},
        {CeremonyStep::choosePassword, CE::phraseRecorded, CeremonyStep::choosePassword},
        {CeremonyStep::recordPhrase, CE::passwordAccepted, CeremonyStep::recordPhrase},
        {CeremonyStep::recordPhrase, CE::phraseConfirmed, CeremonyStep::recordPhrase},
        {CeremonyStep::recordPhrase, CE::phraseRecorded, CeremonyStep::confirmPhrase},
        {CeremonyStep::confirmPhrase, CE::phraseConfirmed, CeremonyStep::acknowledgeWarning},
        {CeremonyStep::acknowledgeWarning, CE::warningAcknowledged, CeremonyStep::complete},
        {CeremonyStep::complete, CE::passwordAccepted, CeremonyStep::complete},
        {CeremonyStep::complete, CE::restarted, CeremonyStep::choosePassword},
        {CeremonyStep::confirmPhrase, CE::restarted, CeremonyStep::choosePassword},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VaultCeremony::next(r.from, r.event), r.to) << int(r.from) << " " << int(r.event);
    EXPECT_EQ(VaultCeremony::stepFromRaw(4), CeremonyStep::complete);
    EXPECT_EQ(VaultCeremony::stepFromRaw(5), std::nullopt);
}

TEST(VaultCeremony, ChallengesAreDistinctAscendingPositionsWithinThePhrase)
{
    QRandomGenerator generator(7);
    for (int round = 0; round < 20; ++round) {
        const auto c = VaultCeremony::challenge(12, 4, generator);
        ASSERT_EQ(c.positions.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(c.positions[i], 0);
            EXPECT_LT(c.positions[i], 12);
            if (i) {
                EXPECT_LT(c.positions[i - 1], c.positions[i]);
            }
        }
    }
    EXPECT_EQ(VaultCeremony::challenge(3, 4, generator).positions, (QList<int> {0, 1, 2}));
    EXPECT_TRUE(VaultCeremony::challenge(0, 4, generator).positions.isEmpty());
    EXPECT_EQ(VaultCeremony::challenge({5, 1, 5, 3}).positions, (QList<int> {1, 3, 5}));
}

TEST(VaultCeremony, AnswersAreNormalizedAndMustStillDecodeToTheSeed)
{
    const SecureBytes seed(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"));
    const QStringList phrase = RecoveryMnemonic::encode(seed).value();
    const auto challenge = VaultCeremony::challenge({1, 4, 7, 10});
    const auto answers = [&](QMap<int, QString> changes) {
        QMap<int, QString> a;
        for (int p : challenge.positions)
            a.insert(p, phrase[p]);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            a.insert(it.key(), it.value());
        return a;
    };
    const QString w1 = phrase[1];
    struct Row {
        const char* name;
        QMap<int, QString> answers;
        Confirm result;
    };
    const Row rows[] = {
        {"exact", answers({}), {Confirm::Case::confirmed}},
        {"capitals, blanks around and inside",
            answers({{1, QStringLiteral("  ") + w1.left(2).toUpper() + QStringLiteral(" \t") + w1.mid(2) + " "}}),
            {Confirm::Case::confirmed}},
        {"not a word", answers({{4, QStringLiteral("Zz Top")}}), {Confirm::Case::unknownWord, QStringLiteral("zztop")}},
        {"swapped", answers({{1, phrase[4]}, {4, phrase[1]}}),
            {phrase[1] == phrase[4] ? Confirm::Case::confirmed : Confirm::Case::notConfirmed}},
        {"one missing", [&] { auto a = answers({}); a.remove(10); return a; }(), {Confirm::Case::incompleteAnswers}},
        {"one extra", answers({{0, phrase[0]}}), {Confirm::Case::incompleteAnswers}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VaultCeremony::confirm(r.answers, challenge, phrase, seed), r.result) << r.name;
    const auto beyond = VaultCeremony::challenge({12});
    EXPECT_EQ(VaultCeremony::confirm({{12, phrase[0]}}, beyond, phrase, seed).code, Confirm::Case::incompleteAnswers);
}

TEST(VaultEnableFlow, PhasesFollowTheTable)
{
    struct Row {
        const char* name;
        Phase from;
        FE event;
        Phase to;
    };
    const Row rows[] = {
        {"warning accepted", Phase::ceremony(CeremonyStep::acknowledgeWarning), FE::of(FE::Kind::warningAcknowledged),
            Phase::preparingKey()},
        {"password twice", Phase::ceremony(CeremonyStep::recordPhrase), FE::of(FE::Kind::passwordAccepted),
            Phase::ceremony(CeremonyStep::recordPhrase)},
        {"negative total", Phase::preparingKey(), FE::migrationStarted(-3), Phase::migrating(0, 0)},
        {"refused", Phase::preparingKey(), FE::preflightRefused(9, 2), Phase::insufficientSpace(9, 2)},
        {"finished too early", Phase::preparingKey(), FE::of(FE::Kind::migrationFinished), Phase::preparingKey()},
        {"progress back", Phase::migrating(5, 10), FE::migrationProgressed(3, 10), Phase::migrating(5, 10)},
        {"progress past", Phase::migrating(5, 10), FE::migrationProgressed(14, 20), Phase::migrating(10, 10)},
        {"finished", Phase::migrating(10, 10), FE::of(FE::Kind::migrationFinished), Phase::complete()},
        {"failed later", Phase::complete(), FE::failed(QStringLiteral("x")), Phase::complete()},
        {"failure replaced", Phase::failed(QStringLiteral("a")), FE::failed(QStringLiteral("b")),
            Phase::failed(QStringLiteral("b"))},
        {"restart", Phase::complete(), FE::of(FE::Kind::restarted), VaultEnableFlow::initial()},
        {"space stays", Phase::insufficientSpace(1, 0), FE::migrationStarted(3), Phase::insufficientSpace(1, 0)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VaultEnableFlow::next(r.from, r.event), r.to) << r.name;
}

TEST(VaultExecutors, TheKeyIsWrittenBeforeTheNotesAndRemovedOnlyAfterThem)
{
    QStringList order;
    const auto writeKey = [&](const QByteArray& wrapped) {
        order << QStringLiteral("key %1").arg(wrapped.startsWith("QUON"));
        return VaultCeremonyOutcome<void>::ok();
    };
    const auto migrate = [&] {
        order << QStringLiteral("notes");
        return VaultCeremonyOutcome<void>::ok();
    };
    const auto on = VaultEnableExecutor::run(keyOf(1), "pass phrase", kTestParams, kTestFloor, writeKey, migrate);
    ASSERT_TRUE(on);
    EXPECT_EQ(VaultMasterKey::unwrap(on.value(), "pass phrase", kTestFloor).value(), keyOf(1));
    EXPECT_EQ(order, (QStringList {"key 1", "notes"}));

    order.clear();
    const auto shortKey = VaultEnableExecutor::run(keyOf(1, 31), "p", kTestParams, kTestFloor, writeKey, migrate);
    ASSERT_FALSE(shortKey);
    EXPECT_EQ(shortKey.error().code, VaultCeremonyFailure::Case::invalidKeyLength);
    EXPECT_EQ(shortKey.error().keyLength, 31);
    EXPECT_TRUE(order.isEmpty());

    // A failed turn-off run keeps the key file.
    bool removed = false;
    const auto off = VaultDisableExecutor::run(
        keyOf(1), QStringLiteral("/v"),
        [] { return VaultCeremonyOutcome<void>::failure(VaultCeremonyFailure::ofLeftovers({"a.mdlock"})); },
        [&] {
            removed = true;
            return VaultCeremonyOutcome<void>::ok();
        });
    EXPECT_FALSE(off);
    EXPECT_FALSE(removed);
}
