#include "meetings/speakers/FarSpeakerBacklog.h"
#include "meetings/speakers/MeetingDiarizer.h"
#include "meetings/speakers/VoicePrintToolkit.h"

#include "platform/audio/AudioFileFeed.h"
#include "testing/SpeechFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace tollvane {
namespace {

// Sentences of two flite voices, one after another with a pause between, as the system lane of a call hears them;
// the span of each sentence in seconds from the block's start.
struct Block {
    std::vector<float> samples;
    QList<SpeakerOverlapVote::Span> spans;
    QStringList voices;
};

class VoicePrints : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* voice : {"slt", "awb"}) {
            QString why;
            if (!test::canSpeak(QString::fromLatin1(voice), &why))
                GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(dir.isValid());
    }
    Block block(const QList<std::pair<QString, QString>>& said)
    {
        Block out;
        for (const auto& [voice, text] : said) {
            const QString wav = dir.filePath(QStringLiteral("s%1.wav").arg(++m_files));
            QString error;
            EXPECT_TRUE(test::speak(text, voice, wav, &error)) << error.toStdString();
            auto samples = AudioFileFeed::readWav(wav);
            EXPECT_TRUE(bool(samples));
            if (!samples)
                continue;
            const double start = double(out.samples.size()) / 16000.0;
            out.samples.insert(out.samples.end(), samples.value().begin(), samples.value().end());
            out.spans.append({start, double(out.samples.size()) / 16000.0});
            out.voices.append(voice);
            out.samples.insert(out.samples.end(), 8000, 0.0f); // half a second between sentences
        }
        return out;
    }
    QTemporaryDir dir;
    int m_files = 0;
};

const QString slt = QStringLiteral("slt");
const QString awb = QStringLiteral("awb");

TEST_F(VoicePrints, TwoVoicesOfOneBlockAreTwoClusters)
{
    const Block b = block({{slt, QStringLiteral("please send the quarterly report to the marketing team")},
        {awb, QStringLiteral("the meeting has been moved to three o'clock tomorrow afternoon")},
        {slt, QStringLiteral("we need to finish the project by the end of the month")},
        {awb, QStringLiteral("can you check whether the printer on the second floor is working")}});
    VoicePrintToolkit toolkit;
    const SpeakerToolkit::Result result = toolkit.diarize(b.samples);
    ASSERT_FALSE(result.error);
    ASSERT_FALSE(result.segments.empty());
    QList<SpeakerOverlapVote::Turn<QString>> turns;
    for (const DiarizedSegment& s : result.segments) {
        EXPECT_EQ(s.embedding.size(), size_t(VoicePrintToolkit::printLength + 1));
        EXPECT_LT(s.start, s.end);
        turns.append({{s.start, s.end}, s.speakerID});
    }
    const auto ids = SpeakerOverlapVote::assign(b.spans, turns);
    ASSERT_EQ(ids.size(), 4);
    for (const auto& id : ids)
        ASSERT_TRUE(id.has_value());
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_EQ(ids[1], ids[3]);
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(VoicePrints, SilenceAndShortSoundsGiveNoWindows)
{
    EXPECT_TRUE(VoicePrintToolkit::voicedWindows(std::vector<float>(48000, 0.0f)).empty());
    std::vector<float> click(48000, 0.0f);
    for (int i = 16000; i < 16000 + 1600; ++i)
        click[size_t(i)] = 0.5f * float(std::sin(i * 0.1)); // 0.1 s: shorter than a window needs
    EXPECT_TRUE(VoicePrintToolkit::voicedWindows(click).empty());
    VoicePrintToolkit toolkit;
    EXPECT_TRUE(toolkit.diarize({}).segments.empty());
}

TEST_F(VoicePrints, LongSpeechIsCutIntoWindowsOfAtMostOneAndAHalfSeconds)
{
    std::vector<float> tone(16000 * 4);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(2 * M_PI * 150.0 * double(i) / 16000.0));
    const auto windows = VoicePrintToolkit::voicedWindows(tone);
    ASSERT_FALSE(windows.empty());
    for (const auto& w : windows)
        EXPECT_LE(w.last - w.first, VoicePrintToolkit::maxWindowFrames);
    const auto pitch = VoicePrintToolkit::medianPitch(tone, windows[0].first, windows[0].last);
    ASSERT_TRUE(pitch.has_value());
    EXPECT_NEAR(*pitch, 150.0, 6.0);
}

