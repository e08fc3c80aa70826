#include "meetings/finalize/tests/FinalizeFixture.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "testing/QtPrinters.h"
#include "vault/notes/VaultWriter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using test::FinalizeFixture;
using test::readText;
using test::writeText;

namespace {

MeetingFinalizer::Input call(const QString& session = QStringLiteral("160509-abcd1234"))
{
    MeetingFinalizer::Input input;
    input.transcript = QStringLiteral("Me: Let's move the launch to Friday.\nThem: Fine, I'll tell the team.");
    input.source = QStringLiteral("marrowbeck");
    input.sessionID = session;
    return input;
}

} // namespace

TEST(MeetingFinalizer, WritesTheNoteIntoMeetingsStampedWithItsSessionAndLinksItFromTheDaysJournal)
{
    FinalizeFixture f;
    f.reply = FinalizeFixture::modelNote("Launch date", "The launch moves to Friday.");
    const FinalizeResult result = f.finalizer().finalize(call());

    const QString path = f.meetingFile("2025-03-04 Launch date");
    ASSERT_EQ(result.url, path);
    EXPECT_TRUE(result.structured);
    const QString note = readText(path);
    EXPECT_TRUE(note.startsWith("---\ntitle: \"Launch date\"\n")) << note.toStdString();
    EXPECT_TRUE(note.contains("\ntype: meeting\n"));
    EXPECT_TRUE(note.contains("\nsession: 160509-abcd1234\n"));
    EXPECT_TRUE(note.contains("\n## Summary\n\nThe launch moves to Friday.\n"));
    EXPECT_FALSE(note.contains("No summary")) << note.toStdString();
    EXPECT_TRUE(
        note.contains("\n## Transcript\n\nMe: Let's move the launch to Friday.\nThem: Fine, I'll tell the team.\n"));
    EXPECT_TRUE(f.journal().contains("- 16:05 [[2025-03-04 Launch date]]: The launch moves to Friday.\n"))
        << f.journal().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(f.vault).filePath("Home.md")));
}

TEST(MeetingFinalizer, RecordsWhichLinesTheModelTookFromTheTranscriptBesideTheNote)
{
    FinalizeFixture f;
    MeetingNote reply = FinalizeFixture::modelNote("Launch date", "The launch moves to Friday.");
    reply.decisions = QStringList {"Ship on Friday"};
    reply.provenanceSpans = {{"- Ship on Friday", 0, 1}}; // the line as the model wrote it
    f.reply = reply;
    const QString sidecar = QDir(f.meetings()).filePath("2025-03-04 Launch date.provenance.json");
    f.finalizer().finalize(call());
    const auto provenance = NoteProvenance::fromJson(readText(sidecar).toUtf8());
    ASSERT_TRUE(provenance);
    ASSERT_EQ(provenance->blocks.size(), 1);
    EXPECT_EQ(provenance->blocks.front().origin, BlockOrigin::ai(0, 1));

    // Nothing derived: nothing to record.
    FinalizeFixture plain;
    plain.reply = FinalizeFixture::modelNote("Launch date");
    plain.finalizer().finalize(call());
    EXPECT_FALSE(QFile::exists(QDir(plain.meetings()).filePath("2025-03-04 Launch date.provenance.json")));
}

TEST(MeetingFinalizer, AnEmptyTranscriptCallsNoClosureAndWritesNothing)
{
    FinalizeFixture f;
    MeetingFinalizer::Input input = call();
    input.transcript.clear();
    EXPECT_EQ(f.finalizer().finalize(input), FinalizeResult {});
    EXPECT_EQ(f.structureCalls + f.polishCalls, 0);
    EXPECT_FALSE(QDir(f.meetings()).exists());
}

