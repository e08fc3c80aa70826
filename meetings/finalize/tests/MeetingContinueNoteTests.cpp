#include "meetings/finalize/tests/FinalizeFixture.h"
#include "testing/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using test::FinalizeFixture;
using test::readText;

namespace {

// The first capture's note, written by the finalizer itself.
QString firstNote(FinalizeFixture& f)
{
    f.reply = FinalizeFixture::modelNote(QStringLiteral("Launch plan"), QStringLiteral("They moved the launch."));
    MeetingFinalizer::Input input;
    input.transcript = QStringLiteral("Me: Let's move the launch to Friday.");
    input.source = QStringLiteral("zoom");
    input.sessionID = QStringLiteral("160509-abcd1234");
    return f.finalizer().finalize(input).url.value_or(QString());
}

MeetingFinalizer::Continuation resumed(const QString& path)
{
    MeetingFinalizer::Continuation continuation;
    continuation.notePath = path;
    continuation.segment = QStringLiteral("Them: Sorry, we dropped. Friday works.");
    continuation.resumedAt = QDateTime(QDate(2025, 3, 4), QTime(16, 40), QTimeZone::systemTimeZone());
    return continuation;
}

} // namespace

TEST(MeetingContinueNote, AResumedCallGoesIntoTheFirstNoteWithItsSummaryRebuiltAndThePadsNewLines)
{
    FinalizeFixture f;
    const QString path = firstNote(f);
    ASSERT_FALSE(path.isEmpty());
    const QString journalBefore = f.journal();

    QString asked;
    MeetingFinalizer finalizer = f.finalizer();
    finalizer.structure = [&](const QString& transcript, const QStringList&, const QStringList&) {
        asked = transcript;
        return std::optional<MeetingNote>(
            FinalizeFixture::modelNote(QStringLiteral("Other title"), QStringLiteral("The launch is on Friday.")));
    };
    MeetingFinalizer::Continuation continuation = resumed(path);
    continuation.carriedPad = QStringLiteral("Agenda");
    continuation.scratchNotes = [] { return QStringLiteral("Agenda\nAsk about the venue\n"); };
    continuation.padToMerge = [](const QString& carried, const QString& current) {
        return current.mid(carried.size()).trimmed(); // what was typed during this segment
    };
    const std::optional<FinalizeResult> result = finalizer.continueNote(continuation);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->url, path);
    EXPECT_TRUE(result->structured);
    EXPECT_EQ(result->scratchMerged, QStringLiteral("Agenda\nAsk about the venue"));

    // The model saw the whole call, both parts.
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Me: Let's move the launch to Friday."))) << asked.toStdString();
    EXPECT_TRUE(asked.endsWith(QStringLiteral("*Resumed at 16:40*\n\nThem: Sorry, we dropped. Friday works.")));
    const QString note = readText(path);
    EXPECT_TRUE(note.contains(QStringLiteral("## Summary\n\nThe launch is on Friday.\n"))) << note.toStdString();
    EXPECT_FALSE(note.contains(QStringLiteral("They moved the launch.")));
    EXPECT_TRUE(note.endsWith(QStringLiteral("---\n\n*Resumed at 16:40*\n\nThem: Sorry, we dropped. Friday works.\n")));
    EXPECT_TRUE(note.contains(QStringLiteral("Ask about the venue")));
    EXPECT_FALSE(note.contains(QStringLiteral("Other title"))); // the note keeps its name and title
    EXPECT_EQ(f.meetingFiles().size(), 1);
    EXPECT_EQ(f.journal(), journalBefore);
}

TEST(MeetingContinueNote, ADegradedOrMissingStructuringKeepsTheSummaryAndStillAppends)
{
    for (const bool degraded : {true, false}) {
        SCOPED_TRACE(degraded ? "degraded" : "missing");
        FinalizeFixture f;
        const QString path = firstNote(f);
        MeetingNote weak = FinalizeFixture::modelNote(QStringLiteral("x"), QStringLiteral("Half a summary"));
        weak.structuringDegraded = true;
        f.reply = degraded ? std::optional<MeetingNote>(weak) : std::nullopt;
        const std::optional<FinalizeResult> result = f.finalizer().continueNote(resumed(path));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->structured, degraded);
        const QString note = readText(path);
        EXPECT_TRUE(note.contains(QStringLiteral("They moved the launch."))) << note.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("*Resumed at 16:40*")));
    }
}

TEST(MeetingContinueNote, NothingIsWrittenForAnEmptySegmentOrANoteThatIsGone)
{
    FinalizeFixture f;
    const QString path = firstNote(f);
    f.structureCalls = 0;
    MeetingFinalizer::Continuation empty = resumed(path);
    empty.segment.clear();
    EXPECT_EQ(f.finalizer().continueNote(empty), std::nullopt);
    EXPECT_EQ(f.structureCalls, 0);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(f.finalizer().continueNote(resumed(path)), std::nullopt);
    EXPECT_TRUE(f.meetingFiles().isEmpty());
}
