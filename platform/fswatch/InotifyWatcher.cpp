#include "platform/fswatch/InotifyWatcher.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tollvane {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

std::unique_ptr<RecursiveFileWatcher> RecursiveFileWatcher::create()
{
    return std::make_unique<InotifyWatcher>();
}

InotifyWatcher::~InotifyWatcher()
{
    stop();
}

bool InotifyWatcher::start(const QString& root, double latencySeconds, Callback callback)
{
    if (m_running.load())
        return true;
    struct stat st { };
    // The root may be a link to the folder (a vault kept in a synced folder); links below it are not followed.
    if (::stat(native(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_root = root;
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
    m_callback = std::move(callback);
    m_latency = std::chrono::milliseconds(static_cast<int>(latencySeconds * 1000.0 + 0.5));
    // Only the root is watched here; the folders below it are registered on the watcher's thread, since a large
    // tree takes seconds to walk. The root's watch catches new folders meanwhile, and a folder the walk reaches
    // twice is registered once.
    if (!watchFolder(m_root)) {
        stop();
        return false;
    }
    m_running = true;
    m_thread = std::thread([this] {
        addTree(m_root, false, true);
        // Every folder met is watched from here on: changes after this point are all reported.
        if (m_running.load() && !m_partial && m_callback) {
            FileEventBatch registered;
            registered.wholeTree = true;
            m_callback(registered);
        }
        run();
    });
    return true;
}

void InotifyWatcher::stop()
{
    if (m_thread.joinable()) {
        m_running = false;
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    m_running = false;
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch with it
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
    m_pathOf.clear();
    m_watchOf.clear();
    m_watchCount = 0;
    m_partial = false;
}

bool InotifyWatcher::watchFolder(const QString& dir)
{
    if (m_watchOf.contains(dir))
        return false;
    const uint32_t mask = dir == m_root ? kMask & ~uint32_t(IN_DONT_FOLLOW) : kMask;
    const int wd = ::inotify_add_watch(m_fd, native(dir).constData(), mask);
    if (wd < 0) {
        // Out of watches: the tree can no longer be followed exactly, so the receiver rescans. A folder gone
        // meanwhile is no loss: its parent reports it.
        const int error = errno;
        if (error == ENOSPC)
            noteOverflow();
        if (error != ENOENT && error != ENOTDIR)
            notePartial();
        return false;
    }
    // The same folder met again (a bind mount of an outer folder) has its watch already: do not walk it twice.
    if (m_pathOf.contains(wd))
        return false;
    m_pathOf.insert(wd, dir);
    m_watchOf.insert(dir, wd);
    m_watchCount = static_cast<int>(m_pathOf.size());
    return true;
}

void InotifyWatcher::addTree(const QString& top, bool reportContents, bool topWatched)
{
    std::vector<QString> stack {top};
    while (!stack.empty() && m_running.load()) {
        const QString dir = stack.back();
        stack.pop_back();
        // A folder the first walk registered may still be reported by its creation event: its contents are
        // listed again, as files may have landed before the walk reached it.
        const bool known = (topWatched && dir == top) || (reportContents && m_watchOf.contains(dir));
        if (!known && !watchFolder(dir))
            continue;
        DIR* d = ::opendir(native(dir).constData());
        if (!d)
            continue;
        while (dirent* e = ::readdir(d)) {
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const QString child = dir + QLatin1Char('/') + QFile::decodeName(name);
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st { };
                isDir = ::lstat(native(child).constData(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (reportContents)
                note(child);
            if (isDir)
                stack.push_back(child);
        }
        ::closedir(d);
    }
}

void InotifyWatcher::removeTree(const QString& dir)
{
    const QString prefix = dir + QLatin1Char('/');
    for (auto it = m_watchOf.begin(); it != m_watchOf.end();) {
        if (it.key() == dir || it.key().startsWith(prefix)) {
            ::inotify_rm_watch(m_fd, it.value());
            m_pathOf.remove(it.value());
            it = m_watchOf.erase(it);
        } else {
            ++it;
        }
    }
    m_watchCount = static_cast<int>(m_pathOf.size());
}

void InotifyWatcher::note(const QString& path)
{
    if (!m_hasPending) {
        m_hasPending = true;
        m_batchStart = std::chrono::steady_clock::now();
    }
    if (!m_pendingSet.contains(path)) {
        m_pendingSet.insert(path);
        m_pending.paths << path;
    }
}

void InotifyWatcher::noteOverflow()
{
    if (!m_hasPending) {
        m_hasPending = true;
        m_batchStart = std::chrono::steady_clock::now();
    }
    m_pending.overflowed = true;
}

void InotifyWatcher::notePartial()
{
    if (m_partial)
        return;
    m_partial = true;
    if (!m_hasPending) {
        m_hasPending = true;
        m_batchStart = std::chrono::steady_clock::now();
    }
    m_pending.wholeTree = false;
}

void InotifyWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (char* p = buffer; p < buffer + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                noteOverflow();
                continue;
            }
            const auto found = m_pathOf.constFind(ev->wd);
            if (found == m_pathOf.constEnd())
                continue;
            const QString dir = found.value();
            if (ev->mask & IN_IGNORED) {
                m_watchOf.remove(dir);
                m_pathOf.remove(ev->wd);
                m_watchCount = static_cast<int>(m_pathOf.size());
                continue;
            }
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                note(dir);
                continue;
            }
            if (ev->len == 0)
                continue;
            const QString path = dir + QLatin1Char('/') + QFile::decodeName(ev->name);
            note(path);
            if (ev->mask & IN_ISDIR) {
                if (ev->mask & (IN_CREATE | IN_MOVED_TO))
                    addTree(path, true);
                else if (ev->mask & (IN_MOVED_FROM | IN_DELETE))
                    removeTree(path);
            }
        }
    }
}

void InotifyWatcher::run()
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    while (m_running.load()) {
        int timeout = -1;
        if (m_hasPending) {
            const auto due = m_batchStart + m_latency;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            timeout = std::max<int>(0, static_cast<int>(left.count()));
        }
        const int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
        if (r > 0 && (fds[0].revents & POLLIN))
            readEvents();
        if (m_hasPending && std::chrono::steady_clock::now() >= m_batchStart + m_latency) {
            FileEventBatch batch = std::move(m_pending);
            m_pending = {};
            m_pendingSet.clear();
            m_hasPending = false;
            if (m_callback)
                m_callback(batch);
        }
    }
}

} // namespace tollvane
