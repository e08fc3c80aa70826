#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingSessionMarker.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

MeetingCheckpoint checkpointOf(const char* session, const char* transcript)
{
    return {QStringLiteral("2026-12-19T12:00:00Z"), QStringLiteral("2026-12-19T12:00:15Z"),
        QString::fromUtf8(transcript), QStringLiteral("zoom"), QString::fromLatin1(session), std::nullopt};
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The user's bits and nobody else's (QFileInfo's user bits are those of the file's owner for its owner).
constexpr auto ownerOnly = QFileDevice::ReadUser | QFileDevice::WriteUser;

} // namespace

TEST(MeetingCheckpoint, DecodesOnlyWellFormedFiles)
{
    const auto plain = VaultLockState::plaintext();
    MeetingCheckpoint withTemplate = checkpointOf("120000-0000abcd", "Me: a/b");
    withTemplate.templateID = QStringLiteral("standup");
    // A checkpoint written after the Stop names its stand-ins; one whose note could not be written says it ended.
    MeetingCheckpoint standing = checkpointOf("120000-0000abcd", "Me: [still decoding #1: we ship]");
    standing.standIns = {{1, false, 16000, 48000, 16000}, {2, true, 0, 32000, 0}};
    standing.ended = true;
    // Since the segments are kept beside the stand-ins, each knows its window's time.
    MeetingCheckpoint placed = standing;
    placed.standIns[0].windowStart = 14.25;
    placed.segments = {{AudioSource::mic, 14.5, 16, QStringLiteral("[still decoding #1: we ship]"), {}, {}},
        {AudioSource::system, 2, 4.75, QStringLiteral("hello \"there\""), 2, {}},
        {AudioSource::system, 5, 6, QStringLiteral("hi"), {}, QStringLiteral("Ann")}};
    // A far line's voice is kept beside it.
    MeetingCheckpoint voiced = placed;
    voiced.farVoices = {{2, 4.75, {0.25f, -1.5f, 0.125f}}};
    // Its note's summary as written from the marks.
    MeetingCheckpoint summarized = standing;
    summarized.writtenSummary = QStringLiteral("## Summary\nWe ship.\n");
    for (const MeetingCheckpoint& c : {checkpointOf("120000-0000abcd", "Me: hi\nThem: hello"), withTemplate, standing,
             placed, voiced, summarized}) {
        const auto bytes = MeetingCheckpoint::encode(c, plain);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->contains("templateID"), c.templateID.has_value());
        EXPECT_EQ(MeetingCheckpoint::decode(*bytes, plain), c);
    }
    EXPECT_TRUE(MeetingCheckpoint::encode(withTemplate, plain)->contains("a\\/b"));
    // A file of the version before, its stand-in without the window's time: read, the time none.
    const std::optional<MeetingCheckpoint> earlier = MeetingCheckpoint::decode(
        R"({"meetingStartedAtISO":"s","lastUpdatedISO":"u","transcript":"Me: [still decoding #1]","sourceSlug":"x",)"
        R"("sessionID":"i","standIns":[{"number":1,"lane":"mic","spillFrom":0,"spillTo":32000,"carrySamples":0}]})",
        plain);
    ASSERT_TRUE(earlier.has_value());
    ASSERT_EQ(earlier->standIns.size(), 1);
    EXPECT_FALSE(earlier->standIns[0].windowStart.has_value());
    EXPECT_TRUE(earlier->segments.isEmpty());

    const QByteArray base = R"("meetingStartedAtISO":"s","lastUpdatedISO":"u","transcript":"t","sourceSlug":"x")";
    const std::pair<const char*, QByteArray> cases[] = {
        {"templateID null", "{" + base + R"(,"sessionID":"i","templateID":null})"},
        {"extra key", "{" + base + R"(,"sessionID":"i","other":1})"},
        {"missing sessionID", "{" + base + "}"},
        {"number for text", "{" + base + R"(,"sessionID":5})"},
        {"number for templateID", "{" + base + R"(,"sessionID":"i","templateID":3})"},
        {"not JSON", "{"},
    };
    const bool decodes[] = {true, true, false, false, false, false};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MeetingCheckpoint::decode(cases[i].second, plain).has_value(), decodes[i]) << cases[i].first;
}

