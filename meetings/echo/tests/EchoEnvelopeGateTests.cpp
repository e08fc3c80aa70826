#include "meetings/echo/EchoEnvelopeGate.h"
#include "platform/audio/AudioFileFeed.h"
#include "testing/SpeechFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace tollvane;

namespace {

constexpr int kRate = 16000;
constexpr int kLead = 480; // the echo comes this much after the reference the gate is given
constexpr float kResidue = 0.28f; // what a canceller leaving 11 dB of the echo leaves of it

std::optional<std::vector<float>> sentenceSpoken(const QString& voice, qsizetype sentence, QString* why)
{
    const auto sentences = test::speechSentences(why);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("s.wav"));
    if (sentences.size() <= sentence || !test::canSpeak(voice, why)
        || !test::speak(sentences[sentence].text, voice, wav, why))
        return std::nullopt;
    auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        *why = samples.error();
        return std::nullopt;
    }
    return std::move(samples.value());
}

double stretchEnergy(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}

// A meeting's microphone: the far voice's echo `kLead` after its reference at `echoLevel`, and the near voice from
// `nearAt` on (none: no near voice), with a faint noise floor; the canceller's output leaves kResidue of the echo.
struct Room {
    std::vector<float> reference, mic, cleaned, near;
};

Room inRoom(
    const std::vector<float>& far, const std::vector<float>* near, size_t nearAt, size_t length, float echoLevel)
{
    Room r;
    r.reference.assign(length, 0.0f);
    std::copy_n(far.begin(), std::min(far.size(), length), r.reference.begin());
    r.near.assign(length, 0.0f);
    if (near)
        std::copy_n(near->begin(), std::min(near->size(), length - nearAt), r.near.begin() + long(nearAt));
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.0003f);
    r.mic.resize(length);
    r.cleaned.resize(length);
    for (size_t i = 0; i < length; ++i) {
        const float echo = i >= size_t(kLead) ? echoLevel * r.reference[i - size_t(kLead)] : 0.0f;
        const float floor = noise(random);
        r.mic[i] = r.near[i] + echo + floor;
        r.cleaned[i] = r.near[i] + kResidue * echo + floor;
    }
    return r;
}

// What `out` keeps of the canceller's output where the near voice speaks.
double nearKept(const Room& r, const std::vector<float>& out)
{
    double kept = 0;
    for (size_t at = 0; at + 160 <= r.near.size(); at += 160)
        if (stretchEnergy(r.near, at, at + 160) >= 160 * 1e-5)
            kept += stretchEnergy(out, at, at + 160);
    return kept;
}

// The far side says two sentences; the user speaks over the second, from half a second after the first ends.
struct Call {
    std::vector<float> far;
    std::vector<float> near;
    size_t nearAt = 0;
    size_t length = 0;
};

std::optional<Call> twoSentences(QString* why)
{
    auto far = sentenceSpoken(QStringLiteral("slt"), 0, why);
    const auto second = sentenceSpoken(QStringLiteral("slt"), 6, why);
    auto near = sentenceSpoken(QStringLiteral("awb"), 3, why);
    if (!far || !second || !near)
        return std::nullopt;
    Call call;
    call.nearAt = far->size() + size_t(kRate / 2);
    far->insert(far->end(), second->begin(), second->end());
    call.length = std::max(far->size(), call.nearAt + near->size()) + size_t(kRate / 2);
    call.far = std::move(*far);
    call.near = std::move(*near);
    return call;
}

} // namespace

TEST(EchoEnvelopeGate, SilencesWhatTheCancellerLeftOfAnEchoAloneAndKeepsTheUsersVoiceOverIt)
{
    QString why;
    const std::optional<Call> call = twoSentences(&why);
    if (!call)
        GTEST_SKIP() << why.toStdString();
    const auto& [far, near, nearAt, length] = *call;
    // Where the user speaks at the echo's own level, their softest sounds lie under what the canceller left.
    struct Case {
        const char* name;
        float echoLevel;
        bool nearVoice;
        double kept; // the least share of the user's sounds the gate keeps
    };
    const Case cases[] = {
        {"echo alone at -13 dB", 0.22f, false},
        {"echo alone at 0 dB", 1.0f, false},
        {"the user over the echo at -13 dB", 0.22f, true, 0.99},
        {"the user over the echo at 0 dB", 1.0f, true, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Room r = inRoom(far, c.nearVoice ? &near : nullptr, nearAt, length, c.echoLevel);
        EchoEnvelopeGate gate;
        const std::vector<float> out = gate.apply(r.mic, r.reference, r.cleaned, kLead / EchoEnvelopeGate::frame + 1);
        ASSERT_EQ(out.size(), r.cleaned.size());
        // Before the user speaks, the far side's first sentence: the canceller's residue goes.
        const size_t before = nearAt - size_t(kRate / 10);
        EXPECT_LT(stretchEnergy(out, 0, before), 1e-3 * stretchEnergy(r.cleaned, 0, before));
        if (!c.nearVoice) {
            EXPECT_LT(stretchEnergy(out, 0, length), 1e-3 * stretchEnergy(r.cleaned, 0, length));
            continue;
        }
        EXPECT_GT(nearKept(r, out), c.kept * nearKept(r, r.cleaned));
    }
}

TEST(EchoEnvelopeGate, KeepsTheUserAloneAndSilenceAsTheyAre)
{
    QString why;
    const auto near = sentenceSpoken(QStringLiteral("awb"), 3, &why);
    if (!near)
        GTEST_SKIP() << why.toStdString();
    // No far voice at all: nothing is the echo's.
    const std::vector<float> silentFar(near->size(), 0.0f);
    const Room r = inRoom(silentFar, &*near, 0, near->size(), 1.0f);
    EchoEnvelopeGate gate;
    EXPECT_EQ(gate.apply(r.mic, r.reference, r.cleaned, 4), r.cleaned);
}

TEST(EchoEnvelopeGate, ChunksContinueEachOther)
{
    // A recorder's drains cut the far side's sentence: the echo just after the cut, played before it, is still
    // known for the echo, and what the first chunk taught judges the user in the second.
    QString why;
    const std::optional<Call> call = twoSentences(&why);
    if (!call)
        GTEST_SKIP() << why.toStdString();
    const auto& [far, near, nearAt, length] = *call;
    const Room r = inRoom(far, &near, nearAt, length, 0.22f);
    EchoEnvelopeGate whole;
    const std::vector<float> once = whole.apply(r.mic, r.reference, r.cleaned, 4);
    EchoEnvelopeGate chunked;
    std::vector<float> pieces;
    const size_t cut = nearAt / 2;
    for (const auto& [from, to] : {std::pair {size_t(0), cut}, std::pair {cut, length}}) {
        const auto part = [&](const std::vector<float>& v) { return std::span(v).subspan(from, to - from); };
        const auto out = chunked.apply(part(r.mic), part(r.reference), part(r.cleaned), 4);
        pieces.insert(pieces.end(), out.begin(), out.end());
    }
    EXPECT_LT(stretchEnergy(pieces, cut, cut + size_t(kRate / 10)),
        1e-3 * stretchEnergy(r.cleaned, cut, cut + size_t(kRate / 10)));
    ASSERT_EQ(pieces.size(), once.size());
    EXPECT_GT(nearKept(r, pieces), 0.99 * nearKept(r, once));
    EXPECT_LT(stretchEnergy(pieces, 0, nearAt - size_t(kRate / 10)), 1e-3 * stretchEnergy(r.cleaned, 0, nearAt));
}
