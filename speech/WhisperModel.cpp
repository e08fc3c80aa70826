#include "speech/WhisperModel.h"

#include <array>
#include <utility>

namespace tollvane {

namespace {

constexpr std::array<std::pair<WhisperModelTier, const char*>, 5> tierRaw {{
    {WhisperModelTier::basic, "basic"},
    {WhisperModelTier::balanced, "balanced"},
    {WhisperModelTier::high, "high"},
    {WhisperModelTier::multilingual, "multilingual"},
    {WhisperModelTier::best, "best"},
}};

} // namespace

QString toRaw(WhisperModelTier tier)
{
    for (const auto& [value, raw] : tierRaw)
        if (value == tier)
            return QString::fromLatin1(raw);
    return {};
}

std::optional<WhisperModelTier> whisperModelTierFromRaw(const QString& raw)
{
    for (const auto& [value, text] : tierRaw)
        if (raw == QLatin1String(text))
            return value;
    return std::nullopt;
}

QString WhisperModel::ggmlFileName() const
{
    return QStringLiteral("ggml-") + id + QStringLiteral(".bin");
}

QString WhisperModel::downloadURLKey() const
{
    return QStringLiteral("whisperModelURL.") + id;
}

QString WhisperModel::defaultDownloadURL() const
{
    // The public ggml conversions; the distilled model is published in a repository of its own.
    if (id == QLatin1String("distil-large-v3"))
        return QStringLiteral(
            "https://huggingface.co/distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin");
    const QString file
        = id == QLatin1String("large-v3-v20240930_turbo") ? QStringLiteral("ggml-large-v3-turbo.bin") : ggmlFileName();
    return QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/") + file;
}

} // namespace tollvane
