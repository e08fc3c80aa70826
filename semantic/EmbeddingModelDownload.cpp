#include "semantic/EmbeddingModelDownload.h"

#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "semantic/EmbeddingEngine.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

QString EmbeddingModelDownload::storeFile()
{
    return QDir(AppPaths::applicationSupportDir())
        .filePath(QStringLiteral("models/embedding/") + QLatin1String(EmbeddingModelResolution::fileName));
}

quint64 EmbeddingModelDownload::pinnedBytes(const UserDefaults& defaults)
{
    const qint64 set = defaults.integer(QString::fromLatin1(sizeKey));
    return set > 0 ? quint64(set) : EmbeddingModelResolution::expectedBytes;
}

ModelDownloadRequest EmbeddingModelDownload::request(const UserDefaults& defaults, const QString& destination)
{
    ModelDownloadRequest request;
    request.url = QUrl(defaults.string(QString::fromLatin1(urlKey)).value_or(QString()).trimmed());
    request.destination = destination;
    request.expectedBytes = qint64(pinnedBytes(defaults));
    request.expectedSha256 = defaults.string(QString::fromLatin1(digestKey)).value_or(QString()).trimmed().toLower();
    return request;
}

EmbeddingModelOffer::EmbeddingModelOffer(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_download(network)
    , m_destination(EmbeddingModelDownload::storeFile())
{
    connect(&m_download, &ModelDownload::progress, this, [this](qint64 received, qint64 total) {
        const int percent = total > 0 ? int(received * 100 / total) : 0;
        if (percent != m_percent) {
            m_percent = percent;
            emit changed();
        }
    });
    connect(&m_download, &ModelDownload::finished, this, [this](const std::optional<ModelDownloadError>& error) {
        m_failure.reset();
        if (error && error->failure != ModelDownloadFailure::cancelled)
            m_failure = error->message;
        emit changed();
    });
}

EmbeddingModelOffer& EmbeddingModelOffer::shared()
{
    static EmbeddingModelOffer* offer = new EmbeddingModelOffer();
    return *offer;
}

bool EmbeddingModelOffer::isInstalled() const
{
    const QFileInfo file(m_destination);
    return EmbeddingModelResolution::pinned(m_destination).has_value();
}

bool EmbeddingModelOffer::start()
{
    if (m_download.isRunning() || isInstalled())
        return false;
    const ModelDownloadRequest request = EmbeddingModelDownload::request(UserDefaults::standard(), m_destination);
    m_failure.reset();
    m_percent = 0;
    if (!request.url.isValid() || request.url.isEmpty()) {
        m_failure = tr("no download address is set (the \"%1\" setting)").arg(QLatin1String(EmbeddingModelDownload::urlKey));
        emit changed();
        return false;
    }
    QDir().mkpath(QFileInfo(m_destination).absolutePath());
    m_download.start(request);
    emit changed();
    return true;
}

void EmbeddingModelOffer::cancel()
{
    m_download.cancel();
}

} // namespace tollvane
