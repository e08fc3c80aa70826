#include "vault/VaultScan.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultWalk.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

VaultDoc record(const QString& path, const QString& folder, QString raw, std::optional<QDateTime> modified)
{
    const Front front = parseFrontmatter(raw);
    VaultDoc d;
    d.path = path;
    d.title = front.title && !front.title->isEmpty() ? *front.title : VaultNoteFile::stem(path);
    d.folder = folder;
    d.tags = front.tags;
    d.created = front.created;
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
    d.bodyText = body(std::move(raw));
    return d;
}

enum class PlainRead { ok, missing, failed };

// open, fstat, read, close into `buffer`, which only ever grows, so a scan does not allocate per file.
// O_NONBLOCK: a pipe swapped in since the walk cannot block the read.
PlainRead readPlainFile(const QString& path, QByteArray& buffer, qsizetype& size)
{
    size = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? PlainRead::missing : PlainRead::failed;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return PlainRead::failed;
    }
    // One byte more than the size tells a file that grew since the stat.
    if (buffer.size() < qsizetype(st.st_size) + 1)
        buffer.resize(qsizetype(st.st_size) + 1);
    for (;;) {
        if (size == buffer.size())
            buffer.resize(buffer.size() * 2 + 4096);
        const ssize_t got = ::read(fd, buffer.data() + size, size_t(buffer.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return PlainRead::failed;
        }
        if (got == 0)
            break;
        size += got;
    }
    ::close(fd);
    return PlainRead::ok;
}

std::optional<VaultDoc> read(
    const VaultWalkItem& item, const QString& folder, const VaultLockState& state, QByteArray& buffer)
{
    // A pipe, socket or device named like a note is never opened: a pipe would block the scan for good.
    if (item.hasValues && (item.isDirectory || !item.isRegularFile))
        return placeholder(item.path, folder, false);
    // A name that is not UTF-8 cannot be opened through its text form; the note still shows, as damaged.
    if (!item.exactName)
        return placeholder(item.path, folder, false);
    QByteArrayView bytes;
    VaultFileIO::ReadResult result = VaultFileIO::ReadResult::absent();
    // A plain note the walk met as a regular file is read at once: the same bytes VaultFileIO gives for it, without
    // its twin lookups. Sealed notes, and files gone since the walk (perhaps sealed meanwhile), go through it.
    qsizetype size = 0;
    const PlainRead direct = item.hasValues && !VaultNoteFile::isSealed(item.path)
        ? readPlainFile(item.path, buffer, size)
        : PlainRead::missing;
    if (direct == PlainRead::failed)
        return placeholder(item.path, folder, false);
    if (direct == PlainRead::ok) {
        bytes = QByteArrayView(buffer.constData(), size);
    } else {
        result = VaultFileIO::readNote(item.path, state);
        switch (result.kind) {
        case VaultFileIO::ReadResult::Case::absent:
            return std::nullopt;
        case VaultFileIO::ReadResult::Case::unreadable:
            return placeholder(item.path, folder, false);
        case VaultFileIO::ReadResult::Case::locked:
            return placeholder(item.path, folder, true);
        case VaultFileIO::ReadResult::Case::content:
            bytes = result.content;
            break;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString raw = decoder(bytes);
    // Text that is not UTF-8 still shows as a note, so nothing vanishes from the list.
    if (decoder.hasError())
        return placeholder(item.path, folder, false);
    return record(item.path, folder, std::move(raw), modifiedDate(item));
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
    QByteArray buffer;
    return read(item, folder(path, vaultRoot, childNotebooks), state, buffer);
}

std::optional<VaultDoc> doc(const VaultWalkItem& item, const QString&, const VaultLockState& state, QByteArray& buffer)
{
    return read(item, folderFromRelative(item.relativePath()), state, buffer);
}

std::vector<std::optional<VaultDoc>> readDocs(
    const std::vector<VaultWalkItem>& items, const QString& vaultRoot, const VaultLockState& state)
{
    std::vector<std::optional<VaultDoc>> out(items.size());
    constexpr size_t kPerThread = 256; // below this a thread costs more than it saves
    constexpr size_t kChunk = 32;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min({size_t(4), cores, (items.size() + kPerThread - 1) / kPerThread});
    std::atomic<size_t> next {0};
    const auto work = [&] {
        QByteArray buffer;
        for (;;) {
            const size_t begin = next.fetch_add(kChunk);
            if (begin >= items.size())
                return;
            for (size_t i = begin; i < std::min(items.size(), begin + kChunk); ++i)
                out[i] = doc(items[i], vaultRoot, state, buffer);
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    return out;
}

VaultDocs scan(const QString& vaultRoot, const QSet<QString>&, const VaultLockState& state)
{
    std::vector<VaultWalkItem> notes;
    VaultWalk::walk(vaultRoot, [&](const VaultWalkItem& item) {
        // A folder named like a note counts too: it shows as damaged, and the walk goes on into it.
        if (item.isNoteName)
            notes.push_back(item);
    });
    std::vector<std::optional<VaultDoc>> read = readDocs(notes, vaultRoot, state);
    std::vector<VaultDoc*> order;
    order.reserve(read.size());
    for (auto& d : read) {
        if (d)
            order.push_back(&*d);
    }
    // Sort pointers, not records: a record is large, and each is moved once, into its place.
    std::stable_sort(
        order.begin(), order.end(), [](const VaultDoc* a, const VaultDoc* b) { return scanOrder(*a, *b); });
    VaultDocs docs;
    docs.reserve(qsizetype(order.size()));
    for (VaultDoc* d : order)
        docs.append(std::move(*d));
    return docs;
}

VaultDocs sortedDocs(const VaultDocs& docs)
{
    std::vector<const VaultDoc*> order;
    order.reserve(size_t(docs.size()));
    for (const VaultDoc& d : docs)
        order.push_back(&d);
    std::stable_sort(
        order.begin(), order.end(), [](const VaultDoc* a, const VaultDoc* b) { return scanOrder(*a, *b); });
    VaultDocs out;
    out.reserve(docs.size());
    for (const VaultDoc* d : order)
        out.append(*d);
    return out;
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