TEST(MeetingCheckpoint, EncryptedVaultTranscriptIsSealed)
{
    const auto key = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x21')));
    MeetingCheckpoint c = checkpointOf("120000-0000abcd", "Me: the secret plan");
    c.standIns = {{1, true, 0, 16000, 0, 1.5}};
    c.segments = {{AudioSource::system, 1.5, 2, QStringLiteral("[still decoding #1: the hidden place]"), {}, {}}};
    c.writtenSummary = QStringLiteral("## Summary\nThe covert budget.\n");
    const auto bytes = MeetingCheckpoint::encode(c, key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->contains("secret"));
    EXPECT_FALSE(bytes->contains("hidden"));
    EXPECT_FALSE(bytes->contains("covert"));
    EXPECT_TRUE(bytes->contains("\"sessionID\":\"120000-0000abcd\""));
    EXPECT_EQ(MeetingCheckpoint::decode(*bytes, key), c);
    EXPECT_FALSE(MeetingCheckpoint::decode(*bytes, VaultLockState::locked()).has_value());
    EXPECT_FALSE(MeetingCheckpoint::decode(*bytes, VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x22')))));
    EXPECT_EQ(MeetingCheckpoint::sessionOf(*bytes), QStringLiteral("120000-0000abcd"));
    EXPECT_FALSE(MeetingCheckpoint::encode(c, VaultLockState::locked()).has_value());
}

// A stand-in's decode put into a text that holds its transcript: the lines of the window it changed, wherever they
// stand whole (a note's transcript and the raw one under it); a copy without them (polished) gets the words on the
// mark's line, and a decode known only by its words puts them there everywhere.
TEST(MeetingStandInWords, RewritesTheLinesOfItsWindowWhereverTheyStand)
{
    const QString before = QStringLiteral("Me: we ship\nThem: [still decoding #1: the far]\nMe: ok");
    // The far side spoke before the user's "ok" and after it, in two voices.
    const QString after = QStringLiteral("Me: we ship\nSpeaker 1: the far side\nMe: ok\nSpeaker 2: agreed");
    const MeetingStandInWords decoded {1, QStringLiteral("the far side agreed"), before, after};
    const MeetingStandInWords wordsOnly {1, QStringLiteral("the far side agreed"), {}, {}};
    const MeetingStandInWords nothing {1, QString(), before, QStringLiteral("Me: we ship\nMe: ok")};
    const struct {
        const char* name;
        MeetingStandInWords decoded;
        QString text;
        QString expected;
    } cases[] = {
        {"the transcript", decoded, before, after},
        {"a note and its raw copy", decoded, "# M\n\n## Transcript\n\n" + before + "\n\n<details>\n" + before + "\n</details>",
            "# M\n\n## Transcript\n\n" + after + "\n\n<details>\n" + after + "\n</details>"},
        {"a polished copy", decoded, QStringLiteral("Me: We ship.\nThem: [still decoding #1: the far]\nMe: OK."),
            QStringLiteral("Me: We ship.\nThem: the far side agreed\nMe: OK.")},
        {"words only", wordsOnly, before, QStringLiteral("Me: we ship\nThem: the far side agreed\nMe: ok")},
        {"a decode of no words", nothing, "## Transcript\n\n" + before + "\n", "## Transcript\n\nMe: we ship\nMe: ok\n"},
        {"lines that stand in no other line", decoded, "Me: we ship\nThem: [still decoding #1: the far]\nMe: okay",
            QStringLiteral("Me: we ship\nThem: the far side agreed\nMe: okay")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decoded.appliedTo(c.text), c.expected) << c.name;
}

TEST(MeetingCheckpointStore, WritesOwnerOnlyIntoANewFolder)
{
    QTemporaryDir dir;
    const MeetingCheckpointStore store {dir.filePath(QStringLiteral("Marrowbeck/meeting-checkpoint.json"))};
    ASSERT_TRUE(store.write(checkpointOf("120000-0000abcd", "Me: one"), VaultLockState::plaintext()));
    EXPECT_EQ(QFileInfo(store.url).permissions() & 0x0FFF, ownerOnly);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("Marrowbeck"))).permissions() & 0x0FF, 0); // group, others
    ASSERT_TRUE(store.write(checkpointOf("120000-0000abcd", "Me: one two"), VaultLockState::plaintext()));
    EXPECT_EQ(MeetingCheckpointStore::read(store.url, VaultLockState::plaintext())->transcript,
        QStringLiteral("Me: one two"));
}

