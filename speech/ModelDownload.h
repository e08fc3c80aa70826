#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace tollvane {

// What a model file must be before it may enter the store.
struct ModelDownloadRequest {
    QUrl url;
    QString destination; // the file in the store
    qint64 expectedBytes = 0;
    QString expectedSha256; // 64 lowercase hexadecimal characters
    // Where the publisher gives only a SHA-1 (40 lowercase hexadecimal characters), checked in place of the
    // SHA-256, and only a rounded size: then expectedBytes is that size, a bound 5 % above it, not a must.
    QString expectedSha1 {};
    bool sizeIsApproximate = false;

    // The most bytes the file may have.
    qint64 byteLimit() const { return sizeIsApproximate ? expectedBytes + expectedBytes / 20 : expectedBytes; }
};

enum class ModelDownloadFailure { noPin, network, httpStatus, sizeMismatch, digestMismatch, fileError, cancelled };

struct ModelDownloadError {
    ModelDownloadFailure failure = ModelDownloadFailure::network;
    QString message;
};

// Fetches one model file over HTTP into "<destination>.part", resuming a staging file left by an earlier try
// with a Range request (a server that ignores the range sends the whole file, which then replaces the staging
// file), checks its size and SHA-256, and only then renames it over the destination. The destination is
// therefore either as it was or the complete, verified file. A failed check removes the staging file; a broken
// transfer keeps it for the next try.
//
// Lives on a thread with a Qt event loop (the network manager's); the digest is computed on the global thread
// pool. Signals come on this object's thread; finished is emitted once per start().
class ModelDownload : public QObject {
    Q_OBJECT
public:
    explicit ModelDownload(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    ~ModelDownload() override;

    static QString stagingPath(const QString& destination);

    void start(const ModelDownloadRequest& request);
    // Stops a running transfer; the staging file stays for a later resume.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // Bytes of the file on disk so far (resumed bytes included) and the expected total.
    void progress(qint64 received, qint64 total);
    // Nothing on success; the destination then holds the verified file.
    void finished(const std::optional<tollvane::ModelDownloadError>& error);

private:
    void onReadyRead();
    void onFinished();
    void verifyAndInstall();
    void finish(std::optional<ModelDownloadError> error);
    bool acceptResponse();
    void abortTransfer();

    QNetworkAccessManager* m_network;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;
    ModelDownloadRequest m_request;
    qint64 m_resumeFrom = 0;
    bool m_headerChecked = false;
    bool m_running = false;
    bool m_cancelled = false;
    std::optional<ModelDownloadError> m_transferError;
};

} // namespace tollvane

Q_DECLARE_METATYPE(std::optional<tollvane::ModelDownloadError>)
