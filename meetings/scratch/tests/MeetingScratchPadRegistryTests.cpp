#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// The registry's save timer on a clock the test moves: like the timer, one wait at a time, started over by each
// change.
struct ManualSaveTimer {
    double now = 0;
    std::optional<double> dueAt;
    std::function<void()> due;
    int restarts = 0;

    void restart(double seconds, std::function<void()> action)
    {
        dueAt = now + seconds;
        due = std::move(action);
        ++restarts;
    }
    void advance(double seconds)
    {
        now += seconds;
        if (dueAt && *dueAt <= now) {
            dueAt.reset();
            std::exchange(due, {})();
        }
    }
};

// A registry over a temporary drafts folder whose pauses run on a clock the test moves.
struct RegistryRig {
    QTemporaryDir root;
    std::shared_ptr<ManualSaveTimer> clock = std::make_shared<ManualSaveTimer>();
    MeetingScratchDraftStore store {root.filePath("meeting-scratch")};
    QStringList recoveries;
    std::unique_ptr<MeetingScratchPadRegistry> registry;

    RegistryRig()
    {
        MeetingScratchPadRegistry::Hooks hooks;
        hooks.restartSaveTimer
            = [clock = clock](double seconds, std::function<void()> due) { clock->restart(seconds, std::move(due)); };
        hooks.lockState = [] { return VaultLockState::plaintext(); };
        hooks.recoverOtherSessions = [this](const QString& id) { recoveries.append(id); };
        registry = std::make_unique<MeetingScratchPadRegistry>(store, hooks);
    }

    void type(const QString& text)
    {
        registry->setText(text);
        registry->noteTyping();
    }
    // Lets the pending pause end and the save it runs.
    int settle(int pendingPauses)
    {
        EXPECT_EQ(std::exchange(clock->restarts, 0), pendingPauses);
        QSignalSpy saved(registry.get(), &MeetingScratchPadRegistry::persisted);
        clock->advance(MeetingScratchPadRegistry::saveDelaySeconds);
        return int(saved.size());
    }
    std::optional<MeetingScratchDraft> draft(const QString& id) const
    {
        return store.load(id, VaultLockState::plaintext());
    }
};

} // namespace

TEST(MeetingScratchPadRegistryTest, TypingWithinTheDelayWritesOneDraftWithTheLastText)
{
    RegistryRig rig;
    rig.registry->beginSession("s1");
    rig.type("a");
    rig.type("ab");
    rig.type("abc");
    EXPECT_FALSE(rig.draft("s1")) << "nothing before the pause ends";
    rig.clock->advance(MeetingScratchPadRegistry::saveDelaySeconds - 0.1);
    EXPECT_FALSE(rig.draft("s1"));
    EXPECT_EQ(rig.settle(3), 1);
    ASSERT_TRUE(rig.draft("s1"));
    EXPECT_EQ(rig.draft("s1")->text, "abc");

    rig.type("   ");
    EXPECT_EQ(rig.settle(1), 1);
    EXPECT_FALSE(rig.draft("s1")) << "an emptied pad removes its draft";
}

TEST(MeetingScratchPadRegistryTest, OwnWritesAreToldApartFromTyping)
{
    RegistryRig rig;
    rig.registry->beginSession("s");
    rig.registry->seed("### Agenda\n");
    rig.registry->noteTyping(); // the editor reports the seeded text
    EXPECT_EQ(rig.registry->seededSkeleton(), QString("### Agenda\n"));
    EXPECT_EQ(rig.settle(1), 1);
    EXPECT_FALSE(rig.draft("s")) << "an untouched skeleton is worth no file";

    rig.type("### Agenda\n- budget\n");
    EXPECT_EQ(rig.settle(1), 1);
    ASSERT_TRUE(rig.draft("s"));
    EXPECT_EQ(rig.draft("s")->seededSkeleton, QString("### Agenda\n"));
    EXPECT_EQ(rig.registry->effectiveText(), "### Agenda\n- budget\n");
}

