#include "diagnostics/TimingLogLines.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(WhisperTimingsLogLine, MatchesTheGoldenLine)
{
    const WhisperTimingsValues v {0.012, 0.034, 0.210, 0.001, 0.005, 0.456, 0.789, 3.210, 0};
    EXPECT_EQ(WhisperTimingsLogLine::format(QStringLiteral("label"), v),
        QStringLiteral("whisper timings (label): audio 0.012s, mels 0.034s, encode 0.210s, decodeInit 0.001s, "
                       "prefill 0.005s, decode 0.456s, full 0.789s (3.210s audio, RTF 0.246), fallbacks 0"));
}

TEST(WhisperTimingsLogLine, NoAudioGivesRealTimeFactorZeroAndFallbacksAreWholeNumbers)
{
    WhisperTimingsValues v;
    v.fullPipeline = 1.5;
    v.totalDecodingFallbacks = 2.9;
    const QString line = WhisperTimingsLogLine::format(QStringLiteral("tail"), v);
    EXPECT_TRUE(line.endsWith(QStringLiteral("full 1.500s (0.000s audio, RTF 0.000), fallbacks 2")))
        << line.toStdString();
    v.totalDecodingFallbacks = std::nan("");
    EXPECT_TRUE(WhisperTimingsLogLine::format(QStringLiteral("tail"), v).endsWith(QStringLiteral("fallbacks 0")));
}

TEST(ReleaseStageTimingLogLine, MatchesTheGoldenLine)
{
    EXPECT_EQ(ReleaseStageTimingLogLine::format({0.120, 0.045, 0.678}),
        QStringLiteral("release: chunk-wait 0.120s, capture-stop 0.045s, tail-decode 0.678s"));
}

TEST(CleanupSpanTiming, WithAndWithoutTheHttpPart)
{
    EXPECT_EQ(CleanupSpanTiming::line(12, 840, 3, 610),
        QStringLiteral("cleanup span: pre=12ms call=840ms post=3ms http=610ms mac_in_call=230ms"));
    EXPECT_EQ(CleanupSpanTiming::line(12, 840, 3), QStringLiteral("cleanup span: pre=12ms call=840ms post=3ms"));
    // a network time longer than the call is written as it comes out
    EXPECT_EQ(CleanupSpanTiming::line(0, 100, 0, 150),
        QStringLiteral("cleanup span: pre=0ms call=100ms post=0ms http=150ms mac_in_call=-50ms"));
}

TEST(ClaudeCleanupTimingLogLine, SuffixHoldsOnlyThePartsPresent)
{
    EXPECT_EQ(ClaudeCleanupTimingLogLine::enrichmentSuffix(2410, 1980, 1200, 5400),
        QStringLiteral(", cli 2.41s, api 1.98s, cache_creation 1200, cache_read 5400"));
    EXPECT_EQ(ClaudeCleanupTimingLogLine::enrichmentSuffix(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        QString());
    EXPECT_EQ(ClaudeCleanupTimingLogLine::enrichmentSuffix(std::nullopt, std::nullopt, std::nullopt, 7),
        QStringLiteral(", cache_read 7"));

    struct Timings {
        std::optional<qint64> durationMs, durationApiMs, cacheCreationInputTokens, cacheReadInputTokens;
    };
    EXPECT_EQ(ClaudeCleanupTimingLogLine::enrichmentSuffix(Timings {5, std::nullopt, 0, std::nullopt}),
        QStringLiteral(", cli 0.01s, cache_creation 0"));
}

TEST(CleanupBackendLogLabel, OnlyBuiltinGainsTheBackend)
{
    using B = CleanupBackendLogLabel::Backend;
    const struct {
        const char* provider;
        std::optional<B> decision;
        const char* expected;
    } cases[] = {
        {"builtin", std::nullopt, "builtin"},
        {"builtin", B::llamaCpp, "builtin/llamacpp"},
        {"builtin", B::missingModel, "builtin/missing-model"},
        {"ollama", B::llamaCpp, "ollama"},
        {"claude", B::missingModel, "claude"},
        {"Builtin", B::llamaCpp, "Builtin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            CleanupBackendLogLabel::label(QString::fromLatin1(c.provider), c.decision), QString::fromLatin1(c.expected))
            << c.provider;
}
