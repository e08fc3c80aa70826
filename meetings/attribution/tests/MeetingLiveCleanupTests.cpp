#include "meetings/attribution/MeetingLiveCleanup.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

TranscriptTurn turn(TranscriptSpeaker speaker, QStringList lines, std::optional<qint64> index = std::nullopt)
{
    TranscriptTurn t;
    t.speaker = speaker;
    t.lines = std::move(lines);
    t.speakerIndex = index;
    return t;
}

MeetingLiveCleanupState::Entry cleaned(const QString& raw, const QString& text)
{
    return {raw, {MeetingLiveCleanupStatus::Kind::cleaned, text}};
}

TEST(MeetingLiveCleanupRender, CleanedTextOnlyForTheTurnItWasMadeFor)
{
    using Line = MeetingLiveCleanupLine;
    const auto me = TranscriptSpeaker::me;
    const auto them = TranscriptSpeaker::them;
    const QList<TranscriptTurn> turns {turn(me, {QStringLiteral("um so"), QStringLiteral("we ship")}),
        turn(them, {QStringLiteral("ok")}, 2), turn(me, {QStringLiteral("later")}), turn(them, {})};
    MeetingLiveCleanupState state;
    state.entries.insert(0, cleaned(QStringLiteral("um so we ship"), QStringLiteral("So we ship.")));
    state.entries.insert(1, cleaned(QStringLiteral("o"), QStringLiteral("Okay.")));   // made for an older text
    state.entries.insert(2, {QStringLiteral("later"), {MeetingLiveCleanupStatus::Kind::cleaning, {}}});
    state.entries.insert(3, cleaned(QString(), QStringLiteral("never for the tail")));
    EXPECT_EQ(MeetingLiveCleanupRender::lines(turns, state, true),
        (QList<Line> {{0, me, QStringLiteral("So we ship."), false, false}, {1, them, QStringLiteral("ok"), true, false},
            {2, me, QStringLiteral("later"), true, false}, {3, them, QString(), true, true}}));
    // Cleanup off: a cleaned text still shows, nothing is marked as cleaning.
    const auto off = MeetingLiveCleanupRender::lines(turns, state, false);
    EXPECT_EQ(off[0].text, QStringLiteral("So we ship."));
    for (const Line& line : off)
        EXPECT_FALSE(line.isCleaning);
    EXPECT_TRUE(MeetingLiveCleanupRender::lines({}, state, true).isEmpty());
}

TEST(MeetingLiveCleanupController, ResetEmptiesTheRecordAndSaysSo)
{
    MeetingLiveCleanupController& c = MeetingLiveCleanupController::shared();
    QSignalSpy changed(&c, &MeetingLiveCleanupController::stateChanged);
    c.reset();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.state(), MeetingLiveCleanupState {});
}

TEST(MeetingWhatDidIMiss, LabelsEveryLineByNumberNeverByName)
{
    TranscriptTurn named = turn(TranscriptSpeaker::me, {QStringLiteral("hi")});
    named.speakerName = QStringLiteral("Ada");
    TranscriptTurn remote = turn(TranscriptSpeaker::them, {QStringLiteral("one"), QStringLiteral("two")}, 2);
    remote.speakerName = QStringLiteral("Bob");
    EXPECT_EQ(MeetingWhatDidIMiss::recentTranscriptText(
                  {named, remote, turn(TranscriptSpeaker::them, {QStringLiteral("three")})}),
        QStringLiteral("Me: hi\nSpeaker 2: one\nSpeaker 2: two\nThem: three"));
    EXPECT_EQ(MeetingWhatDidIMiss::recentTranscriptText({}), QString());
}

} // namespace
} // namespace tollvane
