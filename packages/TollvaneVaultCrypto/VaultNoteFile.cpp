#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"

namespace vaultcrypto {

namespace {

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Index of the extension's dot in the last component, or -1.
qsizetype extensionDot(const QString& path)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > nameStart && dot < path.size() - 1 ? dot : -1;
}

QString withExtension(const QString& path, const char* extension)
{
    return path.left(extensionDot(path) + 1) + QLatin1String(extension);
}

} // namespace

QString VaultNoteFile::extension(const QString& path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

bool VaultNoteFile::isSealed(const QString& path)
{
    return extension(path) == QLatin1String(sealedExtension);
}

bool VaultNoteFile::isPlaintextNote(const QString& path)
{
    return extension(path) == QLatin1String(plaintextExtension);
}

bool VaultNoteFile::isNote(const QString& path)
{
    return isSealed(path) || isPlaintextNote(path);
}

QString VaultNoteFile::stem(const QString& path)
{
    const QString name = lastComponent(path);
    if (!isNote(path))
        return name;
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

QString VaultNoteFile::sealed(const QString& path)
{
    return isPlaintextNote(path) ? withExtension(path, sealedExtension) : path;
}

QString VaultNoteFile::plaintext(const QString& path)
{
    return isSealed(path) ? withExtension(path, plaintextExtension) : path;
}

QString VaultNoteFile::destination(const QString& path, bool sealing)
{
    return sealing ? sealed(path) : plaintext(path);
}

std::optional<QString> VaultNoteFile::counterpart(const QString& path)
{
    if (isSealed(path))
        return plaintext(path);
    if (isPlaintextNote(path))
        return sealed(path);
    return std::nullopt;
}

QSet<QString> VaultNoteFile::stems(const QString& folder, const VaultFileSystem& fileSystem)
{
    QSet<QString> out;
    for (const QString& name : fileSystem.directoryEntries(folder, true).value_or(QStringList())) {
        if (isNote(name))
            out.insert(stem(name));
    }
    return out;
}

bool VaultNoteFile::noteExists(const QString& stem, const QString& folder, const VaultFileSystem& fileSystem)
{
    const QString base = VaultFileSystem::join(folder, stem);
    if (fileSystem.fileExists(base + QLatin1String(".md")) || fileSystem.fileExists(base + QLatin1String(".mdlock")))
        return true;
    // Plan.MD is the note Plan too; the file system here tells cases apart, so look at the names.
    for (const QString& name : fileSystem.directoryEntries(folder, false).value_or(QStringList())) {
        if (isNote(name) && VaultNoteFile::stem(name) == stem)
            return true;
    }
    return false;
}

QStringList VaultNoteFile::twinsOnDisk(const QString& path, bool sealed, const VaultFileSystem& fileSystem)
{
    if (!isNote(path))
        return {};
    const QString folder = VaultFileSystem::parentOf(path);
    const QString wanted = stem(path);
    QStringList out;
    for (const QString& name : fileSystem.directoryEntries(folder, false).value_or(QStringList())) {
        if ((sealed ? isSealed(name) : isPlaintextNote(name)) && stem(name) == wanted)
            out << VaultFileSystem::join(folder, name);
    }
    return out;
}

} // namespace vaultcrypto
