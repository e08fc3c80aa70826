#include "meetings/calls/CallMonitorService.h"
#include "meetings/calls/CallResolution.h"
#include "meetings/calls/ChromiumSessionTabs.h"
#include "meetings/calls/tests/MonitorRig.h"
#include "platform/windows/KWinWindowTitles.h"
#include "platform/windows/X11Workspace.h"

#include "testing/HeadlessKWin.h"
#include "testing/HeadlessSway.h"
#include "testing/PrivateXServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    Snss& show(qint32 window, qint32 place) { return ints(8, {window, place}); }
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

// Two windows of tabs, one window closed, one tab closed, a tab that went back, a tab without a window. The first
// window shows its second tab, whose place the file still gives as it was before the tab ahead of it closed.
Snss typicalSession()
{
    Snss s;
    s.window(11, 1)
        .place(11, 2)
        .navigate(11, 0, kMeet, u"Meet - abc-defg-hij"_qs)
        .navigate(11, 1, "https://meet.google.com/landing")
        .select(11, 0); // went back to the call
    s.window(12, 1).place(12, 0).navigate(12, 0, "https://example.org/", u"Ex\u00e4mple"_qs).select(12, 0);
    s.window(13, 1).place(13, 1).navigate(13, 0, kZoom).select(13, 0).closeTab(13).show(1, 1);
    s.window(21, 2).navigate(21, 0, "https://discord.com/channels/1/2").closeWindow(2);
    s.window(31, 3)
        .navigate(31, 0, "https://a.example/")
        .navigate(31, 1, "https://b.example/")
        .navigate(31, 2, kTeams)
        .select(31, 2)
        .ints(24, {31, 1, 1})
        .show(3, 0); // the middle entry pruned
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
    QList<std::pair<qint32, bool>> shown;
    for (const BrowserTab& t : *tabs)
        shown.push_back({t.window, t.shown});
    EXPECT_EQ(shown, (QList<std::pair<qint32, bool>> {{1, false}, {1, true}, {3, true}}))
        << "each window shows one tab";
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
    EXPECT_EQ(urls(ChromiumSessionTabs::openTabs({root}, 0, QDeadlineTimer(5000)).tabs),
        (QStringList {QString::fromLatin1(kTeams), QString::fromLatin1(kMeet)}));
    EXPECT_TRUE(ChromiumSessionTabs::openTabs({root}, 0, QDeadlineTimer(0)).tabs.isEmpty())
        << "no time left, nothing read";
    EXPECT_TRUE(ChromiumSessionTabs::openTabs({root}, QDateTime::currentMSecsSinceEpoch() + 60000, QDeadlineTimer(5000))
                    .tabs.isEmpty())
        << "the files of a run before the browser's start";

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
    browsers.windowTitles = [](qint64, const QString&) { return QStringList {u"Meet - xyz-abcd-efg - Chromium"_qs}; };
    found = CallResolution::resolve(snapshot.processes, all, browsers);
    EXPECT_EQ(found.evidence.value(CallSource::googleMeet).match, u"window-title:Meet - xyz-abcd-efg - Chromium"_qs);
}

