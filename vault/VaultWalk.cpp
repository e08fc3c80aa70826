#include "vault/VaultWalk.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tollvane {

namespace {

constexpr qint64 kReferenceDateOffset = 978307200; // 2001-01-01 in Unix seconds

void fill(VaultWalkItem& item, const struct stat& st, bool followedLink)
{
    item.hasValues = true;
    item.isDirectory = S_ISDIR(st.st_mode) && !followedLink;
    item.isRegularFile = S_ISREG(st.st_mode);
    item.size = static_cast<qint64>(st.st_size);
    item.modifiedSeconds = static_cast<qint64>(st.st_mtim.tv_sec);
    item.modifiedNanoseconds = static_cast<qint64>(st.st_mtim.tv_nsec);
    item.inode = static_cast<quint64>(st.st_ino);
}

// VaultWalk::isNoteName on the raw bytes of a name: ".md" or ".mdlock" in any case, not the whole name.
bool isNoteNameBytes(const char* name)
{
    const size_t n = std::strlen(name);
    const auto hasExtension = [&](const char* ext, size_t len) {
        return n > len + 1 && name[n - len - 1] == '.' && ::strncasecmp(name + n - len, ext, len) == 0;
    };
    return hasExtension("md", 2) || hasExtension("mdlock", 6);
}

struct DirKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirKey&) const = default;
};
size_t qHash(const DirKey& k, size_t seed = 0)
{
    return ::qHash(quint64(k.ino), seed) ^ ::qHash(quint64(k.dev), 0);
}

struct Walker {
    QString root;
    const std::function<void(const VaultWalkItem&)>& visit;
    VaultWalk::Values values = VaultWalk::Values::everything;
    QSet<DirKey> seen;
    std::vector<char> listing = std::vector<char>(32768); // one folder's entries at a time

    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN;
        VaultWalkItem item;
    };

    void walkFolder(const QByteArray& nativePath, const QString& path, int depth)
    {
        const int fd = openFolder(nativePath, depth);
        if (fd < 0)
            return;
        struct stat self { };
        if (::fstat(fd, &self) != 0) {
            ::close(fd);
            return;
        }
        walkOpened(fd, self, nativePath, path, depth);
    }

    static int openFolder(const QByteArray& nativePath, int depth)
    {
        return ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 0 ? O_NOFOLLOW : 0));
    }
    // A folder below a folder that is open: looked up from it, not by the whole path again from the root, which was
    // a quarter of the walk.
    static int openChild(int parent, const char* name)
    {
        return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    }
    // Folders up to this depth stay open while their subfolders are walked; deeper ones are closed first and their
    // subfolders opened by path, so a vault nested without end cannot use up the process's descriptors.
    static constexpr int kHeldDepth = 16;

    // The values of an item as one stat of it gives them, following a symbolic link to its target.
    static void statItem(VaultWalkItem& item, int dfd, const char* name)
    {
        struct stat st { };
        if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        if (!S_ISLNK(st.st_mode))
            fill(item, st, false);
        else if (::fstatat(dfd, name, &st, 0) == 0)
            fill(item, st, true);
        else
            item.isDanglingLink = errno == ENOENT || errno == ENOTDIR;
    }

    // Takes over `fd`, a folder whose values are `self`, and closes it.
    void walkOpened(int fd, const struct stat& self, const QByteArray& nativePath, const QString& path, int depth)
    {
        if (seen.contains(DirKey {self.st_dev, self.st_ino})) {
            ::close(fd);
            return;
        }
        seen.insert(DirKey {self.st_dev, self.st_ino});
        // The entries straight from the kernel: a directory stream would stat the folder again and ask for its
        // flags, two more calls for each folder, where a vault has about one for every two notes.
        std::vector<Entry> entries;
        for (;;) {
            const ssize_t got = ::getdents64(fd, listing.data(), listing.size());
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(listing.data() + at);
                at += d->d_reclen;
                if (d->d_name[0] == '.')
                    continue; // ".", ".." and hidden items
                // What the entry already tells spares a stat: a file or link that is not named like a note is
                // neither a folder nor a note, and no reader of the walk wants it (images beside notes are most of
                // a vault).
                if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN && !isNoteNameBytes(d->d_name))
                    continue;
                Entry e;
                e.name = d->d_name;
                e.type = d->d_type;
                entries.push_back(std::move(e));
            }
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        const int dfd = fd;
        for (Entry& e : entries) {
            VaultWalkItem& item = e.item;
            const QString name = QFile::decodeName(e.name.c_str());
            item.path.reserve(path.size() + 1 + name.size());
            item.path.append(path).append(QLatin1Char('/')).append(name);
            item.isNoteName = VaultWalk::isNoteName(name);
            if (std::any_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                item.exactName = QFile::encodeName(name).toStdString() == e.name;
            item.relativeStart = root.size() + 1;
            item.depth = depth + 1;
            if (e.type == DT_REG && item.isNoteName && values == VaultWalk::Values::notNoteFiles) {
                item.listedAsFile = true;
                continue;
            }
            // A folder the listing names as one is stated when it is opened to be walked: the values of the
            // opened folder are those of the entry, and a stat here as well was a quarter of the walk.
            if (e.type != DT_DIR)
                statItem(item, dfd, e.name.c_str());
        }
        const bool held = depth < kHeldDepth;
        if (!held)
            ::close(fd);
        for (Entry& e : entries) {
            VaultWalkItem& item = e.item;
            QByteArray childPath;
            int child = -1;
            struct stat st { };
            if (e.type == DT_DIR) {
                childPath = nativePath + '/' + QByteArray::fromStdString(e.name);
                child = held ? openChild(fd, e.name.c_str()) : openFolder(childPath, depth + 1);
                if (child >= 0 && ::fstat(child, &st) == 0) {
                    fill(item, st, false);
                } else {
                    // Not a folder that can be opened (any more): its values as the stat above would have had them.
                    if (child >= 0)
                        ::close(child);
                    child = -1;
                    if (held)
                        statItem(item, fd, e.name.c_str());
                    else
                        statItem(item, AT_FDCWD, childPath.constData());
                }
            }
            // An entry whose type the folder did not give was stated above; one that is neither kind goes now.
            if (!item.isDirectory && !item.isNoteName) {
                if (child >= 0)
                    ::close(child);
                continue;
            }
            visit(item);
            if (child >= 0)
                walkOpened(child, st, childPath, item.path, depth + 1);
            else if (item.isDirectory && e.type != DT_DIR) // a listed folder that did not open is passed over
                walkFolder(nativePath + '/' + QByteArray::fromStdString(e.name), item.path, depth + 1);
        }
        if (held)
            ::close(fd);
    }
};

} // namespace

