#include "speech/WhisperModelDownload.h"

#include "platform/settings/UserDefaults.h"
#include "speech/StableModelStore.h"

namespace tollvane {

QString WhisperModelDownload::sizeKey(const WhisperModel& model)
{
    return QStringLiteral("whisperModelBytes.") + model.id;
}

QString WhisperModelDownload::digestKey(const WhisperModel& model)
{
    return QStringLiteral("whisperModelSHA256.") + model.id;
}

ModelDownloadRequest WhisperModelDownload::request(
    const WhisperModel& model, const UserDefaults& defaults, const QString& storeRoot)
{
    const QString url = defaults.string(model.downloadURLKey()).value_or(QString()).trimmed();
    return {QUrl(url.isEmpty() ? model.defaultDownloadURL() : url), StableModelStore::whisperFile(storeRoot, model.id),
        defaults.integer(sizeKey(model)), defaults.string(digestKey(model)).value_or(QString()).trimmed().toLower()};
}

} // namespace tollvane
