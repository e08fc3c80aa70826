#include "services/OpenFileRouting.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

namespace {

// Links resolved where the path exists, then "." and ".." removed.
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? path : resolved);
}

// The remainder of the file's canonical path under the canonical root, or nothing outside it. The trailing "/"
// keeps a sibling such as "Notes Archive" from passing for a file in "Notes".
std::optional<QString> remainderUnderRoot(const QUrl& fileURL, const QUrl& vaultRoot)
{
    QString root = canonical(vaultRoot.toLocalFile());
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString file = canonical(fileURL.toLocalFile());
    if (!file.startsWith(root))
        return std::nullopt;
    return file.mid(root.size());
}

} // namespace

bool OpenFileRouting::isNoteExtension(const QString& suffix)
{
    const QString lower = suffix.toLower();
    return lower == QLatin1String("md") || lower == QLatin1String("markdown") || lower == QLatin1String("mdlock");
}

OpenFileRouting::Verdict OpenFileRouting::route(const std::optional<QUrl>& fileURL, const std::optional<QUrl>& vaultRoot)
{
    if (!fileURL || !fileURL->isLocalFile())
        return Ignore {};
    const QFileInfo info(fileURL->toLocalFile());
    if (!isNoteExtension(info.suffix()) || !info.isReadable() || !vaultRoot)
        return Ignore {};
    if (const auto rest = remainderUnderRoot(*fileURL, *vaultRoot))
        return OpenInLibrary {QDir::cleanPath(vaultRoot->toLocalFile() + QLatin1Char('/') + *rest)};
    return OfferImport {*fileURL};
}

std::optional<QString> OpenFileRouting::vaultRelativePath(const QUrl& fileURL, const std::optional<QUrl>& vaultRoot)
{
    if (!vaultRoot)
        return std::nullopt;
    return remainderUnderRoot(fileURL, *vaultRoot);
}

QString OpenFileRouting::tildeAbsolutePath(const QUrl& fileURL, const QString& home)
{
    const QString path = fileURL.toLocalFile();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace tollvane
