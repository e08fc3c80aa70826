#include "meetings/calls/ChromiumSessionTabs.h"

#include "meetings/calls/BrowserMeetTabs.h"
#include "platform/audio/AudioAppIds.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <time.h>
#include <tuple>
#include <unistd.h>

namespace tollvane {

namespace {

// Command ids of the session log that decide which tabs are open and what each one shows.
enum SessionCommand : quint8 {
    setTabWindow = 0, // window id, tab id
    setTabIndexInWindow = 2, // tab id, index
    navigationPrunedFromBack = 5, // tab id, first index removed
    updateTabNavigation = 6, // pickled: tab id, navigation index, URL, title, …
    setSelectedNavigationIndex = 7, // tab id, index
    setSelectedTabInWindow = 8, // window id, the shown tab's place in the strip
    navigationPrunedFromFront = 11, // tab id, count removed
    tabClosed = 16, // tab id, close time
    windowClosed = 17, // window id, close time
    navigationPruned = 24, // tab id, index, count
};

// The versions without encryption: the first, and the one with a marker after the initial state.
constexpr qint32 kPlainVersion = 1;
constexpr qint32 kPlainVersionWithMarker = 3;

qint32 int32At(const char* p)
{
    qint32 v;
    std::memcpy(&v, p, 4);
    return qFromLittleEndian(v);
}

// Reads a pickle: 4-byte aligned fields behind a 32-bit payload size.
class PickleReader {
public:
    explicit PickleReader(QByteArrayView payload)
    {
        if (payload.size() < 4)
            return;
        const qint64 size = quint32(int32At(payload.data()));
        m_data = payload.sliced(4, std::min<qint64>(size, payload.size() - 4));
    }
    std::optional<qint32> readInt()
    {
        if (m_at + 4 > m_data.size())
            return std::nullopt;
        const qint32 v = int32At(m_data.data() + m_at);
        m_at += 4;
        return v;
    }
    std::optional<QByteArrayView> readBytes(qint64 length)
    {
        const qint64 padded = (length + 3) & ~qint64(3);
        if (length < 0 || m_at + padded > m_data.size())
            return std::nullopt;
        const QByteArrayView out = m_data.sliced(m_at, length);
        m_at += padded;
        return out;
    }
    std::optional<QString> readString()
    {
        const auto length = readInt();
        const auto bytes = length ? readBytes(*length) : std::nullopt;
        return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    std::optional<QString> readString16()
    {
        const auto length = readInt();
        if (!length || *length < 0 || *length > m_data.size())
            return std::nullopt;
        const auto bytes = readBytes(qint64(*length) * 2);
        if (!bytes)
            return std::nullopt;
        QString out(*length, Qt::Uninitialized);
        for (qint32 i = 0; i < *length; ++i)
            out[i] = QChar(char16_t(quint8(bytes->at(2 * i)) | quint8(bytes->at(2 * i + 1)) << 8));
        return out;
    }

private:
    QByteArrayView m_data;
    qint64 m_at = 0;
};

struct Tab {
    qint32 window = 0;
    qint32 visualIndex = 0;
    qint32 selected = -1;
    QMap<qint32, BrowserTab> navigations; // by navigation index
};

// The entries from `index` on, `count` of them, removed, and those after them moved down (wide: the file's counts are
// not to be trusted to stay in range).
void prune(Tab& tab, qint64 index, qint64 count)
{
    QMap<qint32, BrowserTab> kept;
    for (auto it = tab.navigations.cbegin(); it != tab.navigations.cend(); ++it)
        if (it.key() < index)
            kept.insert(it.key(), it.value());
        else if (it.key() >= index + count)
            kept.insert(qint32(it.key() - count), it.value());
    tab.navigations = kept;
    if (tab.selected >= index + count)
        tab.selected = qint32(tab.selected - count);
    else if (tab.selected >= index)
        tab.selected = qint32(index - 1);
}

struct FamilyPlaces {
    QStringList ids;
    QStringList configNames; // under ~/.config
    QStringList snaps;
    QStringList flatpaks;
};

const QList<FamilyPlaces>& familyPlaces()
{
    static const QList<FamilyPlaces> table {
        // "chrome" is the binary of Google's build and of many Chromium builds alike.
        {{QStringLiteral("com.google.Chrome"), QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
             QStringLiteral("chrome")},
            {QStringLiteral("google-chrome")}, {}, {QStringLiteral("com.google.Chrome")}},
        {{QStringLiteral("chromium"), QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium"),
             QStringLiteral("chrome")},
            {QStringLiteral("chromium")}, {QStringLiteral("chromium")}, {QStringLiteral("org.chromium.Chromium")}},
        {{QStringLiteral("com.brave.Browser"), QStringLiteral("brave"), QStringLiteral("brave-browser")},
            {QStringLiteral("BraveSoftware/Brave-Browser")}, {QStringLiteral("brave")}, {QStringLiteral("com.brave.Browser")}},
        {{QStringLiteral("com.microsoft.Edge"), QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable"),
             QStringLiteral("msedge")},
            {QStringLiteral("microsoft-edge")}, {}, {QStringLiteral("com.microsoft.Edge")}},
    };
    return table;
}

} // namespace

std::optional<QList<BrowserTab>> ChromiumSessionTabs::tabsFromSession(const QByteArray& file)
{
    if (file.size() < 8 || file.size() > maxFileBytes || !file.startsWith("SNSS"))
        return std::nullopt;
    const qint32 version = int32At(file.constData() + 4);
    if (version != kPlainVersion && version != kPlainVersionWithMarker)
        return std::nullopt;
    QMap<qint32, Tab> tabs;
    QSet<qint32> closedWindows;
    QHash<qint32, qint32> shownPlace; // by window
    qint64 at = 8;
    while (at + 2 <= file.size()) {
        const qint64 size = quint8(file[at]) | quint8(file[at + 1]) << 8;
        // A command cut short is one being written: it and whatever follows are not there yet.
        if (size == 0 || at + 2 + size > file.size())
            break;
        const auto id = quint8(file[at + 2]);
        const QByteArrayView payload(file.constData() + at + 3, size - 1);
        at += 2 + size;
        const auto field = [&](int i) { return int32At(payload.data() + 4 * i); };
        const auto has = [&](int fields) { return payload.size() >= 4 * fields; };
        switch (id) {
        case setTabWindow:
            if (has(2))
                tabs[field(1)].window = field(0);
            break;
        case setTabIndexInWindow:
            if (has(2))
                tabs[field(0)].visualIndex = field(1);
            break;
        case setSelectedNavigationIndex:
            if (has(2))
                tabs[field(0)].selected = field(1);
            break;
        case setSelectedTabInWindow:
            if (has(2))
                shownPlace.insert(field(0), field(1));
            break;
        case navigationPrunedFromBack:
            if (has(2) && field(1) >= 0)
                prune(tabs[field(0)], field(1), std::numeric_limits<qint64>::max() / 2);
            break;
        case navigationPrunedFromFront:
            if (has(2) && field(1) > 0)
                prune(tabs[field(0)], 0, field(1));
            break;
        case navigationPruned:
            if (has(3) && field(1) >= 0 && field(2) > 0)
                prune(tabs[field(0)], field(1), field(2));
            break;
        case tabClosed:
            if (has(1))
                tabs.remove(field(0));
            break;
        case windowClosed:
            if (has(1))
                closedWindows.insert(field(0));
            break;
        case updateTabNavigation: {
            PickleReader pickle(payload);
            const auto tab = pickle.readInt();
            const auto index = pickle.readInt();
            const auto url = pickle.readString();
            const auto title = pickle.readString16();
            if (tab && index && url && title)
                tabs[*tab].navigations.insert(*index, BrowserTab {*url, *title, QString()});
            break;
        }
        default:
            break; // bounds, groups, the marker and the rest say nothing of what a tab shows
        }
    }
    struct Open {
        qint32 window;
        qint32 visualIndex;
        qint32 id;
        BrowserTab page;
    };
    QList<Open> open;
    for (auto it = tabs.cbegin(); it != tabs.cend(); ++it) {
        const Tab& tab = it.value();
        if (tab.window == 0 || closedWindows.contains(tab.window) || tab.navigations.isEmpty())
            continue;
        // The selected entry, or the first after it, or the newest.
        auto page = tab.navigations.lowerBound(tab.selected);
        if (page == tab.navigations.cend())
            page = std::prev(tab.navigations.cend());
        if (!page->url.isEmpty())
            open.push_back({tab.window, tab.visualIndex, it.key(), *page});
    }
    std::stable_sort(open.begin(), open.end(), [](const Open& a, const Open& b) {
        return std::tie(a.window, a.visualIndex, a.id) < std::tie(b.window, b.visualIndex, b.id);
    });
    // The shown tab is the one at that place of its window's strip: the places the file gives the tabs keep the
    // gaps of closed ones, the browser's own restore counts them the same way.
    QList<BrowserTab> out;
    qint32 place = 0;
    for (qsizetype i = 0; i < open.size(); ++i) {
        place = i > 0 && open[i - 1].window == open[i].window ? place + 1 : 0;
        BrowserTab tab = open[i].page;
        tab.window = open[i].window;
        tab.shown = shownPlace.contains(tab.window) && shownPlace.value(tab.window) == place;
        out.push_back(tab);
    }
    return out;
}

QStringList ChromiumSessionTabs::userDataDirs(const QString& bundleID, const QStringList& browserArguments,
    const QString& home)
{
    for (qsizetype i = 0; i < browserArguments.size(); ++i) {
        const QString& a = browserArguments[i];
        if (a.startsWith(QLatin1String("--user-data-dir=")))
            return {QDir::cleanPath(a.mid(16))};
        if (a == QLatin1String("--user-data-dir") && i + 1 < browserArguments.size())
            return {QDir::cleanPath(browserArguments[i + 1])};
    }
    QStringList out;
    for (const FamilyPlaces& family : familyPlaces()) {
        if (!AudioAppIds::matches(bundleID, family.ids))
            continue;
        for (const QString& name : family.configNames) {
            out << home + QStringLiteral("/.config/") + name;
            for (const QString& snap : family.snaps)
                out << home + QStringLiteral("/snap/") + snap + QStringLiteral("/common/") + name;
            for (const QString& flatpak : family.flatpaks)
                out << home + QStringLiteral("/.var/app/") + flatpak + QStringLiteral("/config/") + name;
        }
    }
    out.removeDuplicates();
    return out;
}

QStringList ChromiumSessionTabs::profileFolders(const QString& userDataDir)
{
    QStringList names;
    QFile file(userDataDir + QStringLiteral("/Local State"));
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxLocalStateBytes) {
        const QJsonObject profile
            = QJsonDocument::fromJson(file.read(maxLocalStateBytes)).object().value(QStringLiteral("profile")).toObject();
        names << profile.value(QStringLiteral("last_used")).toString();
        for (const QJsonValue& v : profile.value(QStringLiteral("last_active_profiles")).toArray())
            names << v.toString();
        names << profile.value(QStringLiteral("info_cache")).toObject().keys();
    }
    if (names.isEmpty() || std::all_of(names.cbegin(), names.cend(), [](const QString& n) { return n.isEmpty(); }))
        names << QStringLiteral("Default");
    QStringList out;
    for (const QString& name : names) {
        // A profile is a folder right inside the user-data folder, never a path out of it.
        if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString folder = userDataDir + u'/' + name;
        if (!out.contains(folder) && QFileInfo(folder).isDir())
            out << folder;
        if (out.size() >= maxProfiles)
            break;
    }
    return out;
}

QString ChromiumSessionTabs::newestSessionFile(const QString& profileFolder)
{
    const QDir sessions(profileFolder + QStringLiteral("/Sessions"));
    QString newest;
    quint64 newestStamp = 0;
    for (const QFileInfo& info : sessions.entryInfoList({QStringLiteral("Session_*")}, QDir::Files)) {
        bool ok = false;
        const quint64 stamp = info.fileName().mid(8).toULongLong(&ok);
        if (ok && (newest.isEmpty() || stamp > newestStamp)) {
            newest = info.filePath();
            newestStamp = stamp;
        }
    }
    if (newest.isEmpty() && QFileInfo(profileFolder + QStringLiteral("/Current Session")).isFile())
        newest = profileFolder + QStringLiteral("/Current Session");
    return newest;
}

ChromiumSessionTabs::Open ChromiumSessionTabs::openTabs(
    const QStringList& userDataDirs, qint64 browserStartedMs, QDeadlineTimer deadline)
{
    Open out;
    for (const QString& dir : userDataDirs)
        for (const QString& profile : profileFolders(dir)) {
            if (deadline.hasExpired())
                return out;
            const QString path = newestSessionFile(profile);
            QFile file(path);
            if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileBytes)
                continue;
            const qint64 written = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
            if (written < browserStartedMs)
                continue;
            if (const auto tabs = tabsFromSession(file.read(maxFileBytes)); tabs && !tabs->isEmpty()) {
                out.tabs += *tabs;
                out.writtenMs = std::max(out.writtenMs, written);
            }
        }
    return out;
}

std::optional<qint64> ChromiumSessionTabs::startedMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The start is the 22nd field, the 20th after the command's closing parenthesis: clock ticks since the boot.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long perSecond = sysconf(_SC_CLK_TCK);
    timespec real {};
    timespec boot {};
    if (!ok || perSecond <= 0 || clock_gettime(CLOCK_REALTIME, &real) != 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return std::nullopt;
    const qint64 bootedMs = (qint64(real.tv_sec) - boot.tv_sec) * 1000 + (real.tv_nsec - boot.tv_nsec) / 1000000;
    return bootedMs + ticks * 1000 / perSecond;
}

bool ChromiumSessionTabs::sameBrowser(const QString& bundleID, const QString& appId)
{
    return std::any_of(familyPlaces().cbegin(), familyPlaces().cend(), [&](const FamilyPlaces& family) {
        return AudioAppIds::matches(bundleID, family.ids) && AudioAppIds::matches(appId, family.ids);
    });
}

QStringList ChromiumSessionTabs::argumentsOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& part : cmdline.read(256 * 1024).split('\0'))
        out << QString::fromLocal8Bit(part);
    return out;
}

} // namespace tollvane