// Across chunks the matcher keeps each voice's number: the second chunk starts with the other voice.
TEST_F(VoicePrints, TheDiarizerKeepsEachVoicesNumberAcrossChunks)
{
    QStringList lines;
    MeetingDiarizer diarizer({{}, [&](const QString& line) { lines.append(line); }});
    const Block first = block({{slt, QStringLiteral("i would like to book a table for four people at seven")},
        {awb, QStringLiteral("the new software update fixes several problems with the network")},
        {slt, QStringLiteral("write down the names of everyone who came to the party")}});
    // Before the toolkit is ready a chunk gets no numbers and starts the load.
    EXPECT_EQ(diarizer.annotate(QStringLiteral("s1"), first.samples, first.spans),
        QList<std::optional<int>>(first.spans.size()));
    diarizer.waitForLoad();
    const auto one = diarizer.annotate(QStringLiteral("s1"), first.samples, first.spans);
    const Block second = block({{awb, QStringLiteral("the children played in the garden until it got dark")},
        {slt, QStringLiteral("my computer keeps shutting down when i open large files")},
        {awb, QStringLiteral("the library will be closed on monday for the holiday")}});
    const auto two = diarizer.annotate(QStringLiteral("s1"), second.samples, second.spans);
    ASSERT_EQ(one.size(), 3);
    ASSERT_EQ(two.size(), 3);
    EXPECT_EQ(one[0], std::optional<int>(1));
    EXPECT_EQ(one[1], std::optional<int>(2));
    EXPECT_EQ(one[2], std::optional<int>(1));
    EXPECT_EQ(two[0], std::optional<int>(2));
    EXPECT_EQ(two[1], std::optional<int>(1));
    EXPECT_EQ(two[2], std::optional<int>(2));
    EXPECT_TRUE(lines.filter(QStringLiteral("meeting(diar): chunk=2 ")).size() == 1) << lines.join('\n').toStdString();
}

// Two voices take turns through a meeting whose chunks hold one, two or three sentences: each keeps one number to the
// end and the two never share one. A chunk of a single sentence is where a voice used to be given a new number. The
// two lower male voices (kal and awb) are left out: alike enough that one block may hold them as one voice.
TEST_F(VoicePrints, TwoVoicesKeepTheirTwoNumbersThroughChunksOfOneToThreeSentences)
{
    const QStringList sentences {QStringLiteral("the stale smell of old beer lingers"),
        QStringLiteral("a king ruled the state in the early days"),
        QStringLiteral("the ship was torn apart on the sharp reef"),
        QStringLiteral("sickness kept him home the third week"), QStringLiteral("the wide road shimmered in the hot sun"),
        QStringLiteral("the lazy cow lay in the cool grass"), QStringLiteral("lift the square stone over the fence"),
        QStringLiteral("the rope will bind the seven books at once"), QStringLiteral("hop over the fence and plunge in"),
        QStringLiteral("the friendly gang left the drug store")};
    const QStringList voices {QStringLiteral("kal"), awb, QStringLiteral("rms"), slt};
    for (const QString& voice : voices) {
        QString why;
        if (!test::canSpeak(voice, &why))
            GTEST_SKIP() << why.toStdString();
    }
    std::map<std::pair<QString, QString>, Block> said;
    for (const QString& voice : voices)
        for (const QString& sentence : sentences)
            said[{voice, sentence}] = block({{voice, sentence}});
    int session = 0;
    for (qsizetype a = 0; a < voices.size(); ++a) {
        for (qsizetype b = a + 1; b < voices.size(); ++b) {
            if (voices[a] == QLatin1String("kal") && voices[b] == awb)
                continue;
            for (int perChunk : {1, 2, 3}) {
                MeetingDiarizer diarizer({{}, [](const QString&) {}});
                const QString id = QStringLiteral("s%1").arg(++session);
                diarizer.annotate(id, said.begin()->second.samples, said.begin()->second.spans);
                diarizer.waitForLoad();
                std::map<qsizetype, std::set<int>> numbers;
                for (qsizetype first = 0; first < sentences.size(); first += perChunk) {
                    Block chunk;
                    QList<qsizetype> speaker;
                    for (qsizetype i = first; i < std::min(sentences.size(), first + perChunk); ++i) {
                        const qsizetype voice = i % 2 ? b : a;
                        const Block& one = said.at({voices[voice], sentences[i]});
                        const double start = double(chunk.samples.size()) / 16000.0;
                        chunk.samples.insert(chunk.samples.end(), one.samples.begin(), one.samples.end());
                        chunk.spans.append({start + one.spans[0].start, start + one.spans[0].end});
                        speaker.append(voice);
                    }
                    const auto got = diarizer.annotate(id, chunk.samples, chunk.spans);
                    for (qsizetype i = 0; i < got.size(); ++i)
                        numbers[speaker[i]].insert(got[i].value_or(0));
                }
                const QString what = voices[a] + u'/' + voices[b] + QStringLiteral(", %1 a chunk").arg(perChunk);
                EXPECT_EQ(numbers[a].size(), 1u) << what.toStdString();
                EXPECT_EQ(numbers[b].size(), 1u) << what.toStdString();
                EXPECT_NE(*numbers[a].begin(), *numbers[b].begin()) << what.toStdString();
                EXPECT_FALSE(numbers[a].contains(0) || numbers[b].contains(0)) << what.toStdString();
            }
        }
    }
}

