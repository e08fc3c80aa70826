#include "meetings/preview/MeetingPreviewEchoGate.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

TranscriptSegment segment(AudioSource source, double start, double end, const char* text)
{
    return {source, start, end, QString::fromUtf8(text), std::nullopt, std::nullopt};
}

TEST(MeetingPreviewEchoGate, HidesAMicPreviewThatRepeatsTheFarSideAndShowsTheUsersOwnWords)
{
    const QString tenWords = QStringLiteral("yeah so the budget for the next quarter is final");
    const struct {
        const char* name;
        QString mic;
        QString system;
        bool hide;
    } cases[] = {
        {"no system text", QStringLiteral("we should ship on friday …"), QString(), false},
        {"no mic text", QStringLiteral(" …"), tenWords, false},
        {"a short reply beside a long far side, even one it contains", QStringLiteral("yeah …"), tenWords, false},
        {"the same words, marker and case aside", QStringLiteral("The budget for the next quarter …"),
            QStringLiteral("the budget for the next quarter"), true},
        {"a stretch the far side said inside more", QStringLiteral("the budget for the next quarter is final …"),
            QStringLiteral("as I said the budget for the next quarter is final and approved"), true},
        {"different words", QStringLiteral("can you hear me now …"),
            QStringLiteral("the budget for the next quarter is final"), false},
    };
    for (const auto& c : cases) {
        const MeetingPreviewEchoGate::Decision d = MeetingPreviewEchoGate::decide(c.mic, c.system);
        EXPECT_EQ(d.hide, c.hide) << c.name << " sim=" << d.similarity << " cont=" << d.containment;
    }
    const auto same = MeetingPreviewEchoGate::decide(
        QStringLiteral("the budget for the next quarter …"), QStringLiteral("The budget for the next quarter."));
    EXPECT_DOUBLE_EQ(same.similarity, 1.0);
}

TEST(MeetingPreviewEchoGate, FragmentCoverageCountsTheWordsTheEchoRuleWouldCut)
{
    EXPECT_EQ(MeetingPreviewEchoGate::runRuleCoverage(QString(), QStringLiteral("anything at all")), 0.0);
    EXPECT_EQ(MeetingPreviewEchoGate::runRuleCoverage(
                  QStringLiteral("completely different words here"), QStringLiteral("the budget is final now")),
        0.0);
    const double whole = MeetingPreviewEchoGate::runRuleCoverage(
        QStringLiteral("the budget for the next quarter"), QStringLiteral("so the budget for the next quarter is"));
    EXPECT_GT(whole, 0.6);
    EXPECT_LE(whole, 1.0);
}

TEST(MeetingPreviewEchoGate, ComparesWithRecentSystemFinalsAndTheSystemPreviewInStartOrder)
{
    const QList<TranscriptSegment> finals = {
        segment(AudioSource::system, 1, 7.9, "too old"),
        segment(AudioSource::system, 2, 8.0, "just in time"),
        segment(AudioSource::mic, 9, 19, "my own words"),
        segment(AudioSource::system, 15, 19, "  latest final  "),
    };
    const QList<TranscriptSegment> preview = {
        segment(AudioSource::system, 12, 20, "preview words …"),
        segment(AudioSource::system, 13, 13, "   "),
    };
    // Now is 20 s: a final that ended 12.0 s ago still counts, one that ended 12.1 s ago does not.
    EXPECT_EQ(MeetingPreviewEchoGate::systemComparisonText(preview, finals, 20.0),
        QStringLiteral("just in time preview words … latest final"));
    EXPECT_EQ(MeetingPreviewEchoGate::systemComparisonText({}, {}, 0), QString());
}

TEST(MeetingPreviewEchoGate, LogLinesCarryTheirFigures)
{
    EXPECT_EQ(MeetingPreviewEchoGate::hideLogLine(0.8449, 0.5),
        QStringLiteral("meeting: preview echo gate hid mic preview sim=0.84 cont=0.50"));
    EXPECT_EQ(MeetingPreviewEchoGate::energyHoldLogLine(0.006, 0.05),
        QStringLiteral("meeting: preview held (mic energy) mic=0.0060 sys=0.0500"));
    EXPECT_EQ((PreviewSkipStreak {QStringLiteral("silent"), 12}).logLine(7.24),
        QStringLiteral("meeting: preview skip (silent) x12 buffered=7.2s"));
}

} // namespace
