#pragma once
#include "speech/ModelDownload.h"
#include "speech/WhisperModel.h"

#include <optional>

namespace tollvane {

class UserDefaults;

// The download of one catalog model into the stable store: its address from the user default
// "whisperModelURL.<id>" (the public ggml file when unset), and the size and SHA-256 it must have from
// "whisperModelBytes.<id>" and "whisperModelSHA256.<id>". Without those, the files Linux users already use
// have built-in pins: the SHA-1 and the rounded size the public ggml model list gives for them, checked
// against the file at its built-in address only. A model with neither refuses to start.
struct WhisperModelDownload {
    struct PublishedPin {
        QString sha1;
        qint64 approxBytes = 0; // the list's size in MiB
    };
    static std::optional<PublishedPin> publishedPin(const WhisperModel& model);
    static QString sizeKey(const WhisperModel& model);
    static QString digestKey(const WhisperModel& model);
    static ModelDownloadRequest request(
        const WhisperModel& model, const UserDefaults& defaults, const QString& storeRoot);
};

} // namespace tollvane
