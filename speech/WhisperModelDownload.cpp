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

std::optional<WhisperModelDownload::PublishedPin> WhisperModelDownload::publishedPin(const WhisperModel& model)
{
    constexpr qint64 mib = 1024 * 1024;
    if (model.id == QLatin1String("base.en"))
        return PublishedPin {QStringLiteral("137c40403d78fd54d454da0f9bd998f78703390c"), 142 * mib};
    if (model.id == QLatin1String("small.en"))
        return PublishedPin {QStringLiteral("db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"), 466 * mib};
    if (model.id == QLatin1String("large-v3-v20240930_turbo"))
        return PublishedPin {QStringLiteral("4af2b29d7ec73d781377bfd1758ca957a807e941"), 1536 * mib};
    return std::nullopt;
}

ModelDownloadRequest WhisperModelDownload::request(
    const WhisperModel& model, const UserDefaults& defaults, const QString& storeRoot)
{
    const QString url = defaults.string(model.downloadURLKey()).value_or(QString()).trimmed();
    ModelDownloadRequest request {QUrl(url.isEmpty() ? model.defaultDownloadURL() : url),
        StableModelStore::whisperFile(storeRoot, model.id), defaults.integer(sizeKey(model)),
        defaults.string(digestKey(model)).value_or(QString()).trimmed().toLower()};
    // The user's own pin wins; the published one holds for the published file only.
    const bool userPinned = request.expectedBytes > 0 && !request.expectedSha256.isEmpty();
    const std::optional<PublishedPin> pin = publishedPin(model);
    if (!userPinned && pin && request.url == QUrl(model.defaultDownloadURL())) {
        request.expectedBytes = pin->approxBytes;
        request.expectedSha256.clear();
        request.expectedSha1 = pin->sha1;
        request.sizeIsApproximate = true;
    }
    return request;
}

} // namespace tollvane
