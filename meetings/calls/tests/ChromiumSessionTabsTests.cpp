#include "meetings/calls/CallMonitorService.h"
#include "meetings/calls/CallResolution.h"
#include "meetings/calls/ChromiumSessionTabs.h"

#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>

using namespace tollvane;

// A namespace of its own: the folder's tests are built as one unit.
namespace chromiumsession {

namespace {

QByteArray le32(qint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

QByteArray padded(QByteArray bytes)
{
    while (bytes.size() % 4)
        bytes += '\0';
    return bytes;
}

// A session command log as the browser appends it.
struct Snss {
    QByteArray bytes;
    explicit Snss(qint32 version = 3)
        : bytes("SNSS" + le32(version))
    {
    }
    Snss& command(quint8 id, const QByteArray& payload)
    {
        const quint16 size = quint16(payload.size() + 1);
        bytes += char(size & 0xff);
        bytes += char(size >> 8);
        bytes += char(id);
        bytes += payload;
        return *this;
    }
    Snss& ints(quint8 id, std::initializer_list<qint32> fields)
    {
        QByteArray payload;
        for (qint32 f : fields)
            payload += le32(f);
        return command(id, payload);
    }
    Snss& window(qint32 tab, qint32 window) { return ints(0, {window, tab}); }
    Snss& place(qint32 tab, qint32 index) { return ints(2, {tab, index}); }
    Snss& select(qint32 tab, qint32 index) { return ints(7, {tab, index}); }
    Snss& closeTab(qint32 tab) { return ints(16, {tab, 0, 0, 0}); }
    Snss& closeWindow(qint32 window) { return ints(17, {window, 0, 0, 0}); }
    static QByteArray navigationPayload(qint32 tab, qint32 index, const QByteArray& url, const QString& title)
    {
        QByteArray pickle = le32(tab) + le32(index) + le32(qint32(url.size())) + padded(url) + le32(qint32(title.size()));
        QByteArray utf16;
        for (QChar c : title) {
            utf16 += char(c.unicode() & 0xff);
            utf16 += char(c.unicode() >> 8);
        }
        // Then the page state, the transition and more, which are not read.
        pickle += padded(utf16) + le32(0) + le32(1);
        return le32(qint32(pickle.size())) + pickle;
    }
    Snss& navigate(qint32 tab, qint32 index, const char* url, const QString& title = {})
    {
        return command(6, navigationPayload(tab, index, url, title));
    }
};

QStringList urls(const QList<BrowserTab>& tabs)
{
    QStringList out;
    for (const BrowserTab& t : tabs)
        out << t.url;
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const char* kMeet = "https://meet.google.com/abc-defg-hij";
const char* kTeams = "https://teams.microsoft.com/l/meetup-join/19%3ameeting";
const char* kZoom = "https://us05web.zoom.us/wc/123/join";

// Two windows of tabs, one window closed, one tab closed, a tab that went back, a tab without a window.
Snss typicalSession()
{
    Snss s;
    s.window(11, 1).place(11, 1).navigate(11, 0, kMeet, u"Meet - abc-defg-hij"_qs)
        .navigate(11, 1, "https://meet.google.com/landing").select(11, 0); // went back to the call
    s.window(12, 1).place(12, 0).navigate(12, 0, "https://example.org/", u"Ex\u00e4mple"_qs).select(12, 0);
    s.window(13, 1).place(13, 2).navigate(13, 0, kZoom).select(13, 0).closeTab(13);
    s.window(21, 2).navigate(21, 0, "https://discord.com/channels/1/2").closeWindow(2);
    s.window(31, 3).navigate(31, 0, "https://a.example/").navigate(31, 1, "https://b.example/")
        .navigate(31, 2, kTeams).select(31, 2).ints(24, {31, 1, 1}); // the middle entry pruned
    s.navigate(41, 0, "https://nowhere.example/");
    s.command(255, {}); // the marker after the initial state
    return s;
}

} // namespace

// The open tabs of a session log: each tab's selected page, windows in the order they were made, tabs in their
// strip order; closed tabs and the tabs of a closed window are gone.
TEST(ChromiumSessionTabs, ASessionLogGivesTheOpenTabsEachOnItsSelectedPage)
{
    const auto tabs = ChromiumSessionTabs::tabsFromSession(typicalSession().bytes);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(urls(*tabs), (QStringList {u"https://example.org/"_qs, QString::fromLatin1(kMeet), QString::fromLatin1(kTeams)}));
    ASSERT_EQ(tabs->size(), 3);
    EXPECT_EQ(tabs->at(0).title, u"Ex\u00e4mple"_qs);
    EXPECT_EQ(tabs->at(1).title, u"Meet - abc-defg-hij"_qs);
    // The older, unmarked version reads the same.
    Snss v1(1);
    v1.bytes += typicalSession().bytes.mid(8);
    EXPECT_EQ(ChromiumSessionTabs::tabsFromSession(v1.bytes), tabs);
}

// A file being written, or damaged, reads as far as its commands are whole; what is no session log at all, or
// one this cannot read (the encrypted versions), reads as none.
TEST(ChromiumSessionTabs, DamagedLogsReadAsFarAsTheyAreWhole)
{
    const QByteArray whole = Snss().window(1, 1).navigate(1, 0, kMeet).window(2, 1).place(2, 1).navigate(2, 0, kZoom).bytes;
    const QByteArray meetOnly = Snss().window(1, 1).navigate(1, 0, kMeet).bytes;
    QByteArray longer = meetOnly;
    longer += QByteArray::fromHex("f401") + char(0) + QByteArray(10, 'x'); // claims 500 bytes, has 11
    QByteArray lying = Snss::navigationPayload(1, 1, kTeams, {});
    qToLittleEndian(qint32(4000), lying.data() + 12); // a URL longer than its command
    const QByteArray badURL = Snss(3).window(1, 1).navigate(1, 0, kMeet).select(1, 1).command(6, lying).bytes;
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<QStringList> expected;
    };
    const QString meet = QString::fromLatin1(kMeet);
    const std::vector<Row> rows {
        {"whole", whole, QStringList {meet, QString::fromLatin1(kZoom)}},
        {"the last command cut short", whole.left(whole.size() - 3), QStringList {meet}},
        {"cut inside a size", whole.left(meetOnly.size() + 1), QStringList {meet}},
        {"a command longer than the file", longer, QStringList {meet}},
        {"a URL longer than its command", badURL, QStringList {meet}},
        {"header only", whole.left(8), QStringList {}},
        {"encrypted version", Snss(2).bytes + whole.mid(8), std::nullopt},
        {"newer encrypted version", Snss(5).bytes + whole.mid(8), std::nullopt},
        {"a future version", Snss(9).bytes + whole.mid(8), std::nullopt},
        {"another magic", "SNSX" + whole.mid(4), std::nullopt},
        {"shorter than the header", whole.left(6), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Row& row : rows) {
        const auto read = ChromiumSessionTabs::tabsFromSession(row.bytes);
        ASSERT_EQ(read.has_value(), row.expected.has_value()) << row.name;
        if (read) {
            EXPECT_EQ(urls(*read), *row.expected) << row.name;
        }
    }
}

// Where a browser keeps its profiles: the folder its arguments name, else its family's places; the profiles
// "Local State" names (never a path out of the folder); each profile's newest session file; and the debugging
// port, where there is one, before the files.
TEST(ChromiumSessionTabs, EachProfileOfLocalStateIsReadFromItsNewestSessionFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString h = home.path();
    EXPECT_EQ(ChromiumSessionTabs::userDataDirs(u"chromium"_qs, {u"chromium"_qs, u"--user-data-dir=/tmp/x/"_qs}, h),
        QStringList {u"/tmp/x"_qs});
    EXPECT_EQ(ChromiumSessionTabs::userDataDirs(u"msedge"_qs, {u"--user-data-dir"_qs, u"/tmp/y"_qs}, h), QStringList {u"/tmp/y"_qs});
    EXPECT_EQ(ChromiumSessionTabs::userDataDirs(u"org.chromium.Chromium"_qs, {}, h),
        (QStringList {h + u"/.config/chromium"_qs, h + u"/snap/chromium/common/chromium"_qs,
            h + u"/.var/app/org.chromium.Chromium/config/chromium"_qs}));
    EXPECT_EQ(ChromiumSessionTabs::userDataDirs(u"brave"_qs, {}, h).first(), h + u"/.config/BraveSoftware/Brave-Browser"_qs);
    EXPECT_TRUE(ChromiumSessionTabs::userDataDirs(u"firefox"_qs, {}, h).isEmpty());

    const QString root = h + u"/.config/chromium"_qs;
    ASSERT_TRUE(writeFile(root + u"/Local State"_qs,
        R"({"profile":{"last_used":"Profile 1","info_cache":{"Default":{},"Profile 1":{},"..":{},"Gone":{}}}})"));
    // Default: an older session beside the newest, which holds the call.
    ASSERT_TRUE(writeFile(root + u"/Default/Sessions/Session_13443382706958108"_qs,
        Snss().window(1, 1).navigate(1, 0, "https://old.example/").bytes));
    ASSERT_TRUE(writeFile(root + u"/Default/Sessions/Session_13443382706959999"_qs,
        Snss().window(1, 1).navigate(1, 0, kMeet).bytes));
    ASSERT_TRUE(writeFile(root + u"/Default/Sessions/Tabs_13443382706959999"_qs,
        Snss().window(1, 1).navigate(1, 0, kZoom).bytes)); // recently closed tabs, not open ones
    // Profile 1 is of an older version: one "Current Session" file.
    ASSERT_TRUE(writeFile(root + u"/Profile 1/Current Session"_qs, Snss().window(5, 9).navigate(5, 0, kTeams).bytes));
    EXPECT_EQ(ChromiumSessionTabs::profileFolders(root), (QStringList {root + u"/Profile 1"_qs, root + u"/Default"_qs}));
    EXPECT_EQ(ChromiumSessionTabs::newestSessionFile(root + u"/Default"_qs),
        root + u"/Default/Sessions/Session_13443382706959999"_qs);
    EXPECT_EQ(urls(ChromiumSessionTabs::openTabs({root}, QDeadlineTimer(5000))),
        (QStringList {QString::fromLatin1(kTeams), QString::fromLatin1(kMeet)}));
    EXPECT_TRUE(ChromiumSessionTabs::openTabs({root}, QDeadlineTimer(0)).isEmpty()) << "no time left, nothing read";

    // This process records as "chromium" without a debugging port: its tabs come from the files of its home,
    // while it records only.
    TapScopePolicy::AudioProcess chromium;
    chromium.objectID = uint32_t(QCoreApplication::applicationPid());
    chromium.bundleID = u"chromium"_qs;
    chromium.isRunningInput = true;
    TapScopePolicy::AudioProcess quiet = chromium;
    quiet.objectID = 1;
    quiet.isRunningInput = false;
    CallSnapshot snapshot;
    snapshot.processes = {chromium, quiet};
    CallMonitorService::readBrowsers(snapshot, h);
    EXPECT_EQ(snapshot.storedTabs.size(), 1);
    EXPECT_EQ(urls(snapshot.storedTabs.value(chromium.objectID)),
        (QStringList {QString::fromLatin1(kTeams), QString::fromLatin1(kMeet)}));
    CallResolution::Browsers browsers;
    browsers.storedTabs = snapshot.storedTabs;
    browsers.windowOwners = snapshot.windowOwners;
    const auto all = [](CallSource) { return true; };
    CallResolution found = CallResolution::resolve(snapshot.processes, all, browsers);
    EXPECT_TRUE(found.running.contains(CallSource::googleMeet));
    EXPECT_TRUE(found.running.contains(CallSource::teams));
    EXPECT_FALSE(found.running.contains(CallSource::zoomWeb));
    EXPECT_EQ(found.evidence.value(CallSource::googleMeet).match, u"meet-url:"_qs + QString::fromLatin1(kMeet));
    // The debugging port, where there is one, is asked first: it alone knows this moment's tabs.
    browsers.ports.insert(chromium.objectID, 9222);
    browsers.tabs = [](quint16) { return QList<BrowserTab> {{QString::fromLatin1(kZoom), {}, {}}}; };
    found = CallResolution::resolve(snapshot.processes, all, browsers);
    EXPECT_EQ(found.running, CallSourceSet {CallSource::zoomWeb});
    // A Meet call the file does not hold yet shows in the window's title.
    browsers.ports.clear();
    browsers.storedTabs[chromium.objectID] = {{u"https://example.org/"_qs, {}, {}}};
    browsers.windowTitle = [](qint64) { return std::optional<QString>(u"Meet - xyz-abcd-efg - Chromium"_qs); };
    found = CallResolution::resolve(snapshot.processes, all, browsers);
    EXPECT_EQ(found.evidence.value(CallSource::googleMeet).match, u"window-title:Meet - xyz-abcd-efg - Chromium"_qs);
}

namespace {

// Serves every page over TLS on loopback with a title that names the service of the host asked for.
class MeetingPages {
public:
    bool start(const QString& dir, QString* error)
    {
        QProcess openssl;
        openssl.start(u"openssl"_qs, {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-days"_qs,
                                         u"2"_qs, u"-subj"_qs, u"/CN=localhost"_qs, u"-keyout"_qs, dir + u"/key.pem"_qs,
                                         u"-out"_qs, dir + u"/cert.pem"_qs});
        if (!openssl.waitForFinished(test::scaledMs(30000)) || openssl.exitCode() != 0) {
            *error = u"openssl could not make a certificate: "_qs + QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
        QFile cert(dir + u"/cert.pem"_qs);
        QFile key(dir + u"/key.pem"_qs);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(cert.readAll()));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] { answer(socket); });
        });
        if (!m_server.listen(QHostAddress::LocalHost)) {
            *error = m_server.errorString();
            return false;
        }
        return true;
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList served;

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = request.split('\n');
        QByteArray host;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("host:"))
                host = line.mid(5).trimmed().split(':').first();
        const QByteArray title = host == "meet.google.com" ? "Meet - abc-defg-hij"
            : host == "teams.microsoft.com"                 ? "Meeting | Microsoft Teams"
            : host == "us05web.zoom.us"                     ? "Zoom Meeting"
                                                            : "Elsewhere";
        const QByteArray path = lines.first().split(' ').value(1);
        served << QString::fromLatin1(host + path);
        const QByteArray body = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_requests.remove(socket);
        socket->disconnectFromHost();
    }
    QSslServer m_server;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

} // namespace