double VaultWalkItem::modifiedSinceReferenceDate() const
{
    if (!hasValues)
        return 0;
    return double(modifiedSeconds - kReferenceDateOffset) + double(modifiedNanoseconds) / 1e9;
}

bool VaultWalk::walk(const QString& root, const std::function<void(const VaultWalkItem&)>& visit, Values values)
{
    QString base = root;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QByteArray native = QFile::encodeName(base);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(native.constData(), R_OK | X_OK) != 0)
        return false;
    Walker walker {base == u"/" ? QString() : base, visit, values, {}};
    walker.walkFolder(native, walker.root, 0);
    return true;
}

bool VaultWalk::isNoteName(QStringView name)
{
    name = name.mid(name.lastIndexOf(u'/') + 1);
    const auto hasExtension = [&](QLatin1StringView ext) {
        // The dot may not be the name's first character: ".md" alone is a hidden file, not a note.
        return name.size() > ext.size() + 1 && name.endsWith(ext, Qt::CaseInsensitive)
            && name[name.size() - ext.size() - 1] == u'.';
    };
    return hasExtension(QLatin1StringView("md")) || hasExtension(QLatin1StringView("mdlock"));
}

VaultWalkItem VaultWalk::item(const QString& path)
{
    VaultWalkItem item;
    item.path = path;
    item.isNoteName = isNoteName(path);
    struct stat st { };
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return item;
    if (S_ISLNK(st.st_mode)) {
        if (::stat(native.constData(), &st) == 0)
            fill(item, st, true);
        else
            item.isDanglingLink = errno == ENOENT || errno == ENOTDIR;
        return item;
    }
    fill(item, st, false);
    return item;
}

} // namespace tollvane
