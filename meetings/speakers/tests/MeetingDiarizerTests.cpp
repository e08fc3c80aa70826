#include "meetings/speakers/MeetingDiarizer.h"

#include <gtest/gtest.h>

namespace tollvane {
namespace {

// A toolkit that answers what the test scripts: the segments of the next chunk, or an error.
struct ScriptedToolkit final : SpeakerToolkit {
    std::optional<QString> loadError;
    std::vector<Result>* script = nullptr;
    std::optional<QString> load() override { return loadError; }
    Result diarize(const std::vector<float>&) override
    {
        if (!script || script->empty())
            return {};
        Result r = script->front();
        script->erase(script->begin());
        return r;
    }
};

struct DiarizerHarness {
    std::vector<SpeakerToolkit::Result> script;
    std::optional<QString> loadError;
    QStringList lines;
    int loads = 0;
    MeetingDiarizer diarizer {{[this] {
                                   ++loads;
                                   auto t = std::make_unique<ScriptedToolkit>();
                                   t->loadError = loadError;
                                   t->script = &script;
                                   return t;
                               },
        [this](const QString& line) { lines.append(line); }}};

    QList<std::optional<int>> chunk(
        const QString& session, const QList<SpeakerOverlapVote::Span>& spans, double seconds = 30)
    {
        return diarizer.annotate(session, std::vector<float>(size_t(seconds * 16000), 0.0f), spans);
    }
    // The first chunk with spans starts the load and gets nothing.
    void warm()
    {
        chunk(QStringLiteral("warm"), {{0, 1}});
        diarizer.waitForLoad();
        lines.clear();
    }
};

const std::vector<float> voiceA {1, 0};
const std::vector<float> voiceB {0, 1};
using Absent = QList<std::optional<int>>;

TEST(MeetingDiarizer, LoadsOnTheFirstChunkWithSpansAndNumbersOnlyOnceReady)
{
    DiarizerHarness h;
    EXPECT_TRUE(h.chunk(QStringLiteral("s"), {}).isEmpty());
    EXPECT_EQ(h.loads, 0);
    EXPECT_EQ(h.chunk(QStringLiteral("s"), {{0, 1}, {1, 2}}), Absent(2));
    h.diarizer.waitForLoad();
    EXPECT_EQ(h.loads, 1);
    EXPECT_EQ(h.lines.filter(QStringLiteral("Getting speaker identification ready")).size(), 1);
    EXPECT_EQ(h.lines.filter(QStringLiteral("meeting(diar): model ready in ")).size(), 1);

    h.script = {{std::nullopt, {{QStringLiteral("x"), voiceA, 0, 1}, {QStringLiteral("y"), voiceB, 1, 2}}}};
    EXPECT_EQ(h.chunk(QStringLiteral("s"), {{0, 1}, {1, 2}}), (Absent {1, 2}));
    EXPECT_EQ(h.loads, 1);
    EXPECT_EQ(h.lines.last(),
        QStringLiteral("meeting(diar): chunk=1 turns=2 centroids=2 assigned=[1,2] best=[-1.00,0.00] minted=2"));
}

TEST(MeetingDiarizer, AFailedLoadKeepsItOffWithOneLine)
{
    DiarizerHarness h;
    h.loadError = QStringLiteral("no toolkit");
    h.chunk(QStringLiteral("s"), {{0, 1}});
    h.diarizer.waitForLoad();
    h.script = {{std::nullopt, {{QStringLiteral("x"), voiceA, 0, 1}}}};
    const qsizetype before = h.lines.size();
    EXPECT_EQ(h.chunk(QStringLiteral("s"), {{0, 1}}), Absent(1));
    EXPECT_EQ(h.chunk(QStringLiteral("s"), {{0, 1}}), Absent(1));
    EXPECT_EQ(h.lines.size(), before);
    EXPECT_EQ(h.lines.filter(QStringLiteral("failed to load")).size(), 1);
    EXPECT_EQ(h.loads, 1);
}

TEST(MeetingDiarizer, SessionsErrorsAndUnmatchedSpans)
{
    DiarizerHarness h;
    h.warm();
    h.script = {
        {std::nullopt, {{QStringLiteral("x"), voiceA, 0, 1}, {QStringLiteral("y"), voiceB, 1, 2}}},
        {QStringLiteral("broken"), {}},
        // A voice that carries no span reaches no speaker: B stays speaker 2 of this session.
        {std::nullopt, {{QStringLiteral("z"), {1, 1}, 5, 6}, {QStringLiteral("y"), voiceB, 0, 1}}},
        // A new session numbers from 1 again, and its counter restarts.
        {std::nullopt, {{QStringLiteral("y"), voiceB, 0, 1}}},
    };
    EXPECT_EQ(h.chunk(QStringLiteral("a"), {{0, 1}, {1, 2}}), (Absent {1, 2}));
    EXPECT_EQ(h.chunk(QStringLiteral("a"), {{0, 1}}), Absent(1));
    EXPECT_TRUE(h.lines.last().contains(QStringLiteral("diarization failed this chunk")));
    // The span from 2 to 3 overlaps no stretch: it is the nearest one's, the decoder's times having drifted.
    EXPECT_EQ(h.chunk(QStringLiteral("a"), {{0, 1}, {2, 3}}), (Absent {2, 2}));
    EXPECT_TRUE(h.lines.last().startsWith(QStringLiteral("meeting(diar): chunk=2 turns=1 centroids=2 ")));
    EXPECT_EQ(h.chunk(QStringLiteral("b"), {{0, 1}}), (Absent {1}));
    EXPECT_TRUE(h.lines.last().startsWith(QStringLiteral("meeting(diar): chunk=1 turns=1 centroids=1 ")));
}

// The toolkit cuts a long stretch of one voice into windows of equal length: a line over two of them is that
// voice's (it once read as a tie), and every window of the stretch reaches the matcher. A line over two voices
// equally stays unnumbered.
TEST(MeetingDiarizer, ALineOverWindowsOfOneVoiceIsThatVoices)
{
    DiarizerHarness h;
    h.warm();
    h.script = {{std::nullopt,
        {{QStringLiteral("x"), voiceA, 0, 1.5}, {QStringLiteral("x"), voiceA, 1.5, 3},
            {QStringLiteral("y"), voiceB, 4, 5.5}, {QStringLiteral("z"), voiceB, 6, 7}}}};
    // Of two lines between stretches that overlap none, the one nearer a voice is that voice's; the one halfway
    // between two voices stays unnumbered.
    EXPECT_EQ(h.chunk(QStringLiteral("a"), {{0.5, 2.5}, {4, 5.5}, {5, 6.5}, {3.6, 3.8}, {3.25, 3.75}}),
        (Absent {1, 2, std::nullopt, 2, std::nullopt}));
    EXPECT_EQ(h.lines.last(),
        QStringLiteral("meeting(diar): chunk=1 turns=3 centroids=2 assigned=[1,1,2] "
                       "best=[-1.00,-1.00,0.00] minted=2"));
}

// A chunk cut while the far side spoke ends in a line too short for a stretch of its own. The stretch before it is
// as likely the other voice of a turn, so that line stays unnumbered: the next chunk hears the last second again.
// Earlier in the chunk, a line past every stretch is still the nearest one's.
TEST(MeetingDiarizer, ALineCutAtTheChunksEndIsNotGivenTheVoiceBeforeIt)
{
    struct Case {
        const char* what;
        SpeakerOverlapVote::Span span;
        std::optional<int> number;
    };
    for (const Case& c : {Case {"cut at the end", {9.3, 10}, std::nullopt},
             Case {"reaching into the last second", {8.6, 9.2}, std::nullopt},
             Case {"before the last second", {8.3, 8.9}, 2}, Case {"between the stretches", {4.2, 4.6}, 1}}) {
        SCOPED_TRACE(c.what);
        DiarizerHarness h;
        h.warm();
        h.script = {{std::nullopt, {{QStringLiteral("x"), voiceA, 1, 4}, {QStringLiteral("y"), voiceB, 5, 8}}}};
        EXPECT_EQ(h.chunk(QStringLiteral("a"), {{1, 4}, {5, 8}, c.span}, 10), (Absent {1, 2, c.number}));
    }
}

// Once the session knows two voices, a chunk the toolkit heard as one voice but whose stretches are each clearly
// one of them is split by them: the one voice no longer takes the other's lines. A stretch near neither stays
// with its voice.
TEST(MeetingDiarizer, TwoKnownVoicesTheToolkitTookAsOneAreToldApart)
{
    DiarizerHarness h;
    h.warm();
    const std::vector<float> between {1, 1};
    h.script = {
        {std::nullopt, {{QStringLiteral("x"), voiceA, 0, 1}, {QStringLiteral("y"), voiceB, 2, 3}}},
        {std::nullopt,
            {{QStringLiteral("m"), voiceB, 0, 1}, {QStringLiteral("m"), voiceA, 2, 3},
                {QStringLiteral("m"), voiceB, 4, 5}, {QStringLiteral("m"), between, 6, 7}}},
    };
    EXPECT_EQ(h.chunk(QStringLiteral("a"), {{0, 1}, {2, 3}}), (Absent {1, 2}));
    const Absent got = h.chunk(QStringLiteral("a"), {{0, 1}, {2, 3}, {4, 5}, {6, 7}});
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got.mid(0, 3), (Absent {2, 1, 2}));
    EXPECT_TRUE(got[3].has_value());
}

// The chunk's cut fell inside a line of speaker 2, and the next chunk's first line goes on with it: a short print
// of it at the chunk's start, near no known voice, once minted speaker 3, which stayed for later voices to match.
// It is speaker 2's now, and no centroid is added. A longer print, one that matches a known voice, one with no line
// to go on from, and a number the session never gave are decided as any voice is.
TEST(MeetingDiarizer, AShortPrintGoingOnFromAKnownVoicesLineIsThatVoice)
{
    const std::vector<float> neither {1, 1}; // 0.71 to both voices
    struct Case {
        const char* what;
        std::vector<float> print;
        float seamEnd;
        std::optional<int> goesOn;
        int first;
        const char* line;
    };
    for (const Case& c : {
             Case {"short, near no voice", neither, 1.2f, 2, 2,
                 "meeting(diar): chunk=2 turns=2 centroids=2 assigned=[2,1] best=[0.71,1.00] minted=0"},
             Case {"two windows, near no voice", neither, 2.9f, 2, 2, "centroids=2 assigned=[2,2,1]"},
             Case {"long enough to be a voice", neither, 3.5f, 2, 3, "centroids=3 assigned=[3,3,1]"},
             Case {"nearer another known voice", {1, 0.1f}, 1.2f, 2, 1, "centroids=2 assigned=[1,1]"},
             Case {"no line to go on from", neither, 1.2f, std::nullopt, 3, "centroids=3 assigned=[3,1]"},
             Case {"a number the session never gave", neither, 1.2f, 5, 3, "centroids=3 assigned=[3,1]"},
         }) {
        SCOPED_TRACE(c.what);
        DiarizerHarness h;
        h.warm();
        std::vector<DiarizedSegment> seam {{QStringLiteral("s"), c.print, 0, std::min(c.seamEnd, 1.5f)}};
        if (c.seamEnd > 1.5f)
            seam.push_back({QStringLiteral("s"), c.print, 1.5f, c.seamEnd});
        seam.push_back({QStringLiteral("a"), voiceA, 4, 6});
        h.script = {{std::nullopt, {{QStringLiteral("x"), voiceA, 0, 1}, {QStringLiteral("y"), voiceB, 2, 3}}},
            {std::nullopt, seam}};
        EXPECT_EQ(h.chunk(QStringLiteral("a"), {{0, 1}, {2, 3}}), (Absent {1, 2}));
        EXPECT_EQ(h.diarizer.annotate(QStringLiteral("a"), std::vector<float>(10 * 16000, 0.0f),
                      {{0, double(c.seamEnd)}, {4, 6}}, c.goesOn),
            (Absent {c.first, 1}));
        EXPECT_TRUE(h.lines.last().contains(QLatin1String(c.line))) << h.lines.last().toStdString();
    }
}

TEST(MeetingDiarizerDiagnostics, FormatsTheChunkAndReadyLines)
{
    EXPECT_EQ(MeetingDiarizerDiagnostics::chunkLine(3, 2, {1, 2}, {0.91, 0.42}, 1),
        QStringLiteral("meeting(diar): chunk=3 turns=2 centroids=2 assigned=[1,2] best=[0.91,0.42] minted=1"));
    EXPECT_EQ(MeetingDiarizerDiagnostics::chunkLine(1, 0, {}, {}, 0),
        QStringLiteral("meeting(diar): chunk=1 turns=0 centroids=0 assigned=[] best=[] minted=0"));
    EXPECT_EQ(MeetingDiarizerDiagnostics::chunkLine(1, 1, {1}, {std::nan("")}, 0),
        QStringLiteral("meeting(diar): chunk=1 turns=1 centroids=1 assigned=[1] best=[na] minted=0"));
    EXPECT_EQ(MeetingDiarizerDiagnostics::readyLine(0.04), QStringLiteral("meeting(diar): model ready in 0.0s"));
    EXPECT_FALSE(MeetingDiarizerDownloadPlan::notice(MeetingDiarizerDownloadPlan::Action::ready));
    EXPECT_FALSE(MeetingDiarizerDownloadPlan::notice(MeetingDiarizerDownloadPlan::Action::inFlight));
    EXPECT_FALSE(MeetingDiarizerDownloadPlan::notice(MeetingDiarizerDownloadPlan::Action::disabled));
}

} // namespace
} // namespace tollvane
