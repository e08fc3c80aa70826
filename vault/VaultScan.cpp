#include "vault/VaultScan.h"

#include "foundation/BesideThread.h"
#include "foundation/SharedValues.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/settings/UserDefaults.h"
#include "vault/FrontmatterBlock.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultText.h"
#include "vault/VaultWalk.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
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

std::optional<QDateTime> modifiedDate(qint64 seconds, qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}

std::optional<QDateTime> modifiedDate(const VaultWalkItem& item)
{
    if (!item.hasValues)
        return std::nullopt;
    return modifiedDate(item.modifiedSeconds, item.modifiedNanoseconds);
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
    return d;
}

// UTF-8 bytes of UTF-16 units: a surrogate is half of a four-byte sequence.
qsizetype utf8Length(QStringView units)
{
    qsizetype n = 0;
    for (QChar c : units) {
        const char16_t u = c.unicode();
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : (u >= 0xD800 && u < 0xE000) ? 2 : 3;
    }
    return n;
}

// The body's bytes within the note's bytes, as body() cuts it from the decoded text: the body is kept as UTF-8,
// and encoding the decoded text back would cost a third of the scan. Strict decoding makes the two forms map one to
// one, so the slice is exactly the body's encoding. Empty for a block that never closes.
QByteArrayView bodyBytes(QStringView raw, QByteArrayView bytes)
{
    const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; // dropped by the decoding
    const FrontmatterBlock block = FrontmatterBlock::locate(raw);
    if (!block.present)
        return bytes.sliced(mark); // the whole text, as it stands
    if (!block.closed)
        return {};
    qsizetype b = block.bodyBegin, e = raw.size();
    while (b < e && VaultText::isWhite(raw[b]))
        ++b;
    while (e > b && VaultText::isWhite(raw[e - 1]))
        --e;
    const qsizetype first = mark + utf8Length(raw.first(b));
    const qsizetype last = bytes.size() - utf8Length(raw.sliced(e));
    return bytes.sliced(first, last - first);
}

// Frontmatter values repeat across a vault: notes naming one share its text, and notes naming the same tags or
// people one list of them, through the process's pools. A reader first looks in the values it has met itself,
// without the lock every reader takes on a pool: two readers took turns on the pool of lists at almost every note,
// and one of them often slept on it. A list met before costs one lookup, its texts none.
class Shares {
public:
    QString text(const QString& value)
    {
        if (value.isEmpty())
            return value;
        if (const auto it = m_texts.constFind(value); it != m_texts.constEnd())
            return *it;
        QString out = SharedValues<QString>::process().shared(value);
        if (m_texts.size() < kMost)
            m_texts.insert(out);
        return out;
    }
    std::optional<QString> text(const std::optional<QString>& value)
    {
        return value ? std::optional<QString>(text(*value)) : std::nullopt;
    }
    QStringList list(const QStringList& values)
    {
        if (values.isEmpty())
            return values;
        if (const auto it = m_lists.constFind(values); it != m_lists.constEnd())
            return *it;
        QStringList texts = values;
        for (QString& v : texts)
            v = text(v);
        QStringList out = SharedValues<QStringList>::process().shared(texts);
        if (m_lists.size() < kMost)
            m_lists.insert(out);
        return out;
    }

private:
    static constexpr qsizetype kMost = 65536; // as many as a pool keeps
    QSet<QString> m_texts;
    QSet<QStringList> m_lists;
};

VaultDoc record(const QString& path, const QString& folder, const QString& raw, QByteArrayView bytes,
    std::optional<QDateTime> modified, Shares& shares)
{
    const Front front = parseFrontmatter(raw);
    VaultDoc d;
    d.path = path;
    d.title = front.title && !front.title->isEmpty() ? *front.title : VaultNoteFile::stem(path);
    d.folder = folder;
    d.tags = shares.list(front.tags);
    d.created = front.created;
    d.project = shares.text(front.project.value_or(QString()));
    d.people = shares.list(front.people);
    d.aliases = front.aliases;
    d.modified = std::move(modified);
    d.icon = shares.text(front.icon);
    d.createdBy = shares.text(front.createdBy);
    d.editedBy = shares.text(front.editedBy);
    d.status = shares.text(frontmatterStatus(raw));
    d.origin = shares.text(front.origin);
    d.filenameStem = filenameStem(path);
    if (d.filenameStem == d.title)
        d.filenameStem = d.title; // most notes are titled by their file: one text for both
    d.createdDate = VaultDoc::parseCreated(front.created);
    d.paletteFold = PaletteFold(d.title, d.tags.join(QLatin1Char(' ')), d.filenameStem);
    d.body = PackedBody::fromUtf8(bodyBytes(raw, bytes));
    return d;
}