namespace {

// Serves every page over TLS on loopback with a title that names the service of the host asked for. The call page
// asks for its cue every 300 ms and says the user left the meeting once the cue is "left", as a meeting's page does.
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
    QByteArray cue = "in-call";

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
        const QByteArray path = lines.first().split(' ').value(1);
        served << QString::fromLatin1(host + path);
        QByteArray body;
        if (path == "/cue") {
            body = cue;
        } else {
            const QByteArray title = host == "meet.google.com" ? "Meet - " + path.mid(1)
                : host == "teams.microsoft.com"                ? QByteArray("Meeting | Microsoft Teams")
                : host == "us05web.zoom.us"                    ? QByteArray("Zoom Meeting")
                                                               : QByteArray("Elsewhere");
            body = "<html><head><title>" + title + "</title></head><body>" + title
                + "<script>setInterval(function(){fetch('/cue').then(function(r){return r.text();}).then(function(t){"
                  "if(t==='left')document.title='You left the meeting';});},300);</script></body></html>";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n"
                      "Content-Length: "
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

// Debian's browser without a debugging port, on a throwaway profile under a window manager, its tabs on loopback
// pages at the meeting services' addresses.
class RealChromium : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser = QStandardPaths::findExecutable(u"chromium"_qs);
        if (browser.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
        if (QStandardPaths::findExecutable(u"openssl"_qs).isEmpty())
            GTEST_SKIP() << "openssl is not installed (scripts/install-deps.sh installs it)";
        TOLLVANE_START_PRIVATE_X(x);
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(pages.start(dir.path(), &error)) << error.toStdString();
        std::unique_ptr<X11Connection> connection = X11Connection::open(x.display().toLocal8Bit().constData(), &error);
        ASSERT_TRUE(connection) << error.toStdString();
        workspace = std::make_unique<X11Workspace>(std::move(connection));
    }
    void TearDown() override { quit(); }

    // On X11, or in the Wayland session `session` describes.
    void launch(const QStringList& pageURLs, std::optional<QProcessEnvironment> session = {})
    {
        const QString map = QStringLiteral("MAP meet.google.com 127.0.0.1:%1, MAP teams.microsoft.com 127.0.0.1:%1, "
                                           "MAP us05web.zoom.us 127.0.0.1:%1")
                                .arg(pages.port());
        QStringList arguments {u"--user-data-dir="_qs + dir.path() + u"/profile"_qs, u"--disable-gpu"_qs,
            u"--disable-quic"_qs, u"--no-first-run"_qs, u"--disable-background-networking"_qs,
            u"--disable-component-update"_qs, u"--disable-sync"_qs, u"--password-store=basic"_qs,
            u"--ignore-certificate-errors"_qs, u"--host-resolver-rules="_qs + map};
        if (test::runningAsRoot())
            arguments.prepend(u"--no-sandbox"_qs); // it will not start as root without
        QProcessEnvironment env = test::homeEnvironment(home());
        env.insert(u"DISPLAY"_qs, x.display());
        if (session) {
            for (const QString& name : session->keys())
                env.insert(name, session->value(name));
            env.remove(u"DISPLAY"_qs);
            arguments << u"--ozone-platform=wayland"_qs;
        }
        chromium.setProcessEnvironment(env);
        chromium.setStandardOutputFile(QProcess::nullDevice());
        chromium.setStandardErrorFile(QProcess::nullDevice()); // its complaints of a missing system bus
        chromium.start(browser, arguments + pageURLs);
        ASSERT_TRUE(chromium.waitForStarted());
    }
    // Waits until the browser has asked for each of these pages (host and path).
    bool served(const QStringList& asked)
    {
        const QStringList& served = pages.served;
        const auto all = [&] {
            return std::all_of(asked.cbegin(), asked.cend(), [&](const QString& p) { return served.contains(p); });
        };
        return test::waitFor(all, 60000);
    }
    void quit()
    {
        if (chromium.state() == QProcess::NotRunning)
            return;
        chromium.terminate();
        if (!chromium.waitForFinished(test::scaledMs(10000)))
            chromium.kill();
        chromium.waitForFinished();
    }
    QString home() const { return dir.path() + u"/home"_qs; }
    // What the call monitor reads of the browser while `recording`, one of its processes, records.
    CallSnapshot read(const TapScopePolicy::AudioProcess& recording) const
    {
        CallSnapshot snapshot;
        snapshot.processes = {recording};
        CallMonitorService::readBrowsers(snapshot, home());
        return snapshot;
    }
    static TapScopePolicy::AudioProcess recordingProcess(qint64 pid)
    {
        TapScopePolicy::AudioProcess recording;
        recording.objectID = uint32_t(pid);
        recording.bundleID = u"chromium"_qs;
        recording.isRunningInput = true;
        return recording;
    }

    // Starts the browser on the call page and follows its window's title, as `titles` reads it, until the page
    // says the user left.
    void followTheCallPagesTitle(
        const std::function<QStringList(qint64 pid)>& titles, const QProcessEnvironment& session)
    {
        ASSERT_NO_FATAL_FAILURE(launch({u"https://meet.google.com/xyz-abcd-efg"_qs}, session));
        const qint64 pid = chromium.processId();
        const auto shows = [&](const QString& title) { return titles(pid) == QStringList {title}; };
        ASSERT_TRUE(test::waitFor([&] { return shows(u"Meet - xyz-abcd-efg - Chromium"_qs); }, 60000))
            << titles(pid).join(u' ').toStdString();
        pages.cue = "left";
        ASSERT_TRUE(test::waitFor([&] { return shows(u"You left the meeting - Chromium"_qs); }, 20000))
            << titles(pid).join(u' ').toStdString();
    }

    QString browser;
    test::PrivateXServer x {{.windowManager = true}};
    QTemporaryDir dir;
    MeetingPages pages;
    QProcess chromium;
    std::unique_ptr<X11Workspace> workspace;
};

} // namespace

