#pragma once
#include <QString>
#include <optional>

namespace tollvane {

enum class WhisperModelTier { basic, balanced, high, multilingual, best };

QString toRaw(WhisperModelTier tier);
// Exactly the raw values; anything else gives no tier.
std::optional<WhisperModelTier> whisperModelTierFromRaw(const QString& raw);

// One Whisper model the transcriber can run. On Linux a model is one ggml file of our runner,
// "ggml-<id>.bin" in the stable model store; the download address of each is a user default.
struct WhisperModel {
    QString id;
    QString displayName;
    QString blurb;
    WhisperModelTier tier = WhisperModelTier::balanced;
    int approxDownloadMB = 0;
    bool isBundled = false;
    bool isMultilingual = false;

    // "ggml-<id>.bin"
    QString ggmlFileName() const;
    // The user default that holds the download address of the file ("whisperModelURL.<id>").
    QString downloadURLKey() const;
    // Where the file is fetched when the user default is unset.
    QString defaultDownloadURL() const;

    friend bool operator==(const WhisperModel&, const WhisperModel&) = default;
};

} // namespace tollvane