enum class PlainRead { ok, missing, failed, tooLarge };

// Whether b is a continuation byte (10xxxxxx).
inline bool trail(uchar b)
{
    return (b & 0xC0) == 0x80;
}

constexpr int kPlainFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The open vault root of a scan, for its readers to open notes from: looked up from the root, a note's path costs
// the lookup of the folders below it only, not of every folder from the file system's root again.
struct Place {
    int root = -1;
    QString base; // the root as the walk gives it before each item's relative path

    Place() = default;
    explicit Place(const QString& vaultRoot)
        : base(vaultRoot)
    {
        while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
            base.chop(1);
        if (base == u"/")
            base.clear();
        root = ::open(QFile::encodeName(vaultRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Place()
    {
        if (root >= 0)
            ::close(root);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // Whether the item was walked from this root.
    bool below(const VaultWalkItem& item) const
    {
        return root >= 0 && item.relativeStart == base.size() + 1 && QStringView(item.path).first(base.size()) == base;
    }
};

// open, fstat, read, close into `buffer`, which only ever grows, so a scan does not allocate per file; `st` is
// what the fstat said. O_NONBLOCK: a pipe swapped in since the walk cannot block the read. Never more than `limit`
// bytes are read: a larger file, or one that grows past it while it is read, is too large and `size` its size as
// far as known.
PlainRead readPlainFile(
    const Place& place, const VaultWalkItem& item, QByteArray& buffer, qsizetype& size, qint64 limit, struct stat& st)
{
    size = 0;
    const int fd = place.below(item)
        ? ::openat(place.root, item.relativePath().toLocal8Bit().constData(), kPlainFlags) // as encodeName()
        : ::open(QFile::encodeName(item.path).constData(), kPlainFlags);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? PlainRead::missing : PlainRead::failed;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return PlainRead::failed;
    }
    if (qint64(st.st_size) > limit) {
        ::close(fd);
        size = qsizetype(st.st_size);
        return PlainRead::tooLarge;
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
        const bool shortRead = got < ssize_t(buffer.size() - size);
        size += got;
        if (size > limit) {
            ::close(fd);
            return PlainRead::tooLarge;
        }
        // A regular file reads short only at its end: with the size the stat gave, no read is left to say so.
        if (shortRead && size == qsizetype(st.st_size))
            break;
    }
    ::close(fd);
    return PlainRead::ok;
}

// A damaged placeholder whose body tells why the note is not open.
VaultDoc tooLarge(const QString& path, const QString& folder, qint64 size, qint64 limit)
{
    VaultDoc d = placeholder(path, folder, false);
    d.setBodyText(tooLargeText(size, limit));
    return d;
}

// The notes of one folder share its identity's text.
QString sharedFolder(const QString& identity)
{
    return SharedValues<QString, 512>::process().shared(identity);
}

// `folder` is the shared identity of the note's folder; `buffer` and `text` are reused from note to note.
std::optional<VaultDoc> read(const VaultWalkItem& item, const QString& folder, const VaultLockState& state,
    const Place& place, QByteArray& buffer, QString& text, Shares& shares, qint64 limit)
{
    // A link to nothing is no file: it has no record, as a note that is gone has none.
    if (item.isDanglingLink)
        return std::nullopt;
    // A pipe, socket or device named like a note is never opened: a pipe would block the scan for good.
    if (item.hasValues && (item.isDirectory || !item.isRegularFile))
        return placeholder(item.path, folder, false);
    // A name that is not UTF-8 cannot be opened through its text form; the note still shows, as damaged.
    if (!item.exactName)
        return placeholder(item.path, folder, false);
    // Sealed notes too: an envelope is only a little larger than the text it holds.
    if (item.hasValues && item.size > limit)
        return tooLarge(item.path, folder, item.size, limit);
    QByteArrayView bytes;
    VaultFileIO::ReadResult result = VaultFileIO::ReadResult::absent();
    // A plain note the walk met as a regular file is read at once: the same bytes VaultFileIO gives for it, without
    // its twin lookups. Sealed notes, and files gone since the walk (perhaps sealed meanwhile), go through it. One
    // the walk did not state has its values from the read's own stat.
    qsizetype size = 0;
    struct stat st { };
    const PlainRead direct = (item.hasValues || item.listedAsFile) && !VaultNoteFile::isSealed(item.path)
        ? readPlainFile(place, item, buffer, size, limit, st)
        : PlainRead::missing;
    if (direct == PlainRead::failed)
        return placeholder(item.path, folder, false);
    if (direct == PlainRead::tooLarge)
        return tooLarge(item.path, folder, size, limit);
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
            if (result.content.size() > limit) // grown since the walk
                return tooLarge(item.path, folder, result.content.size(), limit);
            bytes = result.content;
            break;
        }
    }
    if (!text.isDetached())
        text = QString(); // a record still holds it: not worth copying into a buffer of our own
    // Text that is not UTF-8 still shows as a note, so nothing vanishes from the list.
    if (!decodeUtf8(bytes, text))
        return placeholder(item.path, folder, false);
    const bool statedHere = !item.hasValues && direct == PlainRead::ok;
    return record(item.path, folder, text, bytes,
        statedHere ? modifiedDate(qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)) : modifiedDate(item), shares);
}