TEST(MeetingFinalizer, AVaultRootThatGoesAwayWhileTheModelsRunWritesNothingAndReportsNothing)
{
    FinalizeFixture f;
    test::ReportLog reports;
    f.reply = FinalizeFixture::modelNote("Launch date");
    MeetingFinalizer finalizer = f.finalizer();
    finalizer.vaultRoot.reset();
    int asked = 0;
    finalizer.resolveVaultRoot
        = [&]() -> std::optional<QString> { return ++asked == 1 ? std::optional<QString>(f.vault) : std::nullopt; };
    EXPECT_EQ(finalizer.finalize(call()), FinalizeResult {});
    EXPECT_EQ(f.structureCalls, 1);
    EXPECT_FALSE(QDir(f.meetings()).exists());
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST(MeetingFinalizer, WithoutAStructuredNoteTheTitleComesFromTheEventThenTheCleanedWindowThenMeeting)
{
    struct Case {
        std::optional<QString> event;
        std::optional<QString> window;
        QString stem;
    };
    const Case cases[] = {
        {"Quarterly planning", "Roadmap | Microsoft Teams", "2025-03-04 Quarterly planning"},
        {std::nullopt, "Roadmap | Microsoft Teams", "2025-03-04 Roadmap"},
        {std::nullopt, "Microsoft Teams", "2025-03-04 Meeting"},
        {std::nullopt, std::nullopt, "2025-03-04 Meeting"},
    };
    for (const Case& c : cases) {
        FinalizeFixture f;
        MeetingFinalizer::Input input = call();
        input.appContext = MeetingFinalizer::AppContext {QStringLiteral("Microsoft Teams"), c.window};
        if (c.event)
            input.calendarEvent = MeetingFinalizer::CalendarEvent {QStringLiteral("evt-1"), *c.event, {}};
        const FinalizeResult result = f.finalizer().finalize(input);
        EXPECT_EQ(result.url, f.meetingFile(c.stem));
        EXPECT_FALSE(result.structured);
        const QString note = readText(f.meetingFile(c.stem));
        EXPECT_TRUE(note.contains("\ntags: [meeting]\n")) << note.toStdString();
        EXPECT_FALSE(note.contains("## Summary"));
        // The note itself says the summary is missing, not only the notice the save posts.
        EXPECT_TRUE(note.contains("\n> **No summary:** this meeting could not be summarized.")) << note.toStdString();
    }
}

// With cleanup switched off no model sees the transcript, and the note says why it has no summary, as the notice does.
TEST(MeetingFinalizer, WithCleanupOffNoModelSummarizesAndTheNoteSaysCleanupIsOff)
{
    FinalizeFixture f;
    f.reply = FinalizeFixture::modelNote("Launch date");
    MeetingFinalizer finalizer = f.finalizer();
    finalizer.cleanupOff = true;
    const FinalizeResult result = finalizer.finalize(call());
    ASSERT_TRUE(result.url);
    EXPECT_FALSE(result.structured);
    EXPECT_EQ(f.structureCalls, 0);
    EXPECT_EQ(f.polishCalls, 0);
    const QString note = readText(*result.url);
    EXPECT_TRUE(note.contains("\n> **No summary:** cleanup is switched off in Settings, so Tollvane didn't summarize "
                              "this meeting. The full transcript is below.\n"))
        << note.toStdString();
    EXPECT_FALSE(note.contains("could not be summarized")) << note.toStdString();
}

TEST(MeetingFinalizer, TheEventsTitleAndNonEmptyAttendeesWinOverTheModels)
{
    FinalizeFixture f;
    MeetingNote reply = FinalizeFixture::modelNote("Launch date");
    reply.attendees = QStringList {"Dana"};
    f.reply = reply;
    MeetingFinalizer::Input input = call();
    input.calendarEvent = MeetingFinalizer::CalendarEvent {"evt-7", "Launch sync", {}};
    EXPECT_TRUE(readText(*f.finalizer().finalize(input).url).contains("\nattendees: [Dana]\n"));

    input.sessionID = "170000-ffff0000";
    input.calendarEvent->attendees = QStringList {"Ari", "Kim"};
    const QString note = readText(*f.finalizer().finalize(input).url);
    EXPECT_TRUE(note.contains("\nattendees: [Ari, Kim]\n"));
    EXPECT_TRUE(note.contains("\ncalendar_event: \"evt-7\"\n"));
    EXPECT_TRUE(note.startsWith("---\ntitle: \"Launch sync\"\n"));
}

TEST(MeetingFinalizer, ARecoveredMeetingCarriesTheRecoveredTagOnce)
{
    for (const QStringList& tags : {QStringList {"planning"}, QStringList {"recovered", "planning"}}) {
        FinalizeFixture f;
        MeetingNote reply = FinalizeFixture::modelNote("Launch date");
        reply.tags = tags;
        f.reply = reply;
        MeetingFinalizer::Input input = call();
        input.recovered = true;
        const QString note = readText(*f.finalizer().finalize(input).url);
        EXPECT_EQ(note.count("recovered"), 1) << note.toStdString();
    }
}

TEST(MeetingFinalizer, NamesTheFileByDayAndTitleAndOverwritesOnlyItsOwnSessionsNote)
{
    struct Case {
        const char* name;
        QList<std::pair<QString, QString>> existing; // stem, stamped session
        QString session;
        QString stem;
        bool overwrites;
    };
    const Case cases[] = {
        {"letter case still occupies", {{"2025-03-04 launch date", "other"}}, "mine", "2025-03-04 Launch date 2",
            false},
        {"own session overwritten", {{"2025-03-04 Launch date", "mine"}}, "mine", "2025-03-04 Launch date", true},
        {"own session overwritten in its own spelling", {{"2025-03-04 launch DATE", "mine"}}, "mine",
            "2025-03-04 launch DATE", true},
        {"own session behind the counter", {{"2025-03-04 Launch date", "other"}, {"2025-03-04 Launch date 2", "mine"}},
            "mine", "2025-03-04 Launch date 2", true},
        {"empty session never matches", {{"2025-03-04 Launch date", ""}}, "", "2025-03-04 Launch date 2", false},
        {"unstamped note is never overwritten", {{"2025-03-04 Launch date", ""}}, "mine", "2025-03-04 Launch date 2",
            false},
    };
    for (const Case& c : cases) {
        FinalizeFixture f;
        for (const auto& [stem, session] : c.existing)
            writeText(f.meetingFile(stem),
                session.isEmpty() ? QStringLiteral("plain\n")
                                  : "---\ntitle: \"x\"\nsession: " + session + "\n---\n\nearlier\n");
        f.reply = FinalizeFixture::modelNote("Launch date");
        const FinalizeResult result = f.finalizer().finalize(call(c.session));
        EXPECT_EQ(result.url, f.meetingFile(c.stem)) << c.name;
        EXPECT_EQ(
            f.meetingFiles().filter(QRegularExpression("\\.md$")).size(), c.existing.size() + (c.overwrites ? 0 : 1))
            << c.name;
        EXPECT_EQ(f.journal().count("[["), c.overwrites ? 0 : 1) << c.name;
    }
}

TEST(MeetingFinalizer, FinalizingTheSameSessionTwiceOverwritesAndAddsNoSecondJournalLine)
{
    FinalizeFixture f;
    f.reply = FinalizeFixture::modelNote("Launch date");
    const auto first = f.finalizer().finalize(call());
    const auto second = f.finalizer().finalize(call());
    EXPECT_EQ(first.url, second.url);
    EXPECT_EQ(f.journal().count("[[2025-03-04 Launch date]]"), 1);

    f.reply = FinalizeFixture::modelNote("Budget");
    EXPECT_EQ(f.finalizer().finalize(call()).url, f.meetingFile("2025-03-04 Budget"));
    EXPECT_EQ(f.meetingFiles().filter(QRegularExpression("\\.md$")).size(), 2);
}

TEST(MeetingFinalizer, JournalLinkOfALongTitleNamesTheNoteFile)
{
    // The journal passes the stem through the writer's 80-character rule; a stem longer than that would link to a
    // note that does not exist.
    FinalizeFixture f;
    f.reply = FinalizeFixture::modelNote(QString(100, u'x'));
    const FinalizeResult result = f.finalizer().finalize(call());
    ASSERT_TRUE(result.url);
    const QString stem = QFileInfo(*result.url).completeBaseName();
    EXPECT_LE(stem.size(), 80);
    EXPECT_TRUE(f.journal().contains("[[" + stem + "]]")) << f.journal().toStdString();
}

TEST(MeetingFinalizer, ANamedProjectGetsItsProjectNote)
{
    FinalizeFixture f;
    MeetingNote reply = FinalizeFixture::modelNote("Launch date");
    reply.project = "Atlas";
    f.reply = reply;
    const QString note = readText(*f.finalizer().finalize(call()).url);
    EXPECT_TRUE(note.contains("\nproject: \"[[Atlas]]\"\n"));
    EXPECT_TRUE(QFile::exists(QDir(f.vault).filePath("projects/Atlas.md")));
}

TEST(MeetingFinalizer, AWriteRefusedByALockedVaultIsReportedAndGivesNoURL)
{
    FinalizeFixture f;
    test::ReportLog reports;
    f.reply = FinalizeFixture::modelNote("Launch date");
    const auto before = vaultcrypto::VaultCryptoSession::current();
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    const FinalizeResult result = f.finalizer().finalize(call());
    vaultcrypto::VaultCryptoSession::setCurrent(before);
    EXPECT_EQ(result, FinalizeResult {});
    EXPECT_TRUE(
        reports.lines().contains("[meeting.meeting_note_write_failed] MeetingFinalizer note write failed: lockedVault"))
        << reports.lines().join('\n').toStdString();
    EXPECT_TRUE(f.journal().isEmpty());
}

TEST(MeetingFinalizer, AFailedWriteIsReportedAndLeavesNoJournalLine)
{
    FinalizeFixture f;
    test::ReportLog reports;
    writeText(f.meetings(), "a file where the folder should be");
    f.reply = FinalizeFixture::modelNote("Launch date");
    EXPECT_EQ(f.finalizer().finalize(call()), FinalizeResult {});
    EXPECT_TRUE(reports.codes().contains("meeting.meeting_note_write_failed"));
    EXPECT_TRUE(f.journal().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(f.vault).filePath("Home.md")));
}