TEST(MeetingScratchPadRegistryTest, BeginSessionRestoresItsOwnDraftOnlyAndSweepsTheOthers)
{
    RegistryRig rig;
    rig.store.save({"s1", "restored", QStringLiteral("before"), QStringLiteral("after"), QStringLiteral("### A\n")},
        VaultLockState::plaintext());
    // Another session's draft under this session's file name.
    QFile::copy(rig.store.filePath("s1"), rig.store.filePath("s2"));

    rig.registry->beginSession("s1");
    EXPECT_EQ(rig.registry->text(), "restored");
    EXPECT_EQ(rig.registry->preEnhanceText(), QString("before"));
    EXPECT_EQ(rig.registry->lastEnhancedText(), QString("after"));
    EXPECT_EQ(rig.registry->seededSkeleton(), QString("### A\n"));

    rig.registry->beginSession("s2");
    EXPECT_EQ(rig.registry->text(), "");
    EXPECT_FALSE(rig.registry->preEnhanceText());
    EXPECT_FALSE(rig.registry->seededSkeleton());
    EXPECT_EQ(rig.registry->sessionID(), "s2");
    EXPECT_EQ(rig.recoveries, (QStringList {"s1", "s2"}));
}

TEST(MeetingScratchPadRegistryTest, CarryForwardPutsTheCarriedPadInFront)
{
    struct Row {
        const char* carried;
        const char* pad;
        const char* expected;
    } rows[] = {
        {"A", "B", "A\n\nB"},
        {"A", "A\n\nB", "A\n\nB"},
        {"A", "", "A"},
        {"  ", "B", "B"},
    };
    for (const Row& row : rows) {
        RegistryRig rig;
        rig.registry->beginSession("s");
        rig.registry->setText(row.pad);
        rig.registry->carryForward(row.carried);
        EXPECT_EQ(rig.registry->text(), row.expected) << row.carried << " + " << row.pad;
    }

    // A pad held over from the ended session is replaced, not repeated.
    RegistryRig rig;
    rig.registry->beginSession("old");
    rig.registry->setText("held");
    rig.registry->applyAfterMeeting(MeetingScratchPad::KeepShown {"held", "old"});
    EXPECT_EQ(rig.registry->carriedFromSessionID(), QString("old"));
    rig.registry->beginSession("new");
    EXPECT_EQ(rig.registry->text(), "held") << "a new session keeps the carried text";
    rig.registry->carryForward(" C ");
    EXPECT_EQ(rig.registry->text(), "C");
    EXPECT_FALSE(rig.registry->carriedFromSessionID());
}

TEST(MeetingScratchPadRegistryTest, AfterMeetingKeepsRemovesOrHoldsTheDraft)
{
    RegistryRig rig;
    QSignalSpy hidden(rig.registry.get(), &MeetingScratchPadRegistry::windowHideRequested);
    rig.registry->beginSession("s");
    rig.type("notes");
    rig.registry->applyAfterMeeting(MeetingScratchPad::KeepForRecovery {});
    ASSERT_TRUE(rig.draft("s")) << "kept for the next launch";
    EXPECT_EQ(hidden.size(), 0);

    rig.registry->applyAfterMeeting(MeetingScratchPad::KeepRemainder {"later"});
    EXPECT_EQ(rig.draft("s")->text, "later");
    EXPECT_EQ(rig.registry->sessionID(), "s");

    rig.type("later, typed");
    rig.registry->applyAfterMeeting(MeetingScratchPad::Merged {});
    EXPECT_FALSE(rig.draft("s"));
    EXPECT_EQ(rig.registry->text(), "");
    EXPECT_EQ(rig.registry->sessionID(), "");
    EXPECT_EQ(hidden.size(), 1);
    // The pause begun before the merge finds nothing to save.
    rig.clock->advance(1);
    EXPECT_TRUE(rig.store.allDrafts(VaultLockState::plaintext()).isEmpty());
}