// UTF-16 units in code-point order: surrogates (U+D800 to U+DFFF) move above the rest of the basic plane.
char32_t codePointRank(char16_t u)
{
    return u < 0xD800 ? u : u < 0xE000 ? char32_t(u) + 0x2000 : char32_t(u) - 0x800;
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The NFC form of a text when it differs; below U+0300 every text is already composed.
std::optional<QString> composedIfChanged(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x300) {
            QString n = s.normalized(QString::NormalizationForm_C);
            if (n.constData() == s.constData() || n == s)
                return std::nullopt;
            return n;
        }
    }
    return std::nullopt;
}

// A view of the composed text: the text itself, or its composed form kept in `store`.
QStringView composedView(const QString& s, QString& store)
{
    if (std::optional<QString> n = composedIfChanged(s)) {
        store = std::move(*n);
        return store;
    }
    return s;
}

} // namespace

bool decodeUtf8(QByteArrayView bytes, QString& out)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* const end = p + bytes.size();
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3; // as QStringDecoder does, an initial byte-order mark is not part of the text
    out.resize(end - p); // never more UTF-16 units than UTF-8 bytes
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* d = begin;
    while (p < end) {
        if (*p < 0x80) {
#ifdef __SSE2__
            // ASCII sixteen bytes at a time: most of a note is, even in a script that is not. A chunk that holds
            // other bytes is widened whole all the same and only its ASCII head kept; the units written past it
            // stay inside `out`, since no unit comes from more than one byte of the sixteen.
            while (end - p >= 16) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(chunk, zero));
                const int high = _mm_movemask_epi8(chunk);
                if (high != 0) {
                    const int ascii = __builtin_ctz(unsigned(high));
                    p += ascii;
                    d += ascii;
                    break;
                }
                p += 16;
                d += 16;
            }
