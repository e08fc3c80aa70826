#include "vault/VaultScan.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultWalk.h"

#include <QDir>
#include <QStringDecoder>
#include <algorithm>

namespace tollvane::VaultLibrary {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;
using vaultcrypto::VaultNoteFile;

namespace {

constexpr int kMaxFolderNames = 8;

bool stopsIdentity(QStringView name)
{
    return name.startsWith(u'.') || name.compare(u"attachments", Qt::CaseInsensitive) == 0;
}

// The identity from the folder names between the root and the file.
QString identityFrom(const QList<QStringView>& folders)
{
    if (folders.isEmpty())
        return QString();
    QString out = folders.first().toString();
    for (qsizetype i = 1; i < folders.size() && i < kMaxFolderNames; ++i) {
        if (stopsIdentity(folders[i]))
            break;
        out += QLatin1Char('/');
        out += folders[i];
    }
    return out;
}

QString folderFromRelative(QStringView relative)
{
    QList<QStringView> parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() <= 1)
        return QString();
    parts.removeLast();
    return identityFrom(parts);
}

std::optional<QDateTime> modifiedDate(const VaultWalkItem& item)
{
    if (!item.hasValues)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(item.modifiedSeconds * 1000 + item.modifiedNanoseconds / 1000000, Qt::UTC);
}

VaultDoc placeholder(const QString& path, const QString& folder, bool locked)
{
    VaultDoc d;
    d.path = path;
    d.title = VaultNoteFile::stem(path);
    d.folder = folder;
    d.isLocked = locked;
    d.isDamaged = !locked;
    d.filenameStem = filenameStem(path);
    d.paletteFold = PaletteFold(d.title, QString(), d.filenameStem);
    d.paletteHaystack = d.paletteFold.all;
    return d;
}

VaultDoc record(const QString& path, const QString& folder, const QString& raw, std::optional<QDateTime> modified)
{
    const Front front = parseFrontmatter(raw);
    VaultDoc d;
    d.path = path;
    d.title = front.title && !front.title->isEmpty() ? *front.title : VaultNoteFile::stem(path);
    d.folder = folder;
    d.tags = front.tags;
    d.created = front.created;
    d.bodyText = body(raw);
    d.project = front.project.value_or(QString());
    d.people = front.people;
    d.modified = std::move(modified);
    d.icon = front.icon;
    d.createdBy = front.createdBy;
    d.editedBy = front.editedBy;
    d.status = frontmatterStatus(raw);
    d.origin = front.origin;
    d.filenameStem = filenameStem(path);
    d.createdDate = VaultDoc::parseCreated(front.created);
    d.paletteFold = PaletteFold(d.title, d.tags.join(QLatin1Char(' ')), d.filenameStem);
    d.paletteHaystack = d.paletteFold.all;
    return d;
}

std::optional<VaultDoc> read(const VaultWalkItem& item, const QString& folder, const VaultLockState& state)
{
    // A pipe, socket or device named like a note is never opened: a pipe would block the scan for good.
    if (item.hasValues && (item.isDirectory || !item.isRegularFile))
        return placeholder(item.path, folder, false);
    VaultFileIO::ReadResult result = VaultFileIO::readNote(item.path, state);
    switch (result.kind) {
    case VaultFileIO::ReadResult::Case::absent:
        return std::nullopt;
    case VaultFileIO::ReadResult::Case::unreadable:
        return placeholder(item.path, folder, false);
    case VaultFileIO::ReadResult::Case::locked:
        return placeholder(item.path, folder, true);
    case VaultFileIO::ReadResult::Case::content:
        break;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString raw = decoder(result.content);
    // Text that is not UTF-8 still shows as a note, so nothing vanishes from the list.
    if (decoder.hasError())
        return placeholder(item.path, folder, false);
    return record(item.path, folder, raw, modifiedDate(item));
}

bool normalizationFree(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

// Code-point order after canonical (NFC) normalisation.
int compareText(const QString& a, const QString& b)
{
    if (normalizationFree(a) && normalizationFree(b))
        return QString::compare(a, b, Qt::CaseSensitive);
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    const auto [ix, iy] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (ix == x.end())
        return iy == y.end() ? 0 : -1;
    if (iy == y.end())
        return 1;
    return *ix < *iy ? -1 : 1;
}

} // namespace

QString filenameStem(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString folder(const QString& path, const QString& vaultRoot, const QSet<QString>&)
{
    const QList<QStringView> root = QStringView(QDir::cleanPath(vaultRoot)).split(u'/', Qt::SkipEmptyParts);
    const QString cleanFile = QDir::cleanPath(path);
    const QList<QStringView> file = QStringView(cleanFile).split(u'/', Qt::SkipEmptyParts);
    if (file.size() <= root.size() + 1)
        return QString();
    for (qsizetype i = 0; i < root.size(); ++i) {
        if (root[i] != file[i])
            return QString();
    }
    return identityFrom(file.mid(root.size(), file.size() - root.size() - 1));
}

std::optional<VaultDoc> doc(
    const QString& path, const QString& vaultRoot, const QSet<QString>& childNotebooks, const VaultLockState& state)
{
    VaultWalkItem item = VaultWalk::item(path);
    return read(item, folder(path, vaultRoot, childNotebooks), state);
}

std::optional<VaultDoc> doc(const VaultWalkItem& item, const QString&, const VaultLockState& state)
{
    return read(item, folderFromRelative(item.relativePath()), state);
}

VaultDocs scan(const QString& vaultRoot, const QSet<QString>&, const VaultLockState& state)
{
    VaultDocs docs;
    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        // A folder named like a note counts too: it shows as damaged, and the walk goes on into it.
        if (!VaultNoteFile::isNote(item.path))
            return;
        if (auto d = doc(item, vaultRoot, state))
            docs.append(std::move(*d));
    });
    std::stable_sort(docs.begin(), docs.end(), scanOrder);
    return docs;
}

QStringList folderIdentities(const QString& vaultRoot)
{
    QStringList out;
    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        if (item.isDirectory)
            out << item.relativePath().toString();
    });
    return out;
}

bool scanOrder(const VaultDoc& a, const VaultDoc& b)
{
    if (a.created.has_value() != b.created.has_value())
        return a.created.has_value();
    if (a.created) {
        const int c = compareText(*a.created, *b.created);
        if (c != 0)
            return c > 0;
    }
    return compareText(a.title, b.title) < 0;
}

} // namespace tollvane::VaultLibrary