TEST(MeetingCheckpointStore, AnotherSessionsCheckpointIsKeptForRecovery)
{
    QTemporaryDir dir;
    const MeetingCheckpointStore store {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
    const auto plain = VaultLockState::plaintext();
    ASSERT_TRUE(store.write(checkpointOf("110000-00000001", "Me: earlier meeting"), plain));

    // A stop during the new meeting's model load clears only its own checkpoint.
    store.clear(QStringLiteral("120000-00000002"));
    ASSERT_TRUE(QFile::exists(store.url));

    // The new meeting's first checkpoint moves the earlier one aside instead of replacing it.
    ASSERT_TRUE(store.write(checkpointOf("120000-00000002", "Me: new meeting"), plain));
    ASSERT_EQ(store.asideFiles().size(), 1);
    EXPECT_EQ(MeetingCheckpointStore::read(store.asideFiles().at(0), plain)->transcript,
        QStringLiteral("Me: earlier meeting"));
    EXPECT_EQ(MeetingCheckpointStore::read(store.url, plain)->sessionID, QStringLiteral("120000-00000002"));

    store.clear(QStringLiteral("120000-00000002"));
    EXPECT_FALSE(QFile::exists(store.url));
    EXPECT_EQ(store.asideFiles().size(), 1);
    store.clear(QStringLiteral("120000-00000002")); // nothing there: no effect
}

// What a recovery at launch does with several crashed meetings of a sealed vault: it lists every file, reads each
// one's session while the vault is still locked, opens the transcripts once it is unlocked, finds a session's file
// for its partial, and deletes each file it made a note of, and nothing else.
TEST(MeetingCheckpointStore, RecoveryFindsReadsAndRemovesEveryKeptCheckpoint)
{
    QTemporaryDir dir;
    const MeetingCheckpointStore store {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
    const auto key = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x21')));
    EXPECT_TRUE(store.recoverableFiles().isEmpty());
    EXPECT_FALSE(store.fileFor(QStringLiteral("090000-00000001")).has_value());

    const char* sessions[] = {"090000-00000001", "100000-00000002", "110000-00000003"};
    for (const char* session : sessions)
        ASSERT_TRUE(store.write(checkpointOf(session, "Me: words of a crashed meeting"), key));
    put(dir.filePath(QStringLiteral("meeting-checkpoint-damaged.json")), "{not json");

    const QStringList files = store.recoverableFiles();
    ASSERT_EQ(files.size(), 4);
    EXPECT_EQ(files.first(), store.url); // the current meeting's first
    QStringList found;
    for (const QString& path : files) {
        const QString session = MeetingCheckpointStore::sessionOfFile(path);
        if (session.isEmpty()) {
            EXPECT_FALSE(MeetingCheckpointStore::read(path, key).has_value()) << path.toStdString();
            continue;
        }
        found.append(session);
        EXPECT_FALSE(MeetingCheckpointStore::read(path, VaultLockState::locked()).has_value());
        const auto opened = MeetingCheckpointStore::read(path, key);
        ASSERT_TRUE(opened.has_value()) << path.toStdString();
        EXPECT_EQ(opened->sessionID, session);
        EXPECT_EQ(opened->transcript, QStringLiteral("Me: words of a crashed meeting"));
    }
    found.sort();
    EXPECT_EQ(found,
        QStringList(
            {QStringLiteral("090000-00000001"), QStringLiteral("100000-00000002"), QStringLiteral("110000-00000003")}));

    const std::optional<QString> earliest = store.fileFor(QStringLiteral("090000-00000001"));
    ASSERT_TRUE(earliest.has_value());
    EXPECT_NE(*earliest, store.url);
    EXPECT_EQ(store.fileFor(QStringLiteral("110000-00000003")), store.url);

    store.remove(*earliest);
    store.remove(dir.filePath(QStringLiteral("elsewhere.json"))); // not a checkpoint: left alone
    put(dir.filePath(QStringLiteral("elsewhere.json")), "keep");
    store.remove(dir.filePath(QStringLiteral("elsewhere.json")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("elsewhere.json"))));
    EXPECT_FALSE(store.fileFor(QStringLiteral("090000-00000001")).has_value());
    EXPECT_EQ(store.recoverableFiles().size(), 3);
}

TEST(MeetingCheckpointStore, AFailedWriteKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const MeetingCheckpointStore store {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
    ASSERT_TRUE(store.write(checkpointOf("120000-0000abcd", "Me: kept"), VaultLockState::plaintext()));
    const QByteArray before = bytesOf(store.url);
    EXPECT_FALSE(store.write(checkpointOf("120000-0000abcd", "Me: lost"), VaultLockState::locked()));
    EXPECT_EQ(bytesOf(store.url), before);
    const MeetingCheckpointStore blocked {dir.filePath(QStringLiteral("meeting-checkpoint.json/inside.json"))};
    EXPECT_FALSE(blocked.write(checkpointOf("120000-0000abcd", "Me: x"), VaultLockState::plaintext()));
}

TEST(MeetingSessionMarker, ReadsTheSessionLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"session:    120000-0000abcd  \nstarted: x\n", "120000-0000abcd"},
        {"Session: 120000-0000abcd\n", ""},
        {"\n\nsession: first\nsession: second\n", "first"},
        {"started: x\n", ""},
        {"session:\t\n", ""},
    };
    for (const auto& [payload, id] : cases)
        EXPECT_EQ(MeetingSessionMarker::sessionID(QString::fromLatin1(payload)), QString::fromLatin1(id)) << payload;
}

