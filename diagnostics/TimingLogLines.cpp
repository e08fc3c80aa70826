#include "diagnostics/TimingLogLines.h"

#include <QStringList>
#include <cmath>

namespace tollvane {

namespace {

QString fixed(double value, int decimals)
{
    return QString::asprintf("%.*f", decimals, value);
}

// The count with its fraction dropped; a value no integer holds (not a number, out of range) reads 0.
qint64 wholeNumber(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    return qint64(value);
}

} // namespace

QString WhisperTimingsLogLine::format(const QString& label, const WhisperTimingsValues& v)
{
    const double rtf = v.inputAudioSeconds > 0 ? v.fullPipeline / v.inputAudioSeconds : 0;
    return QStringLiteral("whisper timings (") + label + QStringLiteral("): ") + QStringLiteral("audio ")
        + fixed(v.audioProcessing, 3) + QStringLiteral("s, mels ") + fixed(v.logmels, 3) + QStringLiteral("s, encode ")
        + fixed(v.encoding, 3) + QStringLiteral("s, decodeInit ") + fixed(v.decodingInit, 3)
        + QStringLiteral("s, prefill ") + fixed(v.prefill, 3) + QStringLiteral("s, decode ") + fixed(v.decodingLoop, 3)
        + QStringLiteral("s, full ") + fixed(v.fullPipeline, 3) + QStringLiteral("s (") + fixed(v.inputAudioSeconds, 3)
        + QStringLiteral("s audio, RTF ") + fixed(rtf, 3) + QStringLiteral("), fallbacks ")
        + QString::number(wholeNumber(v.totalDecodingFallbacks));
}

QString ReleaseStageTimingLogLine::format(const ReleaseStageTimingValues& v)
{
    return QStringLiteral("release: chunk-wait ") + fixed(v.chunkWait, 3) + QStringLiteral("s, capture-stop ")
        + fixed(v.captureStop, 3) + QStringLiteral("s, tail-decode ") + fixed(v.tailDecode, 3) + QStringLiteral("s");
}

QString CleanupSpanTiming::line(qint64 preMs, qint64 callMs, qint64 postMs, std::optional<qint64> httpMs)
{
    QString out = QStringLiteral("cleanup span: pre=%1ms call=%2ms post=%3ms").arg(preMs).arg(callMs).arg(postMs);
    if (httpMs)
        out += QStringLiteral(" http=%1ms mac_in_call=%2ms").arg(*httpMs).arg(callMs - *httpMs);
    return out;
}

QString ClaudeCleanupTimingLogLine::enrichmentSuffix(std::optional<qint64> durationMs,
    std::optional<qint64> durationApiMs, std::optional<qint64> cacheCreationInputTokens,
    std::optional<qint64> cacheReadInputTokens)
{
    QStringList parts;
    if (durationMs)
        parts << QStringLiteral("cli ") + fixed(double(*durationMs) / 1000.0, 2) + QLatin1Char('s');
    if (durationApiMs)
        parts << QStringLiteral("api ") + fixed(double(*durationApiMs) / 1000.0, 2) + QLatin1Char('s');
    if (cacheCreationInputTokens)
        parts << QStringLiteral("cache_creation ") + QString::number(*cacheCreationInputTokens);
    if (cacheReadInputTokens)
        parts << QStringLiteral("cache_read ") + QString::number(*cacheReadInputTokens);
    return parts.isEmpty() ? QString() : QStringLiteral(", ") + parts.join(QStringLiteral(", "));
}

QString CleanupBackendLogLabel::label(const QString& reportedProvider, std::optional<Backend> backendDecision)
{
    if (reportedProvider != QLatin1String("builtin") || !backendDecision)
        return reportedProvider;
    return *backendDecision == Backend::llamaCpp ? QStringLiteral("builtin/llamacpp")
                                                 : QStringLiteral("builtin/missing-model");
}

} // namespace tollvane
