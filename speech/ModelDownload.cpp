#include "speech/ModelDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tollvane {

namespace {

QString digestOfFile(const QString& path, QCryptographicHash::Algorithm algorithm, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file)) {
        *error = file.errorString();
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Makes the staged bytes durable before the rename publishes them.
bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ModelDownload::ModelDownload(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
{
    qRegisterMetaType<std::optional<ModelDownloadError>>();
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
}

ModelDownload::~ModelDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QString ModelDownload::stagingPath(const QString& destination)
{
    return destination + QStringLiteral(".part");
}

void ModelDownload::start(const ModelDownloadRequest& request)
{
    Q_ASSERT(!m_running);
    m_request = request;
    m_running = true;
    m_cancelled = false;
    m_headerChecked = false;
    m_transferError.reset();

    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    static const QRegularExpression hex40(QStringLiteral("^[0-9a-f]{40}$"));
    const bool digestPinned
        = hex64.match(request.expectedSha256).hasMatch() || hex40.match(request.expectedSha1).hasMatch();
    if (request.expectedBytes <= 0 || !digestPinned) {
        // Nothing unverified ever enters the store.
        finish(ModelDownloadError {ModelDownloadFailure::noPin,
            QStringLiteral("no expected size and SHA-256 for %1").arg(request.url.toDisplayString())});
        return;
    }
    const QString staging = stagingPath(request.destination);
    if (!QDir().mkpath(QFileInfo(request.destination).absolutePath())) {
        finish(ModelDownloadError {ModelDownloadFailure::fileError,
            QStringLiteral("cannot create %1").arg(QFileInfo(request.destination).absolutePath())});
        return;
    }
    m_resumeFrom = QFileInfo(staging).isFile() ? QFileInfo(staging).size() : 0;
    if (m_resumeFrom >= request.byteLimit() || (!request.sizeIsApproximate && m_resumeFrom >= request.expectedBytes)) {
        // An earlier try got every byte and stopped before the check.
        emit progress(m_resumeFrom, request.expectedBytes);
        verifyAndInstall();
        return;
    }
    m_file = std::make_unique<QFile>(staging);
    if (!m_file->open(QIODevice::ReadWrite)) {
        finish(ModelDownloadError {
            ModelDownloadFailure::fileError, staging + QStringLiteral(": ") + m_file->errorString()});
        return;
    }

    QNetworkRequest http(request.url);
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_resumeFrom > 0)
        http.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + '-');
    m_reply = m_network->get(http);
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ModelDownload::onFinished);
}

void ModelDownload::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

// Decides, at the first bytes, whether they continue the staging file or start it over.
bool ModelDownload::acceptResponse()
{
    if (m_headerChecked)
        return !m_transferError;
    m_headerChecked = true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206 && m_resumeFrom > 0) {
        static const QRegularExpression range(QStringLiteral("^bytes (\\d+)-"));
        const auto match = range.match(QString::fromLatin1(m_reply->rawHeader("Content-Range")));
        if (match.hasMatch() && match.captured(1).toLongLong() == m_resumeFrom) {
            m_file->seek(m_resumeFrom);
            return true;
        }
        m_transferError = ModelDownloadError {ModelDownloadFailure::httpStatus,
            QStringLiteral("the server answered a different range (%1)")
                .arg(QString::fromLatin1(m_reply->rawHeader("Content-Range")))};
        abortTransfer();
        return false;
    }
    if (status == 200) {
        // A server that ignores Range sends the file from its first byte.
        m_resumeFrom = 0;
        m_file->resize(0);
        m_file->seek(0);
        return true;
    }
    m_transferError = ModelDownloadError {ModelDownloadFailure::httpStatus,
        QStringLiteral("HTTP status %1 for %2").arg(status).arg(m_request.url.toDisplayString())};
    // Not aborted: QtNetwork reports the error status itself when the reply ends, and an abort on top of that
    // reports a second error.
    return false;
}