TEST(MeetingFinalizer, FindsASessionsNoteByItsStampWhateverItsFileIsCalled)
{
    FinalizeFixture f;
    writeText(f.meetingFile("b renamed by the user"), "---\nsession: s-1\n---\n");
    writeText(f.meetingFile("c later copy"), "---\nsession: s-1\n---\n");
    writeText(f.meetingFile("a other"), "---\nsession: s-2\n---\n");
    writeText(QDir(f.meetings()).filePath("notes.txt"), "---\nsession: s-3\n---\n");
    EXPECT_EQ(MeetingFinalizer::noteURL(f.vault, "s-1"), f.meetingFile("b renamed by the user"));
    EXPECT_TRUE(MeetingFinalizer::sessionAlreadySaved(f.vault, "s-2"));
    EXPECT_FALSE(MeetingFinalizer::sessionAlreadySaved(f.vault, "s-3"));
    EXPECT_FALSE(MeetingFinalizer::sessionAlreadySaved(f.vault, ""));
    EXPECT_FALSE(MeetingFinalizer::sessionAlreadySaved(std::nullopt, "s-1"));
    EXPECT_FALSE(MeetingFinalizer::sessionAlreadySaved(test::makeTempDir("no-meetings"), "s-1"));

    // A finalization of s-1 under a new title does not touch the renamed note.
    f.reply = FinalizeFixture::modelNote("Launch date");
    MeetingFinalizer::Input input = call("s-1");
    EXPECT_EQ(f.finalizer().finalize(input).url, f.meetingFile("2025-03-04 Launch date"));
    EXPECT_EQ(readText(f.meetingFile("b renamed by the user")), "---\nsession: s-1\n---\n");
}

