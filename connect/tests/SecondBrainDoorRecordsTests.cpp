#include "connect/SecondBrainAgentSnippet.h"
#include "connect/SecondBrainDoorActions.h"
#include "connect/SecondBrainDoorRecords.h"
#include "connect/SecondBrainDoorWire.h"
#include "vault/tests/VaultFixture.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;
using Status = SecondBrainClientRegistry::Status;

namespace {

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'800'000'000 + seconds, Qt::UTC);
}

SecondBrainClientRegistry::Registry twoClaudes()
{
    return {{{"claude", "Claude", Status::denied, at(0), at(1)}, {"codex", "Codex", Status::pending, at(2), at(3)},
        {"claude", "Claude two", Status::pending, at(4), at(5)}}};
}

} // namespace

TEST(SecondBrainClientRegistry, DecisionsTouchOnlyTheFirstClientOfThatId)
{
    const auto registry = twoClaudes();
    const auto approved = SecondBrainClientRegistry::approve("claude", at(100), registry);
    EXPECT_EQ(approved.clients[0], (SecondBrainClientRegistry::Client {"claude", "Claude", Status::approved, at(0), at(100)}));
    EXPECT_EQ(approved.clients[1], registry.clients[1]);
    EXPECT_EQ(approved.clients[2], registry.clients[2]);

    const auto denied = SecondBrainClientRegistry::deny("codex", at(200), approved);
    EXPECT_EQ(denied.clients[1].status, Status::denied);
    EXPECT_EQ(denied.clients[1].lastSeen, at(200));
    EXPECT_EQ(denied.clients[1].firstSeen, at(2));

    EXPECT_EQ(SecondBrainClientRegistry::approve("nobody", at(300), registry), registry);
}

TEST(SecondBrainClientRegistry, FilesRoundTripWithDatesFrom2001)
{
    const auto registry = twoClaudes();
    const auto decoded = SecondBrainClientRegistry::decode(SecondBrainClientRegistry::encode(registry));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, registry);

    const auto entries = SecondBrainAccessLog::decode(
        R"([{"clientID":"claude","verb":"file-answer","target":"x.md","at":0.5}])");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->first().verb, SecondBrainDoorVerb::fileAnswer);
    EXPECT_EQ(entries->first().at, QDateTime::fromMSecsSinceEpoch(978307200500, Qt::UTC));
    EXPECT_EQ(SecondBrainAccessLog::decode(SecondBrainAccessLog::encode(*entries)), entries);
}

TEST(SecondBrainClientRegistry, AnyFaultFailsTheWholeFile)
{
    struct Case {
        const char* what;
        QByteArray registry;
        QByteArray log;
    };
    const QList<Case> cases {
        {"unknown status", R"({"clients":[{"id":"a","displayName":"A","status":"maybe","firstSeen":1,"lastSeen":1}]})", {}},
        {"missing key", R"({"clients":[{"id":"a","status":"pending","firstSeen":1,"lastSeen":1}]})", {}},
        {"date as text", R"({"clients":[{"id":"a","displayName":"A","status":"pending","firstSeen":"2026-01-01T00:00:00Z","lastSeen":1}]})", {}},
        {"not json", "{", {}},
        {"camel-case verb", {}, R"([{"clientID":"a","verb":"fileAnswer","target":"","at":1}])"},
        {"object, not array", {}, R"({"entries":[]})"},
        {"verb missing", {}, R"([{"clientID":"a","target":"","at":1}])"},
    };
    for (const Case& c : cases) {
        if (!c.registry.isEmpty()) {
            EXPECT_FALSE(SecondBrainClientRegistry::decode(c.registry)) << c.what;
        }
        if (!c.log.isEmpty()) {
            EXPECT_FALSE(SecondBrainAccessLog::decode(c.log)) << c.what;
        }
    }
    EXPECT_EQ(SecondBrainClientRegistry::decode(R"({"clients":[]})"), SecondBrainClientRegistry::Registry {});
}

TEST(SecondBrainDoorConsentPresentation, NamesTheTrimmedClientOrThisClient)
{
    const struct {
        QString name;
        QString body;
    } cases[] = {
        {" \n\t ", "This client wants to capture, search, and read your Second Brain. You can revoke this later in Settings."},
        {"", "This client wants to capture, search, and read your Second Brain. You can revoke this later in Settings."},
        {"  claude \n", "claude wants to capture, search, and read your Second Brain. You can revoke this later in Settings."},
    };
    for (const auto& c : cases) {
        const auto prompt = SecondBrainDoorConsentPresentation::present(c.name);
        EXPECT_EQ(prompt.body, c.body);
        EXPECT_EQ(prompt.title, "Allow Second Brain access?");
        EXPECT_EQ(prompt.allowButton, "Allow");
        EXPECT_EQ(prompt.denyButton, "Deny");
    }
}