// The far side as a call plays it: two voices taking turns, all in the one chunk decoded before the speaker model
// was ready, then the last sentence in a chunk of its own. Every line gets its voice's number, the early ones too:
// a line over two equal windows of one voice once read as a tie and stayed unnumbered.
TEST_F(VoicePrints, EarlyLinesOfTwoVoicesInOneChunkAreNumberedOnceTheSpeakersAreKnown)
{
    const QStringList first {QStringLiteral("please send the quarterly report to the marketing team before friday"),
        QStringLiteral("i would like to book a table for four people at seven"),
        QStringLiteral("my computer keeps shutting down when i open large files"),
        QStringLiteral("she left her keys on the kitchen table this morning")};
    const QStringList second {QStringLiteral("the doctor said i should drink more water every day"),
        QStringLiteral("the children played in the garden until it got dark"),
        QStringLiteral("the new software update fixes several problems with our network"),
        QStringLiteral("thank you for sending those documents so quickly")};
    QList<std::pair<QString, QString>> said;
    for (qsizetype i = 0; i < first.size(); ++i)
        said << std::pair {slt, first[i]} << std::pair {awb, second[i]};
    const Block early = block(said.mid(0, 7));
    const Block late = block(said.mid(7));
    MeetingDiarizer diarizer({{}, [](const QString&) {}});
    FarSpeakerBacklog backlog;
    const auto diarize = [&](const std::vector<float>& samples, const QList<SpeakerOverlapVote::Span>& spans,
                             std::optional<int> firstGoesOn) {
        return diarizer.annotate(QStringLiteral("s"), samples, spans, firstGoesOn);
    };
    // The early chunk starts 5 s into the meeting, the late one right after it.
    QList<SpeakerOverlapVote::Span> earlySpans;
    for (const auto& span : early.spans)
        earlySpans.append({span.start + 5, span.end + 5});
    EXPECT_EQ(backlog.number(QStringLiteral("s"), early.samples, 5, earlySpans, diarize),
        QList<std::optional<int>>(7));
    diarizer.waitForLoad();
    const double lateStart = 5 + double(early.samples.size()) / 16000.0;
    const auto last = backlog.number(QStringLiteral("s"), late.samples, lateStart,
        {{late.spans[0].start + lateStart, late.spans[0].end + lateStart}}, diarize);
    ASSERT_EQ(last.size(), 1);
    std::map<QString, std::set<int>> numbers;
    numbers[awb].insert(last[0].value_or(0));
    for (qsizetype i = 0; i < earlySpans.size(); ++i)
        numbers[early.voices[i]].insert(backlog.lateNumber(earlySpans[i]).value_or(0));
    EXPECT_EQ(numbers[slt].size(), 1u);
    EXPECT_EQ(numbers[awb].size(), 1u);
    EXPECT_FALSE(numbers[slt].contains(0) || numbers[awb].contains(0));
    EXPECT_NE(*numbers[slt].begin(), *numbers[awb].begin());
}

} // namespace
} // namespace tollvane
