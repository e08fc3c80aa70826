#include "providers/LocalModelDownload.h"
#include "platform/files/AtomicFile.h"

#include "cleanup/CleanupHealthModel.h"
#include "design/L10n.h"
#include "providers/BundledLocalModel.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "speech/ModelDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

std::optional<DirectModelDownload::BlobDownload> entry(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const auto o = value.toObject();
    const auto digest = o.value(QStringLiteral("digest"));
    const auto size = o.value(QStringLiteral("size"));
    if (!digest.isString() || !size.isDouble())
        return std::nullopt;
    const QString d = digest.toString();
    if (!d.startsWith(QStringLiteral("sha256:")) || d.size() <= 7)
        return std::nullopt;
    // A whole number of bytes that a 64-bit count holds exactly; a larger one does not even convert.
    const double bytes = size.toDouble();
    if (!(bytes >= 0 && bytes <= 9007199254740992.0) || bytes != std::floor(bytes))
        return std::nullopt;
    const QString name = QStringLiteral("sha256-") + d.mid(7);
    return DirectModelDownload::BlobDownload {d, name, QStringLiteral("blobs/") + name, qint64(bytes)};
}

} // namespace

std::optional<DirectModelDownload::Plan> DirectModelDownload::plan(
    const QByteArray& manifestData, const QString& manifestRelativePath)
{
    const auto doc = QJsonDocument::fromJson(manifestData);
    if (!doc.isObject())
        return std::nullopt;
    const auto root = doc.object();
    const auto config = root.value(QStringLiteral("config"));
    const auto layers = root.value(QStringLiteral("layers"));
    if (config.isUndefined() || !layers.isArray() || layers.toArray().isEmpty())
        return std::nullopt;
    Plan plan;
    plan.manifestRelativePath = manifestRelativePath;
    QList<QJsonValue> entries {config};
    for (const auto& layer : layers.toArray())
        entries.append(layer);
    for (const auto& e : entries) {
        auto blob = entry(e);
        // The digest also names a file: only hexadecimal digits may reach a path.
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
        if (!blob || blob->expectedSize < 0 || !hex.match(blob->digest.mid(7)).hasMatch())
            return std::nullopt;
        plan.blobs.append(*blob);
    }
    return plan;
}

QList<DirectModelDownload::BlobDownload> DirectModelDownload::pendingBlobs(
    const Plan& plan, const QSet<QString>& alreadyVerified)
{
    QList<BlobDownload> out;
    for (const auto& b : plan.blobs)
        if (!alreadyVerified.contains(b.storeRelativePath))
            out.append(b);
    return out;
}

LocalModelDownloadController::LocalModelDownloadController(QObject* parent)
    : QObject(parent)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setTransferTimeout(600 * 1000);
    m_afterDownload = [](const QString& storeRoot) {
        if (!BundledLocalModel::resolveBuiltinModel(storeRoot))
            return;
        if (Prefs::cleanupProvider() == QLatin1String("builtin"))
            CleanupHealthModel::shared().probeAndReportNow(CleanupHealth::Provider::builtin);
    };
}

LocalModelDownloadController::~LocalModelDownloadController() = default;

LocalModelDownloadController& LocalModelDownloadController::shared()
{
    static auto* controller = new LocalModelDownloadController;
    return *controller;
}

QString LocalModelDownloadController::serverUnreachableMessage()
{
    return L10n::string(QStringLiteral("settings.cleanup.local_addon_server_unreachable_message"),
        QStringLiteral("Settings"), QStringLiteral("Could not reach the local model server."));
}

QString LocalModelDownloadController::incompleteMessage()
{
    return L10n::string(QStringLiteral("settings.cleanup.local_addon_incomplete_message"), QStringLiteral("Settings"),
        QStringLiteral("The download ended unexpectedly."));
}

void LocalModelDownloadController::setActivity(LocalModelAddonState::Activity activity)
{
    if (activity == m_activity)
        return;
    m_activity = std::move(activity);
    emit activityChanged();
}

void LocalModelDownloadController::startDownload(const QUrl& baseURL, const QString& storeRoot)
{
    if (m_running)
        return;
    m_running = true;
    ++m_generation;
    m_baseURL = baseURL.isEmpty() ? QUrl(QString::fromLatin1(DirectModelDownload::defaultRemoteBaseURL)) : baseURL;
    m_storeRoot = storeRoot.isEmpty() ? BundledLocalModel::defaultStoreRoot() : storeRoot;
    setActivity({LocalModelAddonState::Activity::InProgress {0}});
    fetchManifest();
}

void LocalModelDownloadController::cancel()
{
    if (m_running) {
        ++m_generation;
        m_running = false;
        if (m_manifestReply)
            m_manifestReply->abort();
        if (m_transfer) {
            // The staging file stays for the next attempt to resume from.
            auto transfer = std::move(m_transfer);
            transfer->disconnect(this);
            transfer->cancel();
            transfer.release()->deleteLater();
        }
    }
    setActivity({LocalModelAddonState::Activity::Idle {}});
}