TEST(SecondBrainDoorRows, ClientsNewestFirstAndLogEntriesNamedByTheRegistry)
{
    const auto rows = SecondBrainDoorClientRowPresentation::rows(twoClaudes(), at(5 + 3 * 3600));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].displayName, "Claude two");
    EXPECT_EQ(rows[0].lastSeenAge, (SecondBrainRelativeTime::Age {SecondBrainRelativeTime::Age::Case::hours, 3}));
    EXPECT_EQ(rows[2].statusLabel, SecondBrainDoorClientRowPresentation::statusLabel(Status::denied));

    const auto log = SecondBrainAccessLogPresentation::rows(
        {{"codex", SecondBrainDoorVerb::search, "q", at(0)}, {"ghost", SecondBrainDoorVerb::read, "p.md", at(1)}},
        twoClaudes(), at(1));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].clientLabel, "ghost");
    EXPECT_EQ(log[1].clientLabel, "Codex");
    EXPECT_EQ(log[1].verbLabel, "Searched");
}

TEST(SecondBrainAgentSnippet, PlainAndSealedForms)
{
    const QString plain = SecondBrainAgentSnippet::generate("/opt/t/tollvane", "/home/u/Notes", "Notes", false);
    EXPECT_TRUE(plain.startsWith("This machine runs Tollvane with a Second Brain for the vault \"Notes\": a markdown "
                                 "wiki at /home/u/Notes/second-brain/wiki, maintained"));
    EXPECT_TRUE(plain.contains("\n\n\"/opt/t/tollvane\" search \"test\"\n\n"));
    EXPECT_TRUE(plain.contains("TOOL MODE, plaintext vault. Use the CLI:\n\n\"/opt/t/tollvane\" capture \"some text\""));
    EXPECT_TRUE(plain.contains("cat \"/home/u/Notes/second-brain/wiki/some-page.md\"\n\nWrite-back:"));
    EXPECT_TRUE(plain.contains("which agent wrote the note.\n\nIf the user asks you to edit"));
    EXPECT_TRUE(plain.endsWith("Then wait for the user's question."));
    EXPECT_EQ(plain.count("search \"Notes\""), 2);
    EXPECT_FALSE(plain.contains('{'));

    const QString sealed = SecondBrainAgentSnippet::generate("/opt/t/tollvane", "/home/u/Notes", "Notes", true);
    EXPECT_TRUE(sealed.contains("TOOL MODE, encrypted vault. This vault's files on disk are sealed ciphertext "
                                "(everything under /home/u/Notes is encrypted)"));
    EXPECT_FALSE(sealed.contains("rg \"some query\""));
    EXPECT_FALSE(sealed.contains("edited_by"));
    EXPECT_TRUE(sealed.contains("which agent wrote the note.\n\nScope: stay confined to /home/u/Notes."));
    EXPECT_EQ(sealed.count("\n\n\n"), 0);

    // No vault: the wiki path is the bare suffix; a slot's value that looks like a slot stays as given.
    const QString none = SecondBrainAgentSnippet::generate("{vaultName}", "", "", false);
    EXPECT_TRUE(none.contains("a markdown wiki at /second-brain/wiki,"));
    EXPECT_TRUE(none.contains("\"{vaultName}\" search \"test\""));
}

TEST(SecondBrainDoorWire, RequestsAnswersAndAgentNames)
{
    const SecondBrainDoorWire::Request request {"claude", "file-answer", {"q?", "a \"quoted\"\nline"}};
    EXPECT_EQ(SecondBrainDoorWire::parseRequest(SecondBrainDoorWire::encode(request)), request);
    EXPECT_EQ(SecondBrainDoorWire::parseRequest(R"({"verb":"search","arguments":["x"]})")->agent, "");
    EXPECT_FALSE(SecondBrainDoorWire::parseRequest(R"({"verb":"search","arguments":[1]})"));
    EXPECT_FALSE(SecondBrainDoorWire::parseRequest(R"({"verb":"search"})"));
    EXPECT_FALSE(SecondBrainDoorWire::parseRequest(QByteArray(SecondBrainDoorWire::maxLineBytes + 1, ' ')));
    const SecondBrainDoorWire::Answer refused {false, {}, "refused", "no"};
    EXPECT_EQ(SecondBrainDoorWire::parseAnswer(SecondBrainDoorWire::encode(refused)), refused);

    const struct {
        QString typed;
        std::optional<QString> name;
    } names[] = {{" Claude ", "claude"}, {"my-agent-2", "my-agent-2"}, {"", std::nullopt}, {"a b", std::nullopt},
        {"../x", std::nullopt}, {QString(33, 'a'), std::nullopt}, {"é", std::nullopt}};
    for (const auto& n : names)
        EXPECT_EQ(SecondBrainDoorWire::agentName(n.typed), n.name) << qPrintable(n.typed);

    qputenv("XDG_RUNTIME_DIR", "");
    EXPECT_FALSE(SecondBrainDoorWire::socketPath("/x"));
}

namespace {

struct DoorVault : test::FixtureVault {
    DoorVault()
    {
        mkdir("second-brain/inbox");
        write("second-brain/wiki/index.md", "# Index\n- [[topics/rust]]\n");
        write("second-brain/wiki/topics/rust.md", "# Rust\nOwnership and borrowing notes.\n");
        write("private/diary.md", "Ownership of the house.\n");
    }
    SecondBrainDoorActions::Outcome run(SecondBrainDoorVerb verb, const QStringList& arguments,
        const VaultLockState& state = VaultLockState::plaintext(), qint64 when = 0) const
    {
        return SecondBrainDoorActions::perform("claude", verb, arguments, root, state, at(when));
    }
};

} // namespace

