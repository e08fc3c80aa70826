#pragma once
#include "speech/ModelDownload.h"
#include "speech/WhisperModel.h"

namespace tollvane {

class UserDefaults;

// The download of one catalog model into the stable store: its address from the user default
// "whisperModelURL.<id>" (the public ggml file when unset), and the size and SHA-256 it must have from
// "whisperModelBytes.<id>" and "whisperModelSHA256.<id>". The published files come with no SHA-256, so the
// pin is set when a build is packaged with the models it offers; without one the download refuses to start.
struct WhisperModelDownload {
    static QString sizeKey(const WhisperModel& model);
    static QString digestKey(const WhisperModel& model);
    static ModelDownloadRequest request(
        const WhisperModel& model, const UserDefaults& defaults, const QString& storeRoot);
};

} // namespace tollvane