#endif
            while (p < end && *p < 0x80)
                *d++ = *p++;
            continue;
        }
        // A run of multi-byte sequences; a word of one script is all of one length, so the branches hold.
        do {
            uchar b = *p;
            if (b >= 0xC2 && b < 0xE0) {
                // Two two-byte sequences at a time while they last (Cyrillic, Greek, Arabic, accents): both leads
                // 110xxxxx above C1, both trails 10xxxxxx.
                quint32 w;
                while (end - p >= 4 && (w = qFromLittleEndian<quint32>(p), (w & 0xC0E0C0E0u) == 0x80C080C0u)
                    && (w & 0x1Eu) != 0 && (w & 0x1E0000u) != 0) {
                    d[0] = char16_t(((w & 0x1F) << 6) | ((w >> 8) & 0x3F));
                    d[1] = char16_t((((w >> 16) & 0x1F) << 6) | ((w >> 24) & 0x3F));
                    d += 2;
                    p += 4;
                }
                if (end - p < 1 || *p < 0xC2 || *p >= 0xE0)
                    continue;
                b = *p; // the fast steps moved on
                if (end - p < 2 || !trail(p[1]))
                    return false;
                *d++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if (b >= 0xE0 && b < 0xF0) {
                // Three-byte sequences one word load each while they last (CJK): lead 1110xxxx, two trails.
                quint32 w;
                while (end - p >= 4 && (w = qFromLittleEndian<quint32>(p), (w & 0xC0C0F0u) == 0x8080E0u)) {
                    const char16_t c = char16_t(((w & 0x0F) << 12) | ((w & 0x3F00) >> 2) | ((w >> 16) & 0x3F));
                    if (c < 0x800 || (c >= 0xD800 && c < 0xE000))
                        return false;
                    *d++ = c;
                    p += 3;
                }
                if (end - p < 1 || *p < 0xE0 || *p >= 0xF0)
                    continue;
                b = *p; // the fast steps moved on
                if (end - p < 3 || !trail(p[1]) || !trail(p[2]))
                    return false;
                const char16_t c = char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                // No overlong forms, no surrogates.
                if (c < 0x800 || (c >= 0xD800 && c < 0xE000))
                    return false;
                *d++ = c;
                p += 3;
            } else if (b >= 0xF0 && b < 0xF5) {
                if (end - p < 4 || !trail(p[1]) || !trail(p[2]) || !trail(p[3]))
                    return false;
                const char32_t c
                    = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                // No overlong forms, nothing above U+10FFFF.
                if (c < 0x10000 || c > 0x10FFFF)
                    return false;
                *d++ = char16_t(0xD7C0 + (c >> 10));
                *d++ = char16_t(0xDC00 | (c & 0x3FF));
                p += 4;
            } else {
                return false; // a stray continuation byte, an overlong two-byte form, or no UTF-8 lead at all
            }
        } while (p < end && *p >= 0x80);
    }
    out.resize(d - begin);
    return true;
}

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
    QString text;
    Shares shares;
    return read(item, sharedFolder(folder(path, vaultRoot, childNotebooks)), state, Place(), buffer, text, shares,
        noteSizeLimit());
}

std::optional<VaultDoc> doc(
    const VaultWalkItem& item, const QString&, const VaultLockState& state, QByteArray& buffer, qint64 sizeLimit)
{
    QString text;
    Shares shares;
    return read(
        item, sharedFolder(folderFromRelative(item.relativePath())), state, Place(), buffer, text, shares, sizeLimit);
}

qint64 noteSizeLimit()
{
    const qint64 mib = UserDefaults::standard().integer(QStringLiteral("noteSizeLimitMiB"));
    if (mib < 1)
        return kDefaultNoteSizeLimit;
    return std::min(mib, qint64(1) << 30) * 1024 * 1024;
}

QString tooLargeText(qint64 size, qint64 limit)
{
    return QStringLiteral("This note is too large to open: %1 MiB, and notes open up to %2 MiB.")
        .arg(QString::number(double(size) / (1024.0 * 1024.0), 'f', 1), QString::number(limit / (1024 * 1024)));
}