TEST(MeetingNaming, CandidateStemsCountFromTwoAndStayWithinTheWritersNameLimit)
{
    EXPECT_EQ(MeetingFinalizer::candidateStem("2025-03-04 Weekly sync", 1), "2025-03-04 Weekly sync");
    EXPECT_EQ(MeetingFinalizer::candidateStem("2025-03-04 Weekly sync", 2), "2025-03-04 Weekly sync 2");
    // A long title keeps the whole stem, counter included, to 80 characters, with no space before the counter's.
    const QString title = QString(67, u'a') + QStringLiteral(" bcdefghijkl");
    for (int n : {1, 2, 10}) {
        const QString stem = MeetingFinalizer::candidateStem("2025-03-04 " + title, n);
        EXPECT_LE(stem.size(), 80) << n;
        EXPECT_FALSE(stem.contains(QStringLiteral("  ")));
        EXPECT_EQ(VaultWriter::safeFilename(stem), stem) << "the journal link names the file";
    }
}

TEST(MeetingFinalizer, ThePadsTextGoesUnderMyNotesAboveTheTranscriptReadAfterTheModelsRan)
{
    FinalizeFixture f;
    f.reply = FinalizeFixture::modelNote("Launch date", "The launch moves to Friday.");
    MeetingFinalizer finalizer = f.finalizer();
    int modelCallsWhenRead = -1;
    finalizer.scratchText = [&] {
        modelCallsWhenRead = f.structureCalls + f.polishCalls;
        return QStringLiteral("### Today\n# ship it friday");
    };
    const FinalizeResult result = finalizer.finalize(call());
    EXPECT_EQ(modelCallsWhenRead, 2);
    EXPECT_EQ(result.scratchMerged, "### Today\n# ship it friday");
    const QString note = readText(*result.url);
    EXPECT_TRUE(note.contains("\n## My notes\n\n### Today\n### ship it friday\n\n## Transcript\n")) << note.toStdString();
}