TEST(MeetingScratchPadTest, DecideAfterMeeting)
{
    using P = MeetingScratchPad;
    struct Row {
        const char* merged;
        const char* current;
        bool noteWritten;
        P::AfterMeeting expected;
    } rows[] = {
        {"", "  ", false, P::NothingToMerge {}},
        {"", "x", false, P::KeepForRecovery {}},
        {"Plan\n", "Plan\nlater", true, P::KeepRemainder {"later"}},
        {"Plan", "Plan", true, P::Merged {}},
        {"Plan", "New plan", true, P::KeepRemainder {"New plan"}},
        {"Plan", "Planet", true, P::KeepRemainder {"et"}},
        {"", "x", true, P::KeepRemainder {"x"}},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(P::decideAfterMeeting(row.merged, row.current, row.noteWritten) == row.expected)
            << row.merged << " / " << row.current;
}

TEST(MeetingScratchPadTest, DecideAtStop)
{
    using P = MeetingScratchPad;
    struct Row {
        const char* name;
        P::Stop stop;
        P::AfterMeeting expected;
    } rows[] = {
        {"merged whole keeps showing for a continuation", {true, true, "Plan", "", "s1", "Plan", "Plan", false},
            P::KeepShown {"Plan", "s1"}},
        {"typed after the merge", {true, true, "Plan", "", "s1", "Plan\nlater", "Plan\nlater", false},
            P::KeepRemainder {"later"}},
        {"no note", {true, false, "Plan", "", "s1", "Plan", "Plan", false}, P::KeepForRecovery {}},
        {"skeleton only, template filled", {true, true, "", "## Enhanced notes\nx", "s1", "", "### A\n", true},
            P::CarryFilledTemplate {"## Enhanced notes\nx", "s1"}},
        {"skeleton only, nothing filled", {true, true, "", " ", "s1", "", "### A\n", true}, P::NothingToMerge {}},
        {"nothing captured, carried pad", {false, true, "Plan", "", "s1", "Plan", "Plan", false}, P::Merged {}},
        {"nothing captured, no carried pad", {false, false, "", "", "s1", "x", "x", false}, P::KeepForRecovery {}},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(P::decideAtStop(row.stop) == row.expected) << row.name;
}

TEST(MeetingScratchPadRegistryTest, OtherThreadsReadTheEffectiveTextAsLastWritten)
{
    RegistryRig rig;
    rig.registry->beginSession("s1");
    rig.registry->seed("### Today\n");
    QString seen;
    std::thread reader([&] { seen = rig.registry->effectiveTextAnyThread(); });
    reader.join();
    EXPECT_EQ(seen, "");
    rig.type("### Today\nship it");
    reader = std::thread([&] { seen = rig.registry->effectiveTextAnyThread(); });
    reader.join();
    EXPECT_EQ(seen, "### Today\nship it");
}

namespace {
int threadsOfThisProcess()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A drafts folder for registries that wait on the application's own timer, in real time.
struct RealTimeDrafts {
    QTemporaryDir root;
    MeetingScratchDraftStore store {root.filePath("meeting-scratch")};

    std::unique_ptr<MeetingScratchPadRegistry> registry() const
    {
        MeetingScratchPadRegistry::Hooks hooks;
        hooks.lockState = [] { return VaultLockState::plaintext(); };
        return std::make_unique<MeetingScratchPadRegistry>(store, hooks);
    }
    std::optional<QString> text(const QString& id) const
    {
        const auto draft = store.load(id, VaultLockState::plaintext());
        return draft ? std::optional<QString>(draft->text) : std::nullopt;
    }
};
} // namespace

TEST(MeetingScratchPadRegistryTest, RapidPausesOnManySessionsTakeNoThreadAndSaveEachSessionsLastTextOnce)
{
    RealTimeDrafts drafts;
    const auto registry = drafts.registry();
    QStringList savedSessions;
    QObject::connect(
        registry.get(), &MeetingScratchPadRegistry::persisted, [&] { savedSessions << registry->sessionID(); });

    const int threadsBefore = threadsOfThisProcess();
    QStringList sessions;
    for (int s = 0; s < 40; ++s) {
        sessions << QString("s%1").arg(s);
        registry->beginSession(sessions.last());
        for (int edit = 1; edit <= 5; ++edit) {
            registry->setText(QString("%1 edit %2").arg(sessions.last()).arg(edit));
            registry->noteTyping();
        }
        EXPECT_EQ(threadsOfThisProcess(), threadsBefore) << "session " << s;
    }
    ASSERT_TRUE(test::waitFor([&] { return savedSessions.size() == sessions.size(); }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(savedSessions, sessions) << "each session once, in the order typed";
    for (const QString& id : sessions)
        EXPECT_EQ(drafts.text(id), id + " edit 5");
}

TEST(MeetingScratchPadRegistryTest, QuittingWithinAPauseStillSavesTheLastText)
{
    RealTimeDrafts drafts;
    auto registry = drafts.registry();
    registry->beginSession("s1");
    registry->setText("typed just before quitting");
    registry->noteTyping();
    registry.reset();
    EXPECT_EQ(drafts.text("s1"), QString("typed just before quitting"));
}
