#include "semantic/EmbeddingModelDownload.h"

#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "platform/files/AtomicFile.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingLlamaRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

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
        m_cancelled = error && error->failure == ModelDownloadFailure::cancelled;
        if (error && !m_cancelled)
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

bool EmbeddingModelOffer::canDownload() const
{
    const QUrl url = EmbeddingModelDownload::request(UserDefaults::standard(), m_destination).url;
    return url.isValid() && !url.isEmpty();
}

bool EmbeddingModelOffer::start()
{
    if (m_download.isRunning() || m_checking || isInstalled())
        return false;
    const ModelDownloadRequest request = EmbeddingModelDownload::request(UserDefaults::standard(), m_destination);
    m_failure.reset();
    m_cancelled = false;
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

EmbeddingModelCheck EmbeddingModelCheck::of(const QString& path)
{
    EmbeddingModelCheck check;
    check.bytes = QFileInfo(path).size();
    std::optional<EmbeddingSession> session = EmbeddingLlamaRuntime::load(path, EmbeddingEngine::contextTokens);
    if (!session) {
        check.refusal = QObject::tr("it does not load as a GGUF sentence-encoder model");
        return check;
    }
    const std::optional<std::vector<float>> raw = session->embed(EmbeddingEngine::prompt(
        QStringLiteral("Check"), QStringLiteral("A short text to see what the model gives.")));
    session->close();
    check.width = raw ? int(raw->size()) : 0;
    if (!EmbeddingEngine::finish(raw))
        check.refusal = check.width > 0
            ? QObject::tr("its vectors have %1 components, and the index needs at least %2")
                  .arg(check.width)
                  .arg(EmbeddingEngine::dims)
            : QObject::tr("it gives no usable vector for a text");
    return check;
}

bool EmbeddingModelOffer::choose(const QString& path)
{
    if (m_checking || m_download.isRunning())
        return false;
    m_checking = true;
    m_failure.reset();
    m_cancelled = false;
    m_chosen.reset();
    emit changed();
    const QPointer<EmbeddingModelOffer> self(this);
    const QString destination = m_destination;
    QThreadPool::globalInstance()->start([self, path, destination] {
        EmbeddingModelCheck check = EmbeddingModelCheck::of(path);
        // A copy, not a link: the model stays when the user moves or deletes the file they chose.
        if (!check.refusal) {
            QFile source(path);
            QDir().mkpath(QFileInfo(destination).absolutePath());
            const bool copied = source.open(QIODevice::ReadOnly)
                && AtomicFile::writeStreamed(destination, [&](const AtomicFile::Sink& sink) {
                       while (!source.atEnd()) {
                           const QByteArray piece = source.read(1 << 20);
                           if (piece.isEmpty() || !sink(piece))
                               return false;
                       }
                       return true;
                   }).isOk();
            if (!copied)
                check.refusal = QObject::tr("it could not be copied into %1").arg(QFileInfo(destination).absolutePath());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, check] {
                if (!self)
                    return;
                self->m_checking = false;
                self->m_chosen = check;
                // The engine takes the store file at the size it is pinned to: the chosen file's own.
                if (!check.refusal)
                    UserDefaults::standard().set(QString::fromLatin1(EmbeddingModelDownload::sizeKey), check.bytes);
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace tollvane
