#include "meetings/companion/MeetingAskWindow.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

TranscriptTurn askTurn(TranscriptSpeaker speaker, const QString& text, std::optional<qint64> index = std::nullopt)
{
    TranscriptTurn turn;
    turn.speaker = speaker;
    turn.lines = {text};
    turn.speakerIndex = index;
    return turn;
}

} // namespace

TEST(MeetingAskWindow, DropsTheOldestTurnsUntilThePlainTextFits)
{
    const QList<TranscriptTurn> turns {askTurn(TranscriptSpeaker::me, "first words"),
        askTurn(TranscriptSpeaker::them, "second", 2), askTurn(TranscriptSpeaker::them, "third")};
    const int whole = int(TranscriptTurns::plainText(turns).size());
    struct Case {
        int budget;
        qsizetype kept; // newest turns left whole
    };
    const Case cases[] = {
        {whole, 3},
        {whole - 1, 2},
        {int(TranscriptTurns::plainText(turns.mid(1)).size()), 2},
        {int(TranscriptTurns::plainText(turns.mid(2)).size()), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(MeetingAskWindow::fit(turns, c.budget), turns.mid(turns.size() - c.kept));
    }
    EXPECT_TRUE(MeetingAskWindow::fit({}, 10).isEmpty());
}

TEST(MeetingAskWindow, CutsOnlyASingleTurnTooLongAloneKeepingItsNewerHalf)
{
    // "Me: " and ten characters is 14: one halving leaves the last five.
    const TranscriptTurn ten = askTurn(TranscriptSpeaker::me, "abcdefghij");
    EXPECT_EQ(MeetingAskWindow::truncatedToFit(ten, 12), askTurn(TranscriptSpeaker::me, "fghij"));
    EXPECT_EQ(MeetingAskWindow::truncatedToFit(ten, 14), ten);

    // Three turns whose newest alone is too long: one cut turn of that turn's tail, plain label, sequence 0.
    TranscriptTurn newest = askTurn(TranscriptSpeaker::them, "one two three four five six", 3);
    newest.sequence = 7;
    const QList<TranscriptTurn> fitted = MeetingAskWindow::fit(
        {askTurn(TranscriptSpeaker::me, "a"), askTurn(TranscriptSpeaker::them, "b"), newest}, 20);
    ASSERT_EQ(fitted.size(), 1);
    EXPECT_EQ(fitted.first(), askTurn(TranscriptSpeaker::them, " four five six"));
    EXPECT_EQ(TranscriptTurns::plainText(fitted), "Them:  four five six");

    // A budget below the label alone: cut down to one empty line and given back though still too long.
    EXPECT_EQ(MeetingAskWindow::truncatedToFit(ten, 3), askTurn(TranscriptSpeaker::me, ""));
}

TEST(MeetingAskWindow, CountsGraphemeClustersNotCodeUnits)
{
    // Four flags are 16 code units but four characters: "Me: " and four fit a budget of 8.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"
                                            "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8");
    const TranscriptTurn turn = askTurn(TranscriptSpeaker::me, flags);
    EXPECT_EQ(MeetingAskWindow::truncatedToFit(turn, 8), turn);
    // One over: the newer two flags survive, never half a flag.
    EXPECT_EQ(MeetingAskWindow::truncatedToFit(turn, 7), askTurn(TranscriptSpeaker::me, flags.mid(8)));
}