TEST(MeetingFinalizer, APadOfNothingButItsSeededSkeletonCountsAsEmpty)
{
    struct Case {
        const char* name;
        QString pad;
        std::optional<QString> skeleton;
        QString merged;
    };
    const QString skeleton = "### Yesterday\n\n### Today\n\n### Blockers\n";
    const Case cases[] = {
        {"untouched", skeleton, skeleton, ""},
        {"indented and spaced", "  ### Yesterday\n\n\n### Today\t\n### Blockers", skeleton, ""},
        {"a line typed", "### Yesterday\n### Today\nship it\n### Blockers", skeleton,
            "### Yesterday\n### Today\nship it\n### Blockers"},
        {"blank, no skeleton", " \n\n", std::nullopt, " \n\n"},
        {"blank, empty skeleton", " \n\n", QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinalizeFixture f;
        f.reply = FinalizeFixture::modelNote("Launch date");
        MeetingFinalizer finalizer = f.finalizer();
        finalizer.scratchText = [&] { return c.pad; };
        MeetingFinalizer::Input input = call();
        input.scratchSkeleton = c.skeleton;
        const FinalizeResult result = finalizer.finalize(input);
        EXPECT_EQ(result.scratchMerged, c.merged);
        EXPECT_EQ(readText(*result.url).contains("## My notes"), !c.merged.trimmed().isEmpty());
    }
}

// The structuring asked again once a stand-in's decode replaced its mark: the model sees only decoded words, and
// with cleanup off it is not asked at all.
TEST(MeetingFinalizer, TheStructuringIsAskedAgainOnlyWithDecodedWordsAndOnlyWithCleanupOn)
{
    struct Case {
        const char* name;
        QString transcript;
        bool cleanupOff;
        bool asked;
    };
    const QString decoded = QStringLiteral("Me: we ship on friday");
    for (const Case& c : {Case {"decoded", decoded, false, true},
             Case {"a mark left", QStringLiteral("Me: we ship\nThem: [still decoding #2: on fri]"), false, false},
             Case {"cleanup off", decoded, true, false}}) {
        SCOPED_TRACE(c.name);
        FinalizeFixture f;
        f.reply = FinalizeFixture::modelNote("Launch date", QStringLiteral("They ship on Friday."));
        MeetingFinalizer finalizer = f.finalizer();
        finalizer.cleanupOff = c.cleanupOff;
        const std::optional<MeetingNote> again = finalizer.structureAgain(c.transcript);
        EXPECT_EQ(f.structureCalls, c.asked ? 1 : 0);
        EXPECT_EQ(again.has_value(), c.asked);
        EXPECT_EQ(again.value_or(MeetingNote {}).summary, c.asked ? QStringLiteral("They ship on Friday.") : QString());
    }
}