// Debian's browser started without a debugging port on a throwaway profile, with tabs on loopback pages at the
// meeting services' addresses: while one of its processes records, the call monitor's resolution names each call
// from the profile's own session file.
TEST(ChromiumSessionTabs, TheRealBrowsersSessionFileNamesItsMeetingTabs)
{
    const QString browser = QStandardPaths::findExecutable(u"chromium"_qs);
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
        GTEST_SKIP() << "openssl is not installed (scripts/install-deps.sh installs it)";
    test::PrivateXServer x;
    TOLLVANE_START_PRIVATE_X(x);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MeetingPages pages;
    QString error;
    ASSERT_TRUE(pages.start(dir.path(), &error)) << error.toStdString();
    const QString map = QStringLiteral("MAP meet.google.com 127.0.0.1:%1, MAP teams.microsoft.com 127.0.0.1:%1, "
                                       "MAP us05web.zoom.us 127.0.0.1:%1")
                            .arg(pages.port());
    const QString userData = dir.path() + u"/profile"_qs;
    QStringList arguments {u"--user-data-dir="_qs + userData, u"--disable-gpu"_qs, u"--disable-quic"_qs, u"--no-first-run"_qs,
        u"--disable-background-networking"_qs, u"--disable-component-update"_qs, u"--disable-sync"_qs,
        u"--password-store=basic"_qs, u"--ignore-certificate-errors"_qs, u"--host-resolver-rules="_qs + map,
        QString::fromLatin1(kMeet), QString::fromLatin1(kTeams), QString::fromLatin1(kZoom)};
    if (test::runningAsRoot())
        arguments.prepend(u"--no-sandbox"_qs); // it will not start as root without
    QProcess chromium;
    QProcessEnvironment env = test::homeEnvironment(dir.path() + u"/home"_qs);
    env.insert(u"DISPLAY"_qs, x.display());
    chromium.setProcessEnvironment(env);
    chromium.setStandardOutputFile(QProcess::nullDevice());
    chromium.setStandardErrorFile(QProcess::nullDevice()); // its complaints of a missing system bus
    chromium.start(browser, arguments);
    ASSERT_TRUE(chromium.waitForStarted());
    const auto stop = qScopeGuard([&] {
        chromium.terminate();
        if (!chromium.waitForFinished(test::scaledMs(10000)))
            chromium.kill();
        chromium.waitForFinished();
    });
    const QStringList asked {u"meet.google.com/abc-defg-hij"_qs, u"teams.microsoft.com/l/meetup-join/19%3ameeting"_qs,
        u"us05web.zoom.us/wc/123/join"_qs};
    ASSERT_TRUE(test::waitFor([&] {
        return std::all_of(asked.cbegin(), asked.cend(), [&](const QString& page) { return pages.served.contains(page); });
    }, 60000)) << pages.served.join(u' ').toStdString();

    // One of the browser's helper processes records, as its audio service does in a call.
    qint64 helper = 0;
    const auto exe = [](qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); };
    ASSERT_TRUE(test::waitFor([&] {
        for (const QFileInfo& p : QDir(u"/proc"_qs).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (const qint64 pid = p.fileName().toLongLong();
                pid > 0 && parentOf(pid) == chromium.processId() && exe(pid) == exe(chromium.processId()))
                helper = pid;
        return helper != 0;
    }, 20000));
    TapScopePolicy::AudioProcess recording;
    recording.objectID = uint32_t(helper);
    recording.bundleID = u"chromium"_qs;
    recording.isRunningInput = true;
    CallResolution found;
    CallSnapshot snapshot;
    // The browser writes its session a few seconds after a change.
    const bool named = test::waitFor([&] {
        snapshot = CallSnapshot {};
        snapshot.processes = {recording};
        CallMonitorService::readBrowsers(snapshot, dir.path() + u"/home"_qs);
        CallResolution::Browsers browsers;
        browsers.ports = snapshot.debugPorts;
        browsers.storedTabs = snapshot.storedTabs;
        browsers.windowOwners = snapshot.windowOwners;
        found = CallResolution::resolve(snapshot.processes, [](CallSource) { return true; }, browsers);
        return found.running.size() == 3;
    }, 60000);
    ASSERT_TRUE(named) << urls(snapshot.storedTabs.value(recording.objectID)).join(u' ').toStdString();
    EXPECT_EQ(found.running, (CallSourceSet {CallSource::googleMeet, CallSource::teams, CallSource::zoomWeb}));
    EXPECT_EQ(found.evidence.value(CallSource::googleMeet).match, u"meet-url:"_qs + QString::fromLatin1(kMeet));
    EXPECT_TRUE(snapshot.debugPorts.isEmpty());
    EXPECT_EQ(snapshot.windowOwners.value(recording.objectID), chromium.processId()) << "the helper's browser";

    recording.isRunningInput = false; // the call let the microphone go
    snapshot = CallSnapshot {};
    snapshot.processes = {recording};
    CallMonitorService::readBrowsers(snapshot, dir.path() + u"/home"_qs);
    EXPECT_TRUE(snapshot.storedTabs.isEmpty());
}

} // namespace chromiumsession