// A scan pinned to two cores gains nothing from eight readers but their switching. hardware_concurrency() counts the
// machine's.
size_t usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The first units of a text in code-point order, four to a word, the first in the highest bits, zeros past its end:
// two texts whose words differ compare as the words do.
template<size_t Words> struct Prefix {
    std::array<quint64, Words> words {};
    bool whole = false; // the text fits in the words, and no unit of it is zero

    explicit Prefix(QStringView s)
    {
        const qsizetype n = std::min<qsizetype>(s.size(), qsizetype(Words * 4));
        bool zero = false;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = s[i].unicode();
            zero = zero || u == 0;
            words[size_t(i / 4)] |= quint64(codePointRank(u)) << (48 - 16 * (i % 4));
        }
        whole = s.size() <= n && !zero;
    }
    // <0, 0, >0; `unsettled` when equal words leave it to the whole texts.
    int compare(const Prefix& other, bool& unsettled) const
    {
        for (size_t i = 0; i < Words; ++i) {
            if (words[i] != other.words[i])
                return words[i] < other.words[i] ? -1 : 1;
        }
        unsettled = !(whole && other.whole);
        return 0;
    }
};

// A record's place in scan order, with the first units of its texts kept in the entry itself: most comparisons end
// there instead of fetching two records' texts from all over the heap, which on a large vault made the sort a
// tenth of the whole scan, with nothing else running beside it.
struct OrderEntry {
    Prefix<4> created;
    Prefix<3> title;
    quint32 index = 0; // of the record, for its key and, in ties, the order it came in
    bool hasCreated = false;

    static OrderEntry of(const ScanOrderKey& key, quint32 index)
    {
        return {Prefix<4>(key.created()), Prefix<3>(key.title()), index, key.hasCreated()};
    }
};

// Scan order of two entries, ties broken by their index, so that any sort is a stable one; `key` gives the key of
// an entry's index, for the texts whose first units tie.
template<typename KeyOf> auto orderBefore(const KeyOf& key)
{
    return [&key](const OrderEntry& a, const OrderEntry& b) {
        if (a.hasCreated != b.hasCreated)
            return a.hasCreated;
        bool unsettled = false;
        if (a.hasCreated) {
            int c = a.created.compare(b.created, unsettled);
            if (unsettled)
                c = compareCodePoints(key(a.index).created(), key(b.index).created());
            if (c != 0)
                return c > 0;
        }
        unsettled = false;
        int t = a.title.compare(b.title, unsettled);
        if (unsettled)
            t = compareCodePoints(key(a.index).title(), key(b.index).title());
        if (t != 0)
            return t < 0;
        return a.index < b.index;
    };
}