TEST(MeetingSessionMarker, WriteClearAndState)
{
    QTemporaryDir dir;
    const QString at = dir.filePath(QStringLiteral("Marrowbeck/meeting-session.marker"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    using Case = MeetingSessionMarker::State::Case;
    EXPECT_EQ(MeetingSessionMarker::currentState(at, now).kind, Case::absent);
    MeetingSessionMarker::clear(QStringLiteral("a"), at);

    MeetingSessionMarker::write(QStringLiteral("first"), QStringLiteral("2026-12-19T12:00:00Z"), at);
    MeetingSessionMarker::write(QStringLiteral("second"), QStringLiteral("2026-12-19T12:00:00Z"), at);
    EXPECT_EQ(bytesOf(at), QByteArray("session: second\nstarted: 2026-12-19T12:00:00Z\n"));
    EXPECT_EQ(QFileInfo(at).permissions() & 0x0FFF, ownerOnly);
    // A disk that refuses the new marker leaves the old one whole.
    EXPECT_EQ(test::runWithFileSizeLimit(16, [&] {
        MeetingSessionMarker::write(QStringLiteral("third"), QStringLiteral("2026-12-19T12:00:00Z"), at);
        return 0;
    }), 0);
    EXPECT_EQ(bytesOf(at), QByteArray("session: second\nstarted: 2026-12-19T12:00:00Z\n"));

    const QDateTime modified = QFileInfo(at).lastModified();
    EXPECT_EQ(MeetingSessionMarker::currentState(at, modified.addSecs(86399)),
        (MeetingSessionMarker::State {Case::present, QStringLiteral("second")}));
    EXPECT_EQ(MeetingSessionMarker::currentState(at, modified.addSecs(86400)).kind, Case::stale);
    EXPECT_EQ(MeetingSessionMarker::currentState(at, modified.addSecs(-100)).kind, Case::present);

    MeetingSessionMarker::clear(QStringLiteral("first"), at);
    EXPECT_TRUE(QFile::exists(at));
    MeetingSessionMarker::clear(QStringLiteral("second"), at);
    EXPECT_FALSE(QFile::exists(at));

    put(at, "started: x\n");
    MeetingSessionMarker::clear(QStringLiteral("anyone"), at);
    EXPECT_FALSE(QFile::exists(at));
    put(at, "\xff\xfe");
    EXPECT_EQ(MeetingSessionMarker::currentState(at, now).kind, Case::absent);
    MeetingSessionMarker::forceClear(at);
    EXPECT_FALSE(QFile::exists(at));
}

// A stand-in's words take its mark's place wherever the lines merged it; without words the mark goes, and its line
// when only the speaker is left. Another stand-in's mark is not touched.
TEST(MeetingStandIn, ItsWordsReplaceItsMarkAndAnEmptyLineGoes)
{
    const struct {
        const char* text;
        const char* words;
        const char* out;
    } cases[] = {
        {"Me: hi\nThem: [still decoding #1: wii test]\nMe: bye", "we test on monday",
            "Me: hi\nThem: we test on monday\nMe: bye"},
        {"Them: so [still decoding #1] then", "", "Them: so then"},
        {"Me: hi\nThem: [still decoding #1]\nMe: bye", "", "Me: hi\nMe: bye"},
        {"Me: hi\nThem: [still decoding #1]", "", "Me: hi"},
        {"Them: [still decoding #1]\nMe: hi", "", "Me: hi"},
        {"Me: [still decoding #12: a] [still decoding #1: b]", "x", "Me: [still decoding #12: a] x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingStandIn::resolved(QString::fromUtf8(c.text), 1, QString::fromUtf8(c.words)),
            QString::fromUtf8(c.out))
            << c.text;
    EXPECT_EQ(MeetingStandIn::marked(3, QStringLiteral(" we [ship]\n on friday ")),
        QStringLiteral("[still decoding #3: we ship on friday]"));
    EXPECT_FALSE(MeetingStandIn::anyIn(QStringLiteral("Me: [still here] decoding #1")));
}