// While one of the browser's processes records, the call monitor names each call from the profile's own session
// file, and only from the file of the browser's own run: started again over its last run's file, the browser keeps
// that file until it writes its own, and none of its tabs is offered. The new run's call, whose tab the file holds
// without a title, ends when its page says so in the browser window's title.
TEST_F(RealChromium, ItsSessionFileNamesThisRunsMeetingTabsAndItsWindowTitleEndsTheCall)
{
    ASSERT_NO_FATAL_FAILURE(
        launch({QString::fromLatin1(kMeet), QString::fromLatin1(kTeams), QString::fromLatin1(kZoom)}));
    ASSERT_TRUE(served({u"meet.google.com/abc-defg-hij"_qs, u"teams.microsoft.com/l/meetup-join/19%3ameeting"_qs,
        u"us05web.zoom.us/wc/123/join"_qs}))
        << pages.served.join(u' ').toStdString();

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
    TapScopePolicy::AudioProcess recording = recordingProcess(helper);
    CallResolution found;
    CallSnapshot snapshot;
    // The browser writes its session a few seconds after a change.
    const bool named = test::waitFor(
        [&] {
            snapshot = read(recording);
            CallResolution::Browsers browsers;
            browsers.ports = snapshot.debugPorts;
            browsers.storedTabs = snapshot.storedTabs;
            browsers.windowOwners = snapshot.windowOwners;
            found = CallResolution::resolve(
                snapshot.processes, [](CallSource) { return true; }, browsers);
            return found.running.size() == 3;
        },
        60000);
    ASSERT_TRUE(named) << urls(snapshot.storedTabs.value(recording.objectID)).join(u' ').toStdString();
    EXPECT_EQ(found.running, (CallSourceSet {CallSource::googleMeet, CallSource::teams, CallSource::zoomWeb}));
    EXPECT_EQ(found.evidence.value(CallSource::googleMeet).match, u"meet-url:"_qs + QString::fromLatin1(kMeet));
    EXPECT_TRUE(snapshot.debugPorts.isEmpty());
    EXPECT_EQ(snapshot.windowOwners.value(recording.objectID), chromium.processId()) << "the helper's browser";
    recording.isRunningInput = false; // the call let the microphone go
    EXPECT_TRUE(read(recording).storedTabs.isEmpty());

    // Started again on another call: from its first moment until its own file holds the call, what the monitor
    // sees comes from this run only.
    quit();
    const QString call = u"https://meet.google.com/xyz-abcd-efg"_qs;
    ASSERT_NO_FATAL_FAILURE(launch({call}));
    const qint64 pid = chromium.processId();
    calltest::MonitorRig rig;
    rig.windowTitles = [&](qint64 owner, const QString&) { return workspace->windowTitles(owner); };
    rig.monitor->start();
    // Each snapshot stands for one of the monitor's polls, 2 s apart.
    const auto poll = [&] {
        rig.seconds += 2;
        rig.deliver(read(recordingProcess(pid)));
    };
    QStringList lastRun;
    QElapsedTimer waited;
    waited.start();
    while (!urls(read(recordingProcess(pid)).storedTabs.value(uint32_t(pid))).contains(call)
        && waited.elapsed() < test::scaledMs(60000)) {
        ASSERT_NO_FATAL_FAILURE(poll());
        const CallResolution& seen = rig.monitor->latestSnapshot();
        for (CallSource stale : {CallSource::teams, CallSource::zoomWeb})
            if (seen.running.contains(stale))
                lastRun << CallSourceSlug::of(stale);
        if (seen.evidence.value(CallSource::googleMeet).match == u"meet-url:"_qs + QString::fromLatin1(kMeet))
            lastRun << seen.evidence.value(CallSource::googleMeet).match;
        test::waitFor([] { return false; }, 100);
    }
    lastRun.removeDuplicates();
    EXPECT_TRUE(lastRun.isEmpty()) << "offered from the last run's file: " << lastRun.join(u", "_qs).toStdString();
    ASSERT_NO_FATAL_FAILURE(poll());
    ASSERT_EQ(rig.monitor->latestSnapshot().evidence.value(CallSource::googleMeet).match, u"meet-url:"_qs + call);
    ASSERT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet));
    rig.bar.meetingStart(CallSource::googleMeet);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));

    // The file keeps the call's tab without its title; the browser's one window shows the tab and its title.
    const QString inCall = u"huddle-detect[diag]: transition isRunningInput=true url="_qs + call
        + u" title=Meet - xyz-abcd-efg - Chromium"_qs;
    for (int i = 0; i < 10 && !rig.logged(inCall); ++i)
        ASSERT_NO_FATAL_FAILURE(poll());
    ASSERT_TRUE(rig.logged(inCall)) << rig.lines.join(u'\n').toStdString();
    // The page says the user left; the tab and its address stay.
    pages.cue = "left";
    ASSERT_TRUE(test::waitFor(
        [&] { return workspace->windowTitles(pid) == QStringList {u"You left the meeting - Chromium"_qs}; }, 20000))
        << workspace->windowTitles(pid).join(u' ').toStdString();
    for (int i = 0; i < 10 && rig.controller->state() == MeetingState::recording; ++i)
        ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_TRUE(rig.logged(u"huddle-detect: call ended by tab title (google-meet) in-call=\"meet - xyz-abcd-efg - "
                           "chromium\" now=\"you left the meeting - chromium\""_qs))
        << rig.lines.join(u'\n').toStdString();
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(urls(read(recordingProcess(pid)).storedTabs.value(uint32_t(pid))), QStringList {call});
    ASSERT_NO_FATAL_FAILURE(poll());
    EXPECT_EQ(rig.bar.model().state(), BarState::idle()) << "the call that ended is not offered again";
}