void ModelDownload::abortTransfer()
{
    if (m_reply && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
}

void ModelDownload::onReadyRead()
{
    if (!m_reply)
        return;
    if (!acceptResponse()) {
        m_reply->readAll(); // an error page or the rest of a refused transfer is dropped
        return;
    }
    const QByteArray data = m_reply->readAll();
    if (m_file->pos() + data.size() > m_request.byteLimit()) {
        // More than the pin allows is never stored.
        m_transferError = ModelDownloadError {ModelDownloadFailure::sizeMismatch,
            QStringLiteral("the server sent more than the expected %1 bytes").arg(m_request.byteLimit())};
        abortTransfer();
        return;
    }
    if (m_file->write(data) != data.size()) {
        m_transferError = ModelDownloadError {ModelDownloadFailure::fileError, m_file->errorString()};
        abortTransfer();
        return;
    }
    emit progress(m_file->pos(), m_request.expectedBytes);
}

void ModelDownload::onFinished()
{
    QNetworkReply* reply = m_reply;
    if (!m_transferError && reply->error() == QNetworkReply::NoError) {
        // The last bytes may arrive with the finished signal, and a body-less answer never sends readyRead.
        if (reply->bytesAvailable() > 0)
            onReadyRead();
        else
            acceptResponse();
    }
    m_reply = nullptr;
    reply->deleteLater();
    const bool flushed = m_file->flush();
    const bool empty = m_file->size() == 0;
    m_file->close();
    m_file.reset();
    if (empty)
        QFile::remove(stagingPath(m_request.destination)); // nothing to resume from
    if (m_cancelled) {
        finish(ModelDownloadError {ModelDownloadFailure::cancelled, QStringLiteral("download cancelled")});
        return;
    }
    if (m_transferError) {
        if (m_transferError->failure == ModelDownloadFailure::sizeMismatch)
            QFile::remove(stagingPath(m_request.destination));
        finish(m_transferError);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Of a file whose size is only known roughly, a staging file may already hold every byte: the server
        // then has no range left to send, and the check decides.
        if (status == 416 && m_resumeFrom > 0 && m_request.sizeIsApproximate) {
            verifyAndInstall();
            return;
        }
        finish(ModelDownloadError {
            status >= 400 ? ModelDownloadFailure::httpStatus : ModelDownloadFailure::network, reply->errorString()});
        return;
    }
    if (!flushed) {
        finish(ModelDownloadError {ModelDownloadFailure::fileError, QStringLiteral("cannot write the staging file")});
        return;
    }
    verifyAndInstall();
}

void ModelDownload::verifyAndInstall()
{
    const ModelDownloadRequest request = m_request;
    QPointer<ModelDownload> self(this);
    QThreadPool::globalInstance()->start([self, request] {
        const QString staging = stagingPath(request.destination);
        std::optional<ModelDownloadError> error;
        const qint64 size = QFileInfo(staging).size();
        QString readError;
        // The SHA-256 when pinned, else the publisher's SHA-1.
        const bool sha256 = !request.expectedSha256.isEmpty();
        const QString expected = sha256 ? request.expectedSha256 : request.expectedSha1;
        const QString name = sha256 ? QStringLiteral("SHA-256") : QStringLiteral("SHA-1");
        const bool sizeFits
            = request.sizeIsApproximate ? size > 0 && size <= request.byteLimit() : size == request.expectedBytes;
        if (!sizeFits) {
            error = ModelDownloadError {ModelDownloadFailure::sizeMismatch,
                QStringLiteral("downloaded %1 bytes, expected %2").arg(size).arg(request.expectedBytes)};
        } else if (const QString digest
                   = digestOfFile(staging, sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1, &readError);
                   digest.isEmpty()) {
            error = ModelDownloadError {ModelDownloadFailure::fileError, readError};
        } else if (digest != expected) {
            error = ModelDownloadError {
                ModelDownloadFailure::digestMismatch, QStringLiteral("%1 %2, expected %3").arg(name, digest, expected)};
        } else if (!syncFile(staging)
            || std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(request.destination).constData())
                != 0) {
            error = ModelDownloadError {ModelDownloadFailure::fileError,
                QStringLiteral("cannot move %1 into the store: %2")
                    .arg(staging, QString::fromLocal8Bit(std::strerror(errno)))};
        } else {
            syncFolder(QFileInfo(request.destination).absolutePath());
        }
        // A file that failed its check is never resumed: the next try starts from its first byte.
        if (error && error->failure != ModelDownloadFailure::fileError)
            QFile::remove(staging);
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, error] {
                if (self)
                    self->finish(error);
            },
            Qt::QueuedConnection);
    });
}

void ModelDownload::finish(std::optional<ModelDownloadError> error)
{
    m_running = false;
    emit finished(error);
}

} // namespace tollvane
