#include "meetings/preview/MeetingSpeechPreviewLane.h"
#include "platform/recognizer/ScriptedStreamDecoder.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tollvane;

namespace {

// The lane over the scripted twin, with a lane buffer the test fills tick by tick.
struct LaneRig {
    explicit LaneRig(QStringList installed = {QStringLiteral("en-us")})
        : lane(
            [this](const QString& locale, const QStringList& contextualStrings) {
                opened = locale;
                terms = contextualStrings;
                if (failFactoryCall == ++factoryCalls)
                    return std::unique_ptr<SpeechPreviewSession>();
                auto owned = std::make_unique<ScriptedStreamDecoder>();
                decoder = owned.get();
                decoder->script(steps);
                decoder->setDelay(std::chrono::milliseconds(slow ? 20 : 0));
                return std::make_unique<SpeechPreviewSession>(std::move(owned));
            },
            [installed] { return installed; }, [this](const QString& line) { lines.append(line); },
            [this] { return customTerms; })
    {
    }
    // One 0.1 s tick of audio; then, once the session has decoded it, the lane's next tick folds the results.
    std::optional<QString> tick(int epoch)
    {
        buffer.insert(buffer.end(), 1600, 0.1f);
        auto from = [this](qsizetype at) { return std::vector<float>(buffer.begin() + at, buffer.end()); };
        std::optional<QString> text = lane.tick({from, {}}, epoch).mic;
        if (slow)
            return text;
        settle();
        const std::optional<QString> after = lane.tick({from, {}}, epoch).mic;
        return after ? after : text;
    }
    void settle() const
    {
        for (int i = 0; i < 2000 && decoder && decoder->receivedSamples() < total; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void cut(int epoch)
    {
        buffer.clear();
        lane.resetForNewChunk(epoch);
    }
    std::vector<ScriptedStreamDecoder::Step> steps;
    bool slow = false;
    qsizetype total = 0;
    std::vector<float> buffer;
    QString opened;
    QStringList terms;
    std::optional<QString> customTerms;
    int factoryCalls = 0;
    int failFactoryCall = 0; // this call of the factory finds no model
    ScriptedStreamDecoder* decoder = nullptr;
    QStringList lines;
    MeetingSpeechPreviewLane lane;
};

TEST(MeetingSpeechPreviewLane, OpensOnAnInstalledEnglishModelAndSaysWhyNotOtherwise)
{
    const struct {
        QStringList installed;
        bool streaming;
        QString line;
    } cases[] = {
        {{"en-us"}, true, "speech-preview: lane=analyzer source=mic"},
        {{}, false, "speech-preview: lane=whisper reason=locale"},
        {{"fr-fr"}, false, "speech-preview: lane=whisper reason=locale"},
    };
    for (const auto& c : cases) {
        LaneRig rig(c.installed);
        rig.lane.open(false);
        EXPECT_EQ(rig.lane.isStreaming(), c.streaming);
        EXPECT_TRUE(rig.lines.contains(c.line)) << rig.lines.join('\n').toStdString();
    }
    LaneRig rig;
    rig.lane.open(false);
    EXPECT_EQ(rig.opened, QStringLiteral("en-us"));
}

TEST(MeetingSpeechPreviewLane, FoldsEachTicksResultsAndDropsTheOldChunksAfterTheCut)
{
    LaneRig rig;
    rig.steps = {{1600, QStringLiteral("we should")}, {3200, QStringLiteral("we should ship"), true},
        {4800, QStringLiteral("on friday")}, {6400, QStringLiteral("next")}};
    rig.lane.open(false);
    rig.total = 1600;
    EXPECT_EQ(rig.tick(0), QStringLiteral("we should"));
    rig.total = 3200;
    EXPECT_EQ(rig.tick(0), QStringLiteral("we should ship"));
    rig.total = 4800;
    EXPECT_EQ(rig.tick(0), QStringLiteral("we should ship on friday"));
    // The cut: the fresh chunk starts empty; the old utterance's final comes back stamped 0 and is dropped.
    rig.cut(1);
    rig.total = 6400;
    EXPECT_EQ(rig.tick(1), QStringLiteral("next"));
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("speech-preview: partial epoch=0 stale, dropped")))
        << rig.lines.join('\n').toStdString();
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("speech-preview: partial epoch=1 final=false chars=4")));
    // Each tick fed only its own new samples.
    EXPECT_EQ(rig.decoder->receivedSamples(), 6400);
    rig.lane.finish();
    EXPECT_FALSE(rig.lane.isStreaming());
}

TEST(MeetingSpeechPreviewLane, ASessionThirtySecondsBehindFallsBackInsteadOfDrifting)
{
    LaneRig rig;
    rig.slow = true;
    rig.lane.open(false);
    for (int i = 0; i < 400 && rig.lane.isStreaming(); ++i)
        rig.tick(0);
    EXPECT_FALSE(rig.lane.isStreaming());
    EXPECT_EQ(rig.lane.lane(), SpeechPreviewLaneKind::whisper);
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("speech-preview: analyzer lane failed, falling back to whisper")));
}

TEST(MeetingSpeechPreviewLane, ACallStreamsTheOtherSideInASessionOfItsOwn)
{
    LaneRig rig;
    rig.customTerms = QStringLiteral("Kubernetes, Ollama");
    rig.lane.open(true);
    ASSERT_TRUE(rig.lane.isStreamingSystem());
    EXPECT_EQ(rig.factoryCalls, 2);
    EXPECT_EQ(rig.terms, (QStringList {QStringLiteral("Kubernetes"), QStringLiteral("Ollama")}));
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("speech-preview: lane=analyzer source=sys")));
    // The system session is the last one made: its script is the rig's.
    rig.decoder->script({{1600, QStringLiteral("they said hello")}});
    std::vector<float> them(1600, 0.2f);
    const auto from = [&](qsizetype at) { return std::vector<float>(them.begin() + at, them.end()); };
    MeetingSpeechPreviewLane::Update update;
    for (int i = 0; i < 2000 && !update.system; ++i) {
        update = rig.lane.tick({{}, from}, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(update.system, QStringLiteral("they said hello"));
    EXPECT_FALSE(update.mic);
}

TEST(MeetingSpeechPreviewLane, EitherSessionFailingEndsBothWithTheFallbackLine)
{
    const QString fallback = QStringLiteral("speech-preview: analyzer lane failed, falling back to whisper");
    {
        LaneRig rig;
        rig.failFactoryCall = 2; // the other side's session finds no model
        rig.lane.open(true);
        EXPECT_FALSE(rig.lane.isStreaming());
        EXPECT_EQ(rig.lane.lane(), SpeechPreviewLaneKind::whisper);
        EXPECT_EQ(rig.lines.filter(QStringLiteral("reason=init-failed")).size(), 1);
        EXPECT_TRUE(rig.lines.contains(fallback));
    }
    {
        LaneRig rig;
        rig.lane.open(false);
        for (int i = 0; i < 2000 && rig.decoder->startedUtterances() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.decoder->failStarts(1); // the fresh start at the cut
        rig.cut(1);
        for (int i = 0; i < 2000 && rig.lane.isStreaming(); ++i) {
            rig.lane.tick({[](qsizetype) { return std::vector<float>(); }, {}}, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(rig.lane.isStreaming());
        EXPECT_TRUE(rig.lines.contains(fallback));
    }
}

} // namespace
