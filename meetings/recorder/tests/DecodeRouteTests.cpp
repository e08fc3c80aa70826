#include "meetings/recorder/ChunkBoundaryPlan.h"
#include "meetings/recorder/MeetingKlavonTranscribe.h"
#include "meetings/recorder/MeetingModelChoice.h"
#include "meetings/recorder/RecorderSegmentChecks.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(ChunkBoundaryPlan, CutsAtAPauseAfter15sAndAt28s)
{
    using R = ChunkBoundaryPlan::Reason;
    struct Case {
        double seconds;
        std::vector<char> frames; // 1 speech, 0 quiet
        std::optional<R> cut;
    };
    const std::vector<char> speech(284, 1);
    const Case cases[] = {
        {27.9, speech, std::nullopt},
        {28.0, speech, R::hardCeiling},
        {std::nan(""), speech, R::hardCeiling},
        {15.0, {1, 1, 0, 0, 0}, R::speechPause},
        {15.0, {1, 0, 0, 1}, std::nullopt},
        {14.9, {0, 0, 0, 0}, std::nullopt},
        {20.0, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        bool frames[300] {};
        for (size_t i = 0; i < c.frames.size(); ++i)
            frames[i] = c.frames[i] != 0;
        EXPECT_EQ(ChunkBoundaryPlan::decide(c.seconds, std::span<const bool>(frames, c.frames.size())), c.cut)
            << c.seconds;
    }
    // A running sum of 0.1 stays below 15 on the 150th tick.
    double buffered = 0;
    for (int i = 0; i < 150; ++i)
        buffered += 0.1;
    const bool quiet[3] {};
    EXPECT_FALSE(ChunkBoundaryPlan::decide(buffered, quiet).has_value());
}

// Before the fifteenth second a cut waits for a pause of the whole conversation: both lanes quiet.
TEST(ChunkBoundaryPlan, CutsEarlyOnlyWhereBothLanesPause)
{
    using R = ChunkBoundaryPlan::Reason;
    struct Case {
        double seconds;
        std::vector<char> mic; // 1 speech, 0 quiet
        std::vector<char> system; // empty: no system lane
        bool systemSpoke;
        std::optional<R> cut;
        float micPeak = 0.3f;
        float systemPeak = 0.3f;
    };
    const std::vector<char> quietSystem(10, 0);
    std::vector<char> systemJustStopped(10, 0);
    systemJustStopped[6] = 1; // its echo may still be in the microphone
    const Case cases[] = {
        {4.0, {1, 0, 0, 0}, quietSystem, false, R::speechPause},
        {3.9, {1, 0, 0, 0}, quietSystem, false, std::nullopt},
        {6.0, {1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, std::nullopt}, // the other side is still talking
        {6.0, {1, 0, 0, 0}, systemJustStopped, true, std::nullopt},
        {6.0, {1, 0, 0, 1}, quietSystem, false, std::nullopt},
        {6.0, {1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, false, std::nullopt}, // too few frames to tell a pause
        {6.0, {0, 0, 0}, quietSystem, true, R::speechPause}, // the other side spoke, then both paused
        {6.0, {0, 0, 0}, quietSystem, false, std::nullopt}, // nobody spoke: nothing to decode early
        {6.0, {1, 0, 0, 0}, {}, false, R::speechPause}, // in person: the microphone's pause is the conversation's
        {15.0, {0, 0, 0}, {1, 1, 1}, true, R::speechPause}, // from 15 s the microphone's pause alone, as before
        {28.0, {1, 1, 1}, {1, 1, 1}, true, R::hardCeiling},
        // The microphone heard only an echo of the other side: no early cut; with the user's own voice, one.
        {6.0, {1, 0, 0, 0}, quietSystem, true, std::nullopt, 0.07f, 0.3f},
        {6.0, {1, 0, 0, 0}, quietSystem, true, R::speechPause, 0.15f, 0.3f},
        {15.0, {1, 0, 0, 0}, quietSystem, true, R::speechPause, 0.07f, 0.3f},
    };
    for (const Case& c : cases) {
        bool mic[16] {};
        bool system[16] {};
        std::copy(c.mic.begin(), c.mic.end(), mic);
        std::copy(c.system.begin(), c.system.end(), system);
        const ChunkBoundaryPlan::Lanes lanes {
            std::span<const bool>(system, c.system.size()), c.systemSpoke, c.micPeak, c.systemPeak};
        EXPECT_EQ(ChunkBoundaryPlan::decide(c.seconds, std::span<const bool>(mic, c.mic.size()), lanes), c.cut)
            << c.seconds;
    }
}

TEST(DecodeSchedulePlan, OrdersTheLanes)
{
    using S = DecodeSchedulePlan::Stream;
    const DecodeSchedulePlan::Order micFirst {S::mic, S::system};
    const DecodeSchedulePlan::Order systemFirst {S::system, S::mic};
    EXPECT_EQ(DecodeSchedulePlan::order(true, true, false, 3), systemFirst);
    EXPECT_EQ(DecodeSchedulePlan::order(true, true, false, 4), micFirst);
    EXPECT_EQ(DecodeSchedulePlan::order(true, true, true, 4), systemFirst);
    EXPECT_EQ(DecodeSchedulePlan::order(true, false, true, 3), micFirst);
    EXPECT_EQ(DecodeSchedulePlan::order(false, true, false, 4), systemFirst);
    EXPECT_EQ(DecodeSchedulePlan::order(false, false, false, 3), micFirst);
}

TEST(MeetingModelChoice, ResolvesTheMeetingModel)
{
    using R = MeetingModelChoice::Reason;
    const QStringList rank = MeetingModelChoice::catalogRank();
    EXPECT_EQ(rank,
        QStringList({QStringLiteral("large-v3-v20240930_turbo"), QStringLiteral("distil-large-v3"),
            QStringLiteral("small.en"), QStringLiteral("base.en")}));
    const QString small = QStringLiteral("small.en");
    struct Case {
        const char* name;
        std::optional<QString> preferred;
        QString dictation;
        QStringList installed;
        MeetingModelChoice::Choice choice;
    };
    const Case cases[] = {
        {"preference not installed, installed outranks dictation", QStringLiteral("distil-large-v3"),
            QStringLiteral("base.en"), {small}, {small, R::bestInstalled}},
        {"dictation model wins although not installed", std::nullopt, QStringLiteral("distil-large-v3"), {small},
            {QStringLiteral("distil-large-v3"), R::dictation}},
        {"dictation model outside the catalog", std::nullopt, QString(), {small}, {small, R::bestInstalled}},
        {"nothing installed", std::nullopt, QStringLiteral("base.en"), {}, {QStringLiteral("base.en"), R::dictation}},
        {"installed ids outside the rank", std::nullopt, QStringLiteral("base.en"), {QStringLiteral("other")},
            {QStringLiteral("base.en"), R::dictation}},
        {"installed preference", small, QStringLiteral("distil-large-v3"), {small}, {small, R::pref}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingModelChoice::resolve(c.preferred, c.dictation, c.installed, rank), c.choice) << c.name;

    EXPECT_EQ(WhisperModelInstall::installedIDs({QStringLiteral("base.en"), small},
                  {QStringLiteral("/models/ggml-base.en-complete"), QStringLiteral("/models/unrelated")}, {small}),
        QStringList({QStringLiteral("base.en"), small}));
    EXPECT_EQ(WhisperModelInstall::current(), QStringList({small}));
    EXPECT_EQ(MeetingEngineChoice::logLine({true, small}),
        QStringLiteral("meeting: engine=klavon whisper-fallback=small.en"));
    EXPECT_EQ(MeetingEngineChoice::logLine({false, small}), QStringLiteral("meeting: engine=whisper model=small.en"));
    EXPECT_EQ(MeetingModelChoice::logLine({small, R::bestInstalled}),
        QStringLiteral("meeting: whisper model small.en reason=best-installed"));
}

namespace {

struct ScriptedSteps {
    SilenceGate::Plan plan {true, 0, 0};
    std::optional<QString> klavonText;
    std::vector<size_t> klavonSizes;
    int gateCalls = 0;
    int whisperCalls = 0;
    QStringList log;

    MeetingKlavonTranscribe::Steps steps()
    {
        return {[this](const std::vector<float>&) {
                    ++gateCalls;
                    return plan;
                },
            [this](const std::vector<float>& slice) {
                klavonSizes.push_back(slice.size());
                return klavonText;
            },
            [this] {
                ++whisperCalls;
                DecodedSegment segment;
                segment.text = QStringLiteral("from whisper");
                return QList<DecodedSegment> {segment};
            },
            [this](const QString& line) { log.append(line); }};
    }
};

} // namespace

TEST(MeetingKlavonTranscribe, RoutesBetweenTheEngines)
{
    const RecorderSegmentChecks checks;
    const std::vector<float> samples(32000, 0.1f);
    const QString label = QStringLiteral("chunk-mic");

    ScriptedSteps whisperOnly;
    EXPECT_EQ(MeetingKlavonTranscribe::transcribe(
                  samples, TranscriptionEngine::whisper, false, label, whisperOnly.steps(), checks)
                  .value(0)
                  .text,
        QStringLiteral("from whisper"));
    EXPECT_EQ(whisperOnly.gateCalls, 0);
    EXPECT_TRUE(whisperOnly.klavonSizes.empty());

    ScriptedSteps silent;
    silent.plan = {false, 0, 0};
    EXPECT_TRUE(
        MeetingKlavonTranscribe::transcribe(samples, TranscriptionEngine::klavon, false, label, silent.steps(), checks)
            .isEmpty());
    EXPECT_EQ(silent.log,
        QStringList(QStringLiteral("transcribe(chunk-mic): no speech in 32000 samples, skipping the Klavon-2 decode")));
    EXPECT_EQ(silent.whisperCalls, 0);
    EXPECT_TRUE(silent.klavonSizes.empty());

    ScriptedSteps failed; // the in-house engine gives nothing: the recognizer decodes all samples
    failed.plan = {true, 16000, 40000};
    EXPECT_EQ(
        MeetingKlavonTranscribe::transcribe(samples, TranscriptionEngine::klavon, false, label, failed.steps(), checks)
            .size(),
        1);
    EXPECT_EQ(failed.klavonSizes, std::vector<size_t>({16000}));
    EXPECT_EQ(failed.whisperCalls, 1);

    ScriptedSteps backwards;
    backwards.plan = {true, 20000, 100};
    backwards.klavonText = QStringLiteral("   ");
    EXPECT_TRUE(MeetingKlavonTranscribe::transcribe(
        samples, TranscriptionEngine::klavon, false, label, backwards.steps(), checks)
                    .isEmpty());
    EXPECT_EQ(backwards.klavonSizes, std::vector<size_t>({0}));

    ScriptedSteps spoken;
    spoken.plan = {true, 0, 32000};
    spoken.klavonText = QStringLiteral("  we ship on Friday \n");
    const QList<DecodedSegment> out = MeetingKlavonTranscribe::transcribe(
        samples, TranscriptionEngine::klavon, false, label, spoken.steps(), checks);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].text, QStringLiteral("we ship on Friday"));
    EXPECT_FLOAT_EQ(out[0].end, 2.0f);

    ScriptedSteps late; // speech from the second second on: timed from the window's first sample
    late.plan = {true, 16000, 32000};
    late.klavonText = QStringLiteral("we ship on Friday");
    const QList<DecodedSegment> placed = MeetingKlavonTranscribe::transcribe(
        samples, TranscriptionEngine::klavon, false, label, late.steps(), checks);
    ASSERT_EQ(placed.size(), 1);
    EXPECT_FLOAT_EQ(placed[0].start, 1.0f);
    EXPECT_FLOAT_EQ(placed[0].end, 2.0f);
    EXPECT_EQ(spoken.whisperCalls, 0);

    ScriptedSteps loop;
    loop.plan = {true, 0, 32000};
    loop.klavonText = QStringLiteral("thank you thank you thank you thank you thank you thank you");
    EXPECT_TRUE(
        MeetingKlavonTranscribe::transcribe(samples, TranscriptionEngine::klavon, false, label, loop.steps(), checks)
            .isEmpty());
    EXPECT_EQ(
        loop.log, QStringList(QStringLiteral("transcribe(chunk-mic): suppressed klavon segment (repetition-loop)")));
}