// On Wayland a window's title comes from the compositor: a wlroots one lists its windows with their app_id (the
// browser's is not its process's id), KWin tells a script of ours.
TEST_F(RealChromium, OnSwayItsWindowsTitleIsReadFromTheCompositorsWindowList)
{
    test::HeadlessSway sway;
    TOLLVANE_START_HEADLESS_SWAY(sway);
    QProcessEnvironment session;
    sway.into(session);
    std::function<QStringList(qint64, const QString&)> titles;
    {
        const test::HeadlessSway::InSession in(sway);
        titles = CallMonitorService::windowTitleReader(*workspace);
    }
    ASSERT_TRUE(titles) << "nothing reads sway's windows";
    followTheCallPagesTitle([&](qint64 pid) { return titles(pid, u"chromium"_qs); }, session);
    EXPECT_TRUE(titles(chromium.processId(), u"firefox"_qs).isEmpty()) << "another browser's windows";
}

TEST_F(RealChromium, OnPlasmaItsWindowsTitleIsToldByKWin)
{
    test::HeadlessKWin kwin;
    TOLLVANE_START_HEADLESS_KWIN(kwin);
    QProcessEnvironment session;
    kwin.into(session);
    QString error;
    std::shared_ptr<KWinWindowTitles> titles;
    // KWin names itself on the bus a moment before its scripting is there.
    const QDBusConnection bus = QDBusConnection::connectToBus(kwin.busAddress(), u"kwin-window-titles"_qs);
    ASSERT_TRUE(test::waitFor([&] { return (titles = KWinWindowTitles::start(bus, &error)) != nullptr; }, 20000))
        << error.toStdString();
    followTheCallPagesTitle([&](qint64 pid) { return titles->titles(pid); }, session);
    EXPECT_TRUE(titles->titles(QCoreApplication::applicationPid()).isEmpty()) << "no window of this process";
}

} // namespace chromiumsession
