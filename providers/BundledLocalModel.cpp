#include "providers/BundledLocalModel.h"

#include "platform/paths/AppPaths.h"
#include "services/ShellLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>

namespace tollvane {

namespace {

const QString kModelMediaType = QStringLiteral("application/vnd.ollama.image.model");

bool hiddenComponent(const QString& relative)
{
    for (const auto& part : relative.split(QLatin1Char('/')))
        if (part.startsWith(QLatin1Char('.')))
            return true;
    return false;
}

// Copies to a temporary name beside the destination, checks the copy (its size against the source, and for a
// blob its SHA-256 against the name), and only then renames it into place: a blob under its final name is
// always whole.
std::optional<QString> copyChecked(const QString& from, const QString& to, bool blob)
{
    const QString staging = to + QStringLiteral(".seeding");
    QFile::remove(staging);
    QFile source(from);
    if (!source.copy(staging))
        return source.errorString();
    if (QFileInfo(staging).size() != QFileInfo(from).size()) {
        QFile::remove(staging);
        return QStringLiteral("the copy is incomplete");
    }
    if (blob) {
        const auto want = digestHex(QFileInfo(to).fileName());
        if (!want || fileSha256Hex(staging) != want) {
            QFile::remove(staging);
            return QStringLiteral("the file does not match its digest");
        }
    }
    if (QFileInfo::exists(to) && !QFile::remove(to)) {
        QFile::remove(staging);
        return QStringLiteral("the existing file cannot be removed");
    }
    if (!QFile::rename(staging, to)) {
        QFile::remove(staging);
        return QStringLiteral("the copy cannot be moved into place");
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> digestHex(const QString& s)
{
    QString hex;
    if (s.startsWith(QStringLiteral("sha256:")) || s.startsWith(QStringLiteral("sha256-")))
        hex = s.mid(7);
    if (hex.isEmpty())
        return std::nullopt;
    return hex.toLower();
}

std::optional<QString> fileSha256Hex(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QString BundledLocalModel::builtinManifestRelativePath()
{
    return QStringLiteral("manifests/") + QLatin1String(registryHost)
        + QStringLiteral("/library/qwen3/4b-instruct-2507-q4_K_M");
}

QString BundledLocalModel::defaultStoreRoot()
{
    // The application's own support folder is what the user domain's Application Support holds for it.
    QString support = AppPaths::applicationSupportDir();
    if (support.isEmpty())
        support = QDir(AppPaths::homeDir()).filePath(QStringLiteral(".local/share/") + QLatin1String(AppPaths::workingName));
    return QDir(support).filePath(QStringLiteral("ollama-models"));
}

QList<BundledLocalModel::PayloadFile> BundledLocalModel::files(const QString& root)
{
    QList<PayloadFile> out;
    const std::pair<const char*, PayloadFileKind> folders[] = {{"blobs", PayloadFileKind::blob},
        {"manifests", PayloadFileKind::manifest}};
    for (const auto& [name, kind] : folders) {
        const QString base = QDir(root).filePath(QLatin1String(name));
        QStringList found;
        QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(base).relativeFilePath(path);
            if (hiddenComponent(relative) || !QFileInfo(path).isFile())
                continue;
            found << relative;
        }
        found.sort();
        for (const auto& relative : found)
            out.append({QLatin1String(name) + QLatin1Char('/') + relative, kind});
    }
    return out;
}

bool BundledLocalModel::isPresent(const QString& payloadRoot)
{
    const QFileInfo info(payloadRoot);
    return info.isDir() && !QDir(payloadRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

QList<BundledLocalModel::SeedCopyOperation> BundledLocalModel::SeedPlan::plan(
    const QList<PayloadFile>& bundledFiles, const QSet<QString>& existingStoreFiles)
{
    QList<SeedCopyOperation> blobs, manifests;
    for (const auto& f : bundledFiles) {
        if (f.kind == PayloadFileKind::blob) {
            if (!existingStoreFiles.contains(f.relativePath))
                blobs.append({f.relativePath, f.kind});
        } else {
            manifests.append({f.relativePath, f.kind});
        }
    }
    return blobs + manifests;
}

int BundledLocalModel::seed(const QString& payloadRoot, const QString& storeRoot)
{
    if (!isPresent(payloadRoot))
        return 0;
    const auto bundled = files(payloadRoot);
    // A store blob counts as present only at the payload's size: a truncated one (an interrupted copy of an
    // older build, a full disk) is copied again rather than trusted.
    QSet<QString> existing;
    for (const auto& f : files(storeRoot)) {
        const QFileInfo inStore(QDir(storeRoot).filePath(f.relativePath));
        const QFileInfo inPayload(QDir(payloadRoot).filePath(f.relativePath));
        if (f.kind == PayloadFileKind::manifest || !inPayload.exists() || inStore.size() == inPayload.size())
            existing.insert(f.relativePath);
    }
    int copied = 0;
    for (const auto& op : SeedPlan::plan(bundled, existing)) {
        const QString to = QDir(storeRoot).filePath(op.relativePath);
        const QString from = QDir(payloadRoot).filePath(op.relativePath);
        std::optional<QString> failure;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()))
            failure = QStringLiteral("the folder cannot be created");
        else
            failure = copyChecked(from, to, op.kind == PayloadFileKind::blob);
        if (failure) {
            ShellLog::write(QStringLiteral("BundledLocalModel: seed copy FAILED for %1 (%2) — will retry next launch")
                                .arg(op.relativePath, *failure));
            continue;
        }
        ++copied;
    }
    if (copied > 0)
        ShellLog::write(QStringLiteral("BundledLocalModel: seeded %1 file(s) into %2").arg(copied).arg(storeRoot));
    return copied;
}

int BundledLocalModel::seedIfNeeded(const QString& resourcesDir)
{
    if (resourcesDir.isEmpty())
        return 0;
    return seed(QDir(resourcesDir).filePath(QStringLiteral("Models/ollama")), defaultStoreRoot());
}

std::optional<QString> LlamaCppModelResolution::modelLayerDigest(const QByteArray& manifestData)
{
    const auto doc = QJsonDocument::fromJson(manifestData);
    if (!doc.isObject())
        return std::nullopt;
    const auto layers = doc.object().value(QStringLiteral("layers"));
    if (!layers.isArray())
        return std::nullopt;
    for (const auto& layer : layers.toArray()) {
        const auto o = layer.toObject();
        const auto media = o.value(QStringLiteral("mediaType"));
        const auto digest = o.value(QStringLiteral("digest"));
        if (media.isString() && media.toString() == kModelMediaType && digest.isString() && !digest.toString().isEmpty())
            return digest.toString();
    }
    return std::nullopt;
}

std::optional<QString> BundledLocalModel::resolveBuiltinModel(const QString& storeRoot)
{
    QFile manifest(QDir(storeRoot).filePath(builtinManifestRelativePath()));
    if (!manifest.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto digest = LlamaCppModelResolution::modelLayerDigest(manifest.readAll());
    if (!digest || !digest->startsWith(QStringLiteral("sha256:")) || digest->size() <= 7)
        return std::nullopt;
    const QString path = QDir(storeRoot).filePath(QStringLiteral("blobs/sha256-") + digest->mid(7));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool BundledLocalModel::isInstalled(const QString& storeRoot)
{
    QFile manifest(QDir(storeRoot).filePath(builtinManifestRelativePath()));
    if (!manifest.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(manifest.readAll());
    const QJsonArray layers = doc.object().value(QStringLiteral("layers")).toArray();
    if (!doc.isObject() || layers.isEmpty())
        return false;
    // Every file the manifest names (its layers and its config, when it has one) at the size it gives.
    QList<QJsonValue> entries(layers.begin(), layers.end());
    if (const QJsonValue config = doc.object().value(QStringLiteral("config")); config.isObject())
        entries.append(config);
    static const QRegularExpression hex(QStringLiteral("^sha256:[0-9A-Fa-f]+$"));
    for (const QJsonValue& entry : entries) {
        const QString digest = entry.toObject().value(QStringLiteral("digest")).toString();
        const qint64 size = entry.toObject().value(QStringLiteral("size")).toInteger(-1);
        if (!hex.match(digest).hasMatch() || size < 0)
            return false;
        const QFileInfo blob(QDir(storeRoot).filePath(QStringLiteral("blobs/sha256-") + digest.mid(7)));
        if (!blob.isFile() || blob.size() != size)
            return false;
    }
    return true;
}

bool BuiltinMigration::isCustomBaseURL(const QString& baseURL)
{
    const QString trimmed = baseURL.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String(defaultOllamaBaseURL);
}

} // namespace tollvane
