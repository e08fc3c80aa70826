#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace tollvane {

class ModelDownload;

// The pure parts of fetching the built-in model: the remote address, the manifest's plan of files, what is
// still missing.
struct DirectModelDownload {
    static constexpr const char* defaultRemoteBaseURL
        = "https://models.marrowbeck.app/models/qwen3-4b-instruct-2507-q4_K_M/";
    struct BlobDownload {
        QString digest; // "sha256:<hex>"
        QString remoteObjectName; // "sha256-<hex>"
        QString storeRelativePath; // "blobs/sha256-<hex>"
        qint64 expectedSize = 0;
        friend bool operator==(const BlobDownload&, const BlobDownload&) = default;
    };
    struct Plan {
        QList<BlobDownload> blobs; // the config first, then the layers in manifest order
        QString manifestRelativePath;
    };
    static std::optional<Plan> plan(const QByteArray& manifestData, const QString& manifestRelativePath);
    static QList<BlobDownload> pendingBlobs(const Plan& plan, const QSet<QString>& alreadyVerified);
};

// What the settings screen shows of a download.
struct LocalModelAddonState {
    struct Activity {
        struct InProgress {
            double fraction = 0;
            friend bool operator==(const InProgress&, const InProgress&) = default;
        };
        struct Failed {
            QString message;
            friend bool operator==(const Failed&, const Failed&) = default;
        };
        struct Idle {
            friend bool operator==(const Idle&, const Idle&) = default;
        };
        std::variant<Idle, InProgress, Failed> value;
        friend bool operator==(const Activity&, const Activity&) = default;
    };
};

// Downloads the built-in model's files into the local store with resumable, size- and SHA-256-checked
// transfers (each file under a staging name until it is verified), writes the manifest last, and then asks
// for the cleanup health to be probed again. Lives on the main thread.
class LocalModelDownloadController : public QObject {
    Q_OBJECT
public:
    explicit LocalModelDownloadController(QObject* parent = nullptr);
    ~LocalModelDownloadController() override;
    static LocalModelDownloadController& shared();

    // One download at a time: a call while one runs changes nothing. Empty arguments: the defaults.
    void startDownload(const QUrl& baseURL = {}, const QString& storeRoot = {});
    void cancel();
    bool isRunning() const { return m_running; }
    const LocalModelAddonState::Activity& activity() const { return m_activity; }
    // Run after a download completed (the default re-probes the built-in provider when it is chosen).
    void setAfterDownload(std::function<void(const QString& storeRoot)> hook) { m_afterDownload = std::move(hook); }

    static QString serverUnreachableMessage();
    static QString incompleteMessage();

signals:
    void activityChanged();

private:
    void setActivity(LocalModelAddonState::Activity activity);
    void fetchManifest();
    void onManifest(QNetworkReply* reply);
    void nextBlob();
    void writeManifest();
    void endRun();
    QSet<QString> existingVerifiedPaths();

    std::unique_ptr<QNetworkAccessManager> m_network;
    LocalModelAddonState::Activity m_activity;
    std::function<void(const QString&)> m_afterDownload;
    bool m_running = false;
    quint64 m_generation = 0; // a run that was cancelled never touches state again
    QUrl m_baseURL;
    QString m_storeRoot;
    QByteArray m_manifest;
    DirectModelDownload::Plan m_plan;
    QList<DirectModelDownload::BlobDownload> m_pending;
    qint64 m_verifiedBytes = 0;
    qint64 m_totalBytes = 0;
    QPointer<QNetworkReply> m_manifestReply;
    std::unique_ptr<ModelDownload> m_transfer;
};

} // namespace tollvane
