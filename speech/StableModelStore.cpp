#include "speech/StableModelStore.h"

#include "platform/paths/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace tollvane {

namespace {

// Copies a folder tree; false with `error` at the first failure.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    const QDir source(from);
    if (!source.exists()) {
        *error = QStringLiteral("no folder at %1").arg(from);
        return false;
    }
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot create %1").arg(to);
        return false;
    }
    const auto entries = source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() && !entry.isSymLink()) {
            if (!copyTree(entry.filePath(), target, error))
                return false;
        } else if (!QFile::copy(entry.filePath(), target)) {
            *error = QStringLiteral("cannot copy %1").arg(entry.filePath());
            return false;
        }
    }
    return true;
}

} // namespace

QString StableModelStore::defaultRoot()
{
    return AppPaths::applicationSupportDir() + QStringLiteral("/models");
}

QString StableModelStore::whisperFile(const QString& root, const QString& modelId)
{
    return QDir(root).filePath(QStringLiteral("ggml-") + modelId + QStringLiteral(".bin"));
}

std::optional<QString> StableModelStore::installedWhisperFile(const QString& root, const QString& modelId)
{
    if (modelId.isEmpty() || modelId.contains(QLatin1Char('/')) || modelId.contains(QLatin1String("..")))
        return std::nullopt;
    const QString path = whisperFile(root, modelId);
    return QFileInfo(path).isFile() ? std::optional<QString>(path) : std::nullopt;
}

std::optional<StableModelStore::FolderFingerprint> StableModelStore::fingerprintFolder(
    const QString& folder, const QString& keyFile)
{
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isReadable())
        return std::nullopt;
    FolderFingerprint print;
    // Without QDir::Hidden the iterator skips dot names, and it does not descend into hidden folders.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isFile() && !info.isSymLink()) {
            print.totalBytes += info.size();
            ++print.fileCount;
        }
    }
    if (print.fileCount == 0)
        return std::nullopt;
    QFile key(QDir(folder).filePath(keyFile));
    if (key.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (hash.addData(&key))
            print.keyFileHash = QString::fromLatin1(hash.result().toHex());
    }
    return print;
}

StableModelStore::Action StableModelStore::decide(
    const std::optional<Fingerprint>& bundled, const std::optional<Fingerprint>& stable)
{
    if (!bundled)
        return Action::useBundled;
    if (!stable)
        return Action::copyToStable;
    return *bundled == *stable ? Action::useStable : Action::copyToStable;
}

StableModelStore::CopyResult StableModelStore::copyAtomically(const QString& modelName,
    const QString& sourceModelFolder, const QString& sourceTokenizerFolder, const QString& stableRoot,
    const std::function<void()>& beforeVerify)
{
    const QString target = QDir(stableRoot).filePath(modelName);
    const QString staging
        = target + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto failed = [&](const QString& reason) {
        QDir(staging).removeRecursively();
        return CopyResult {false, reason};
    };

    QString error;
    if (!QDir().mkpath(staging))
        return failed(QStringLiteral("copy failed: cannot create %1").arg(staging));
    if (!copyTree(sourceModelFolder, staging + QStringLiteral("/model"), &error)
        || !copyTree(sourceTokenizerFolder, staging + QStringLiteral("/tokenizer"), &error))
        return failed(QStringLiteral("copy failed: ") + error);
    if (beforeVerify)
        beforeVerify();

    const auto sourceModel = fingerprintFolder(sourceModelFolder, QStringLiteral("config.json"));
    const auto stagedModel = fingerprintFolder(staging + QStringLiteral("/model"), QStringLiteral("config.json"));
    const auto sourceTokenizer = fingerprintFolder(sourceTokenizerFolder, QStringLiteral("tokenizer.json"));
    const auto stagedTokenizer
        = fingerprintFolder(staging + QStringLiteral("/tokenizer"), QStringLiteral("tokenizer.json"));
    if (!sourceModel || !stagedModel || !sourceTokenizer || !stagedTokenizer || *sourceModel != *stagedModel
        || *sourceTokenizer != *stagedTokenizer)
        return failed(QStringLiteral("copy verification failed (fingerprint mismatch)"));

    if (QFileInfo::exists(target) && !QDir(target).removeRecursively())
        return failed(QStringLiteral("swap failed: cannot remove the old copy at %1").arg(target));
    if (!QDir().rename(staging, target))
        return failed(QStringLiteral("swap failed: cannot move %1 to %2").arg(staging, target));
    return {true, {}};
}

} // namespace tollvane