TEST(SecondBrainDoorActions, SearchSeesOnlyTheWikiAndLogsTheQueryOfAPlainVault)
{
    DoorVault vault;
    const auto found = vault.run(SecondBrainDoorVerb::search, {"ownership"});
    ASSERT_TRUE(found.answer.ok);
    EXPECT_TRUE(found.answer.output.contains("second-brain/wiki/topics/rust.md"));
    EXPECT_TRUE(found.answer.output.contains("Ownership and borrowing notes."));
    EXPECT_FALSE(found.answer.output.contains("diary"));
    ASSERT_TRUE(found.logged);
    EXPECT_EQ(found.logged->target, "ownership");

    const auto nothing = vault.run(SecondBrainDoorVerb::search, {"zebra"});
    EXPECT_TRUE(nothing.answer.ok);
    EXPECT_EQ(nothing.answer.output, "No wiki pages match.");

    test::FixtureVault sealed;
    sealed.seal("second-brain/wiki/topics/rust.md", "# Rust\nOwnership\n", test::testKey());
    const auto secret = SecondBrainDoorActions::perform("claude", SecondBrainDoorVerb::search, {"ownership"},
        sealed.root, VaultLockState::unlocked(test::testKey()), at(0));
    EXPECT_TRUE(secret.answer.output.contains("second-brain/wiki/topics/rust.md"));
    ASSERT_TRUE(secret.logged);
    EXPECT_EQ(secret.logged->target, "");
}

TEST(SecondBrainDoorActions, ReadStaysInTheWikiOnceLinksResolve)
{
    DoorVault vault;
    for (const QString& named : {QString("topics/rust.md"), QString("second-brain/wiki/topics/rust"),
             vault.path("second-brain/wiki/topics/rust.md")}) {
        const auto read = vault.run(SecondBrainDoorVerb::read, {named});
        ASSERT_TRUE(read.answer.ok) << qPrintable(named) << qPrintable(read.answer.message);
        EXPECT_EQ(read.answer.output, "# Rust\nOwnership and borrowing notes.\n");
        EXPECT_EQ(read.logged->target, "second-brain/wiki/topics/rust.md");
    }
    ASSERT_TRUE(QFile::link(vault.path("private/diary.md"), vault.path("second-brain/wiki/diary.md")));
    for (const QString& named : {QString("diary.md"), QString("../../private/diary.md"), QString("private/diary.md"),
             QString("/etc/passwd")}) {
        const auto read = vault.run(SecondBrainDoorVerb::read, {named});
        EXPECT_FALSE(read.answer.ok) << qPrintable(named);
        EXPECT_FALSE(read.answer.output.contains("house")) << qPrintable(named);
        EXPECT_FALSE(read.logged) << qPrintable(named);
    }
}

TEST(SecondBrainDoorActions, WritesTakeFreshNamesAndLogPathsNotText)
{
    DoorVault vault;
    const auto first = vault.run(SecondBrainDoorVerb::capture, {"a private thought"});
    const auto second = vault.run(SecondBrainDoorVerb::capture, {"another"});
    ASSERT_TRUE(first.answer.ok && second.answer.ok);
    EXPECT_EQ(first.logged->target, "second-brain/inbox/agent-claude-20270115-080000.md");
    EXPECT_EQ(second.logged->target, "second-brain/inbox/agent-claude-20270115-080000-2.md");
    QFile captured(vault.path(first.logged->target));
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    EXPECT_TRUE(captured.readAll().contains("created_by: claude\n"));

    vault.write("second-brain/wiki/synthesis/why-rust.md", "theirs");
    const auto filed = vault.run(SecondBrainDoorVerb::fileAnswer, {"Why Rust?", "Because ownership."});
    ASSERT_TRUE(filed.answer.ok);
    EXPECT_EQ(filed.logged->target, "second-brain/wiki/synthesis/why-rust-2.md");
    QFile kept(vault.path("second-brain/wiki/synthesis/why-rust.md"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "theirs");

    EXPECT_FALSE(vault.run(SecondBrainDoorVerb::capture, {"  "}).answer.ok);
    EXPECT_FALSE(vault.run(SecondBrainDoorVerb::fileAnswer, {"only a question"}).answer.ok);
}

TEST(SecondBrainDoorActions, ALockedVaultRefusesEveryVerb)
{
    DoorVault vault;
    for (auto verb : {SecondBrainDoorVerb::capture, SecondBrainDoorVerb::search, SecondBrainDoorVerb::read,
             SecondBrainDoorVerb::fileAnswer}) {
        const auto outcome = vault.run(verb, {"x", "y"}, VaultLockState::locked());
        EXPECT_EQ(outcome.answer.error, "locked");
        EXPECT_FALSE(outcome.logged);
    }
    EXPECT_TRUE(QDir(vault.path("second-brain/inbox")).isEmpty());
}