void LocalModelDownloadController::endRun() { m_running = false; }

void LocalModelDownloadController::fetchManifest()
{
    QNetworkRequest request(m_baseURL.resolved(QUrl(QStringLiteral("manifest.json"))));
    request.setTransferTimeout(60 * 1000);
    auto* reply = m_network->get(request);
    m_manifestReply = reply;
    const auto generation = m_generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        reply->deleteLater();
        if (generation != m_generation)
            return;
        onManifest(reply);
    });
}

void LocalModelDownloadController::onManifest(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        setActivity({LocalModelAddonState::Activity::Failed {serverUnreachableMessage()}});
        endRun();
        return;
    }
    m_manifest = reply->readAll();
    const auto plan = DirectModelDownload::plan(m_manifest, BundledLocalModel::builtinManifestRelativePath());
    if (!plan) {
        setActivity({LocalModelAddonState::Activity::Failed {incompleteMessage()}});
        endRun();
        return;
    }
    m_plan = *plan;
    const auto verified = existingVerifiedPaths();
    m_totalBytes = 0;
    m_verifiedBytes = 0;
    for (const auto& b : m_plan.blobs) {
        m_totalBytes += b.expectedSize;
        if (verified.contains(b.storeRelativePath))
            m_verifiedBytes += b.expectedSize;
    }
    m_pending = DirectModelDownload::pendingBlobs(m_plan, verified);
    nextBlob();
}

// A file under its final name counts only when its size and digest are those of the manifest: a truncated
// or damaged blob (an interrupted copy, a full disk) is removed and fetched again, never trusted.
QSet<QString> LocalModelDownloadController::existingVerifiedPaths()
{
    QSet<QString> out;
    for (const auto& b : m_plan.blobs) {
        const QString path = QDir(m_storeRoot).filePath(b.storeRelativePath);
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        if (info.size() == b.expectedSize && fileSha256Hex(path) == digestHex(b.digest))
            out.insert(b.storeRelativePath);
        else
            QFile::remove(path);
    }
    return out;
}

void LocalModelDownloadController::nextBlob()
{
    if (m_pending.isEmpty()) {
        writeManifest();
        return;
    }
    const auto blob = m_pending.takeFirst();
    m_transfer = std::make_unique<ModelDownload>(m_network.get());
    const auto generation = m_generation;
    connect(m_transfer.get(), &ModelDownload::progress, this, [this, generation](qint64 received, qint64) {
        if (generation != m_generation)
            return;
        double fraction = m_totalBytes < 1 ? 0 : double(received + m_verifiedBytes) / double(m_totalBytes);
        fraction = std::clamp(fraction, 0.0, 1.0);
        setActivity({LocalModelAddonState::Activity::InProgress {fraction}});
    });
    connect(m_transfer.get(), &ModelDownload::finished, this,
        [this, blob, generation](const std::optional<ModelDownloadError>& error) {
            if (generation != m_generation)
                return;
            m_transfer.release()->deleteLater();
            if (!error) {
                m_verifiedBytes += blob.expectedSize;
                nextBlob();
                return;
            }
            QString message;
            switch (error->failure) {
            case ModelDownloadFailure::cancelled:
                endRun();
                return;
            case ModelDownloadFailure::httpStatus:
                message = serverUnreachableMessage();
                break;
            case ModelDownloadFailure::network:
            case ModelDownloadFailure::fileError:
                message = error->message;
                break;
            case ModelDownloadFailure::noPin:
            case ModelDownloadFailure::sizeMismatch:
            case ModelDownloadFailure::digestMismatch:
                message = incompleteMessage();
                break;
            }
            setActivity({LocalModelAddonState::Activity::Failed {message}});
            endRun();
        });
    ModelDownloadRequest request;
    request.url = m_baseURL.resolved(QUrl(blob.remoteObjectName));
    request.destination = QDir(m_storeRoot).filePath(blob.storeRelativePath);
    request.expectedBytes = blob.expectedSize;
    request.expectedSha256 = *digestHex(blob.digest);
    m_transfer->start(request);
}

void LocalModelDownloadController::writeManifest()
{
    const QString path = QDir(m_storeRoot).filePath(m_plan.manifestRelativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto written = AtomicFile::write(path, m_manifest);
    if (!written) {
        ShellLog::write(QStringLiteral("LocalModelDownloadController: manifest write FAILED (%1)").arg(written.error().message));
        setActivity({LocalModelAddonState::Activity::Failed {incompleteMessage()}});
        endRun();
        return;
    }
    ShellLog::write(QStringLiteral("LocalModelDownloadController: download completed"));
    setActivity({LocalModelAddonState::Activity::Idle {}});
    endRun();
    if (m_afterDownload)
        m_afterDownload(m_storeRoot);
}

} // namespace tollvane