// The pages of a block about to be written, filled in by one call instead of a fault for each as the writes reach
// them. Nothing in the block changes.
void prefault(const void* block, size_t bytes)
{
    const auto page = std::uintptr_t(::getpagesize());
    const std::uintptr_t begin = (std::uintptr_t(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace

struct DocReader::State {
    struct Batch {
        std::vector<VaultWalkItem> items;
        std::vector<std::optional<VaultDoc>> docs;
        // In scan order only: the records' keys, and their entries indexing `docs` until they are gathered.
        std::vector<ScanOrderKey> keys;
        std::vector<OrderEntry> entries;
    };
    static constexpr size_t kPerThread = 256; // below this a thread costs more than it saves
    static constexpr size_t kChunk = 32;
    static constexpr size_t kSplitSortFrom = 8192; // records

    State(const QString& vaultRoot, const VaultLockState& lockState, qint64 sizeLimit, Order wanted)
        : root(vaultRoot)
        , place(vaultRoot)
        , state(lockState)
        , limit(sizeLimit)
        , order(wanted)
        , readers(std::min<size_t>(8, usableCores()))
    {
    }

    QString root;
    Place place;
    VaultLockState state;
    qint64 limit = 0;
    Order order = Order::walk;
    size_t readers = 1;
    std::deque<Batch> batches; // appending keeps the batches already handed out where they are
    std::mutex mutex; // guards batches' length, taken and added
    std::condition_variable more;
    size_t taken = 0;
    bool added = false;
    std::vector<std::thread> helpers;
    std::vector<VaultWalkItem> pending;
    size_t found = 0;

    // The shared identity of the folder of `item`. The walk hands over a folder's notes one after another: the
    // identity is made once for them, not split out of each path.
    struct FolderOf {
        QString parent; // of the last item, below the root
        QString folder;
        bool known = false;
        const QString& operator()(const VaultWalkItem& item)
        {
            const QStringView relative = item.relativePath();
            qsizetype slash = relative.size();
            while (slash > 0 && relative[slash - 1] != u'/') // by hand: lastIndexOf() was a third of this step
                --slash;
            const QStringView at = relative.first(std::max<qsizetype>(slash - 1, 0));
            if (!known || at != parent) {
                known = true;
                parent = at.toString();
                folder = sharedFolder(folderFromRelative(relative));
            }
            return folder;
        }
    };

    void work()
    {
        QByteArray buffer;
        QString text;
        Shares shares;
        FolderOf folderOf;
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [&] { return taken < batches.size() || added; });
                if (taken == batches.size())
                    return;
                batch = &batches[taken++];
            }
            // Reserved, so the keys' views into the records stay where they point.
            batch->docs.reserve(batch->items.size());
            if (order == Order::scan) {
                batch->keys.reserve(batch->items.size());
                batch->entries.reserve(batch->items.size());
            }
            for (const VaultWalkItem& item : batch->items) {
                batch->docs.push_back(read(item, folderOf(item), state, place, buffer, text, shares, limit));
                // Keyed here, on every reader, while the record's texts are in the cache: one after another at
                // the end they were most of the sort.
                if (order == Order::scan && batch->docs.back()) {
                    const ScanOrderKey& key = batch->keys.emplace_back(*batch->docs.back());
                    batch->entries.push_back(OrderEntry::of(key, quint32(batch->docs.size() - 1)));
                }
            }
            // Let go here, on every reader, not one after another once the reading is over.
            std::vector<VaultWalkItem>().swap(batch->items);
        }
    }
    // Every reader done, including the caller.
    void drain()
    {
        close();
        work();
        for (std::thread& t : helpers)
            t.join();
        helpers.clear();
    }
    void handOver()
    {
        {
            std::lock_guard lock(mutex);
            batches.push_back({std::move(pending), {}});
        }
        more.notify_one();
        pending.clear();
        if (helpers.size() + 1 < readers && found >= kPerThread * (helpers.size() + 1))
            helpers.push_back(BesideThread::start([this] { work(); }));
    }
    void close()
    {
        if (!pending.empty())
            handOver();
        {
            std::lock_guard lock(mutex);
            added = true;
        }
        more.notify_all();
    }
};

DocReader::DocReader(const QString& vaultRoot, const VaultLockState& state, qint64 sizeLimit, Order order)
    : m_state(std::make_unique<State>(vaultRoot, state, sizeLimit, order))
{
}

DocReader::~DocReader()
{
    m_state->close();
    for (std::thread& t : m_state->helpers)
        t.join();
}

void DocReader::add(const VaultWalkItem& item)
{
    m_state->pending.push_back(item);
    if (++m_state->found % State::kChunk == 0)
        m_state->handOver();
}

std::vector<std::optional<VaultDoc>> DocReader::finish()
{
    m_state->drain();
    std::vector<std::optional<VaultDoc>> out;
    out.reserve(m_state->found);
    for (State::Batch& batch : m_state->batches)
        for (std::optional<VaultDoc>& d : batch.docs)
            out.push_back(std::move(d));
    m_state->batches.clear();
    return out;
}

VaultDocs DocReader::finishInScanOrder()
{
    m_state->drain();
    std::vector<OrderEntry> entries;
    entries.reserve(m_state->found);
    std::vector<std::pair<VaultDoc*, const ScanOrderKey*>> records;
    records.reserve(m_state->found);
    for (State::Batch& batch : m_state->batches) {
        for (size_t i = 0; i < batch.entries.size(); ++i) {
            OrderEntry& e = entries.emplace_back(batch.entries[i]);
            records.emplace_back(&*batch.docs[e.index], &batch.keys[i]);
            e.index = quint32(records.size() - 1);
        }
    }
    const auto keyOf = [&](quint32 i) -> const ScanOrderKey& { return *records[i].second; };
    const auto before = orderBefore(keyOf);
    VaultDocs out;
    out.reserve(qsizetype(entries.size()));
    // Every other reader is done by now: on a large vault a second thread sorts half of the entries and fills in
    // the pages of the list the records go to, which the moves below would otherwise fault in one by one.
    if (m_state->readers > 1 && entries.size() >= State::kSplitSortFrom) {
        const auto middle = entries.begin() + std::ptrdiff_t(entries.size() / 2);
        std::thread other = BesideThread::start([&] {
            std::sort(middle, entries.end(), before);
            prefault(out.constData(), size_t(out.capacity()) * sizeof(VaultDoc));
        });
        std::sort(entries.begin(), middle, before);
        other.join();
        std::inplace_merge(entries.begin(), middle, entries.end(), before);
    } else {
        std::sort(entries.begin(), entries.end(), before);
    }
    // Each record moved once, into its place. The records lie all over the heap in walk order: the ones a few places
    // ahead are fetched while one is moved, so this last step, on one thread, does not wait on each in turn.
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + ahead < entries.size()) {
            const char* next = reinterpret_cast<const char*>(records[entries[i + ahead].index].first);
            for (size_t line = 0; line < sizeof(VaultDoc); line += 64)
                __builtin_prefetch(next + line);
        }
        out.append(std::move(*records[entries[i].index].first));
    }
    m_state->batches.clear();
    return out;
}

namespace {

// The notes under the root, read while the walk goes on finding them (on a 6,280-note vault with 4,700 images four
// readers took 2.6x a one-thread read of the notes, eight 1.7x). The records come back in scan order.
VaultDocs walkAndRead(const QString& vaultRoot, const VaultLockState& state, qint64 limit)
{
    DocReader reader(vaultRoot, state, limit, DocReader::Order::scan);
    VaultWalk::walk(
        vaultRoot,
        [&](const VaultWalkItem& item) {
            // A folder named like a note counts too: it shows as damaged, and the walk goes on into it.
            if (item.isNoteName)
                reader.add(item);
        },
        VaultWalk::Values::notNoteFiles);
    return reader.finishInScanOrder();
}

} // namespace

VaultDocs scan(const QString& vaultRoot, const QSet<QString>&, const VaultLockState& state)
{
    const PackedBody::Rescan replacing; // the bodies held now are those of the result this one replaces
    return walkAndRead(vaultRoot, state, noteSizeLimit());
}

VaultDocs sortedDocs(const VaultDocs& docs)
{
    std::vector<VaultDoc*> order;
    order.reserve(size_t(docs.size()));
    for (const VaultDoc& d : docs)
        order.push_back(const_cast<VaultDoc*>(&d)); // only read
    sortByScanOrder(order);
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

ScanOrderKey::ScanOrderKey(const VaultDoc& d)
    : m_hasCreated(d.created.has_value())
{
    if (d.created)
        m_created = composedView(*d.created, m_composedCreated);
    m_title = composedView(d.title, m_composedTitle);
}

bool ScanOrderKey::before(const ScanOrderKey& other) const
{
    if (m_hasCreated != other.m_hasCreated)
        return m_hasCreated;
    if (m_hasCreated) {
        const int c = compareCodePoints(m_created, other.m_created);
        if (c != 0)
            return c > 0;
    }
    return compareCodePoints(m_title, other.m_title) < 0;
}

bool scanOrder(const VaultDoc& a, const VaultDoc& b)
{
    return ScanOrderKey(a).before(ScanOrderKey(b));
}

void sortByScanOrder(std::vector<VaultDoc*>& docs)
{
    std::vector<ScanOrderKey> keys;
    keys.reserve(docs.size());
    std::vector<OrderEntry> entries;
    entries.reserve(docs.size());
    for (VaultDoc* d : docs)
        entries.push_back(OrderEntry::of(keys.emplace_back(*d), quint32(entries.size())));
    const auto keyOf = [&](quint32 i) -> const ScanOrderKey& { return keys[i]; };
    std::sort(entries.begin(), entries.end(), orderBefore(keyOf));
    std::vector<VaultDoc*> sorted;
    sorted.reserve(docs.size());
    for (const OrderEntry& e : entries)
        sorted.push_back(docs[e.index]);
    docs = std::move(sorted);
}

} // namespace tollvane::VaultLibrary
