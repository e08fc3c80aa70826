#include "meetings/calls/BrowserCallLiveness.h"
#include "meetings/calls/BrowserMeetTabs.h"
#include "meetings/calls/CallResolution.h"
#include "meetings/calls/DevToolsClient.h"
#include "meetings/calls/FirefoxSessionTabs.h"

#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <future>
#include <lz4.h>
#include <thread>

using namespace tollvane;

namespace {

TEST(BrowserTabRules, EachServiceMatchesItsMeetingAddressesOnly)
{
    struct Row {
        CallSource source;
        const char* url;
        bool matches;
    };
    const Row rows[] = {
        {CallSource::googleMeet, "https://meet.google.com/abc-defg-hij", true},
        {CallSource::googleMeet, "https://meet.google.com/abc-defg-hij?authuser=1", true},
        {CallSource::googleMeet, "https://meet.google.com/abc-defg-hij#x", true},
        {CallSource::googleMeet, "https://meet.google.com/abc-defg-hij/more", true},
        {CallSource::googleMeet, "https://meet.google.com/", false},
        {CallSource::googleMeet, "https://meet.google.com/landing", false},
        {CallSource::googleMeet, "https://meet.google.com/ab1-defg-hij", false},
        {CallSource::googleMeet, "https://meet.google.com/abcd-efg-hij", false},
        {CallSource::googleMeet, "http://meet.google.com/abc-defg-hij", false},
        {CallSource::teams, "https://teams.microsoft.com/l/meetup-join/19%3ameeting", true},
        {CallSource::teams, "HTTPS://TEAMS.LIVE.COM/meet/123", true},
        {CallSource::teams, "https://teams.microsoft.com/chat", false},
        {CallSource::zoomWeb, "https://us05web.zoom.us/wc/123/join", true},
        {CallSource::zoomWeb, "HTTPS://ZOOM.US/WC/123/JOIN", true},
        {CallSource::zoomWeb, "https://zoom.us/wc/join", false},
        {CallSource::zoomWeb, "http://zoom.us/wc/123/join", false},
        {CallSource::zoomWeb, "https://notzoom.us/wc/123/join", false},
        {CallSource::slackWeb, "https://app.slack.com/huddle/T1/C2", true},
        {CallSource::slackWeb, "https://other.slack.com/huddle/T1/C2", false},
        {CallSource::discordWeb, "https://discord.com/channels/1/2", true},
        {CallSource::discordWeb, "https://canary.discord.com/channels/1/2", true},
        {CallSource::discordWeb, "https://discord.com/channels/1/2/3", false},
        {CallSource::discordWeb, "not a url", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BrowserTabRules::matches(row.source, QString::fromLatin1(row.url)), row.matches) << row.url;
}

TEST(BrowserWindowTitle, AMeetCallIsKnownByItsCodeInTheTitle)
{
    EXPECT_TRUE(BrowserWindowTitle::showsMeetCall(QStringLiteral("Meet - abc-defg-hij - Google Chrome")));
    EXPECT_TRUE(BrowserWindowTitle::showsMeetCall(QStringLiteral("(1) Meet - abc-defg-hij")));
    EXPECT_FALSE(BrowserWindowTitle::showsMeetCall(QStringLiteral("Google Meet - Google Chrome")));
    EXPECT_FALSE(BrowserWindowTitle::showsMeetCall(QStringLiteral("Meet - abc-defg-hijk")));
}

TEST(BrowserCallLiveness, TheFirstTitleIsTheFingerprintAndAnotherEndsTheCall)
{
    using V = BrowserCallLiveness::Verdict;
    BrowserCallLiveness l;
    EXPECT_EQ(l.observe(true, QStringLiteral("  Meet - ABC  ")), V::live);
    EXPECT_EQ(l.fingerprint, QStringLiteral("meet - abc"));
    EXPECT_EQ(l.observe(true, QStringLiteral("(2) Meet - abc")), V::live);
    EXPECT_EQ(l.observe(true, std::nullopt), V::unknown);
    EXPECT_EQ(l.observe(true, QStringLiteral("   ")), V::unknown);
    EXPECT_EQ(l.observe(true, QStringLiteral("Left the call")), V::ended);
    EXPECT_EQ(l.observe(true, QStringLiteral("Meet - abc")), V::live);
    EXPECT_EQ(l.observe(false, QStringLiteral("Meet - abc")), V::unknown);
    EXPECT_FALSE(l.fingerprint);

    const std::pair<const char*, const char*> titles[] = {{"(a1) Call", "(a1) call"}, {"() Call", "() call"},
        {"(12)Call", "call"}, {"((1) x", "((1) x"}};
    for (const auto& [in, out] : titles)
        EXPECT_EQ(BrowserCallLiveness::normalizedTitle(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_EQ(BrowserCallLiveness::endedLogLine(CallSource::googleMeet, std::nullopt, std::nullopt),
        QStringLiteral("huddle-detect: call ended by tab title (google-meet) in-call=\"\" now=\"\""));
}

TEST(BrowserGateDiagnostics, WritesEachChangeAndAHeartbeatAMinute)
{
    BrowserGateDiagnostics g;
    EXPECT_FALSE(g.tick(false, true, std::nullopt));
    const BrowserGateDiagnostics::MatchedTab tab {QStringLiteral("u"), QStringLiteral("t")};
    EXPECT_EQ(g.tick(true, true, tab), QStringLiteral("huddle-detect[diag]: transition isRunningInput=true url=u title=t"));
    for (int i = 0; i < 29; ++i)
        ASSERT_FALSE(g.tick(true, true, tab)) << i;
    EXPECT_EQ(g.tick(true, true, tab), QStringLiteral("huddle-detect[diag]: heartbeat isRunningInput=true url=u title=t"));
    EXPECT_EQ(g.tick(true, false, std::nullopt), QStringLiteral("huddle-detect[diag]: transition isRunningInput=false no-match"));
}

TEST(DevToolsClient, ReadsThePortFromTheBrowsersArgumentsAndListsPageTabs)
{
    EXPECT_EQ(DevToolsClient::portFromArguments({QStringLiteral("chromium"), QStringLiteral("--remote-debugging-port=9222")}), 9222);
    EXPECT_FALSE(DevToolsClient::portFromArguments({QStringLiteral("--remote-debugging-port=0")}));
    EXPECT_FALSE(DevToolsClient::portFromArguments({QStringLiteral("--remote-debugging-port=x")}));

    test::FakeHttpServer server;
    const QJsonArray list {QJsonObject {{"type", "page"}, {"url", "https://meet.google.com/abc-defg-hij"},
                               {"title", "Meet - abc-defg-hij"}, {"webSocketDebuggerUrl", "ws://127.0.0.1:1/devtools/page/A"}},
        QJsonObject {{"type", "service_worker"}, {"url", "https://x/sw.js"}, {"title", ""}}};
    server.enqueue("GET", "/json/list", test::FakeHttpResponse::json(200, QJsonDocument(list).toJson()));
    // The fake answers on this thread's loop; the blocking client runs on another, as in the application.
    auto listing = std::async(std::launch::async, [port = server.port()] { return DevToolsClient::listTabs(port); });
    ASSERT_TRUE(test::waitFor([&] { return listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto tabs = listing.get();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->size(), 1);
    EXPECT_EQ(tabs->first().title, QStringLiteral("Meet - abc-defg-hij"));
    server.close();
    EXPECT_FALSE(DevToolsClient::listTabs(server.port(), 500)) << "a port nobody answers lists nothing";
}

TEST(BrowserTabCache, AReadAnswersThePreviousListingAndStartsTheNext)
{
    std::vector<std::function<void()>> jobs;
    int listed = 0;
    BrowserTabCache cache([&](quint16) {
        ++listed;
        return std::optional<QList<BrowserTab>>(QList<BrowserTab> {{QStringLiteral("u"), QStringLiteral("t"), {}}});
    }, [&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    EXPECT_TRUE(cache.tabs(9222).isEmpty());
    EXPECT_TRUE(cache.tabs(9222).isEmpty());
    EXPECT_EQ(jobs.size(), 1u) << "a second read while one listing runs starts no other";
    jobs[0]();
    EXPECT_EQ(cache.tabs(9222).size(), 1);
    EXPECT_EQ(listed, 1);
}

// A debugging endpoint of a test's own: the tab list over HTTP, and one debugger socket that answers the
// evaluation with `answer` (or never, when it is empty).
class FakeDevTools {
public:
    explicit FakeDevTools(QString answer, QString tabURL = QStringLiteral("https://meet.google.com/abc-defg-hij"))
        : m_answer(std::move(answer))
        , m_tabURL(std::move(tabURL))
    {
        std::promise<quint16> listening;
        m_thread = std::thread([this, &listening] { serve(listening); });
        m_port = listening.get_future().get();
    }
    ~FakeDevTools()
    {
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    QString received; // the evaluation request's expression

private:
    void serve(std::promise<quint16>& listening)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        listening.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(100))
                continue;
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            QByteArray request;
            while (!request.contains("\r\n\r\n") && s->waitForReadyRead(2000))
                request += s->readAll();
            if (request.startsWith("GET /json/list")) {
                const QJsonArray list {QJsonObject {{"type", "page"}, {"url", m_tabURL}, {"title", "Meet"},
                    {"webSocketDebuggerUrl", QStringLiteral("ws://127.0.0.1:%1/devtools/page/A").arg(m_port)}}};
                const QByteArray body = QJsonDocument(list).toJson();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->waitForBytesWritten(2000);
                continue;
            }
            const qsizetype k = request.indexOf("Sec-WebSocket-Key: ");
            const QByteArray key = request.mid(k + 19, request.indexOf("\r\n", k) - k - 19);
            const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                QCryptographicHash::Sha1).toBase64();
            s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
            QByteArray frame = request.mid(request.indexOf("\r\n\r\n") + 4);
            while (frame.size() < 8 && s->waitForReadyRead(2000))
                frame += s->readAll();
            qsizetype length = quint8(frame[1]) & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                length = qsizetype(quint8(frame[2])) << 8 | quint8(frame[3]);
                at = 4;
            }
            while (frame.size() < at + 4 + length && s->waitForReadyRead(2000))
                frame += s->readAll();
            QByteArray payload = frame.mid(at + 4, length);
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ frame[at + (i % 4)]);
            received = QJsonDocument::fromJson(payload).object().value("params").toObject().value("expression").toString();
            if (m_answer.isEmpty()) {
                while (!m_stop)
                    s->waitForReadyRead(100); // never answers
                continue;
            }
            // An event first, then the answer.
            for (const QJsonObject& message : {QJsonObject {{"method", "Runtime.consoleAPICalled"}},
                     QJsonObject {{"id", 1}, {"result", QJsonObject {{"result", QJsonObject {{"type", "string"}, {"value", m_answer}}}}}}}) {
                const QByteArray out = QJsonDocument(message).toJson(QJsonDocument::Compact);
                QByteArray f;
                f.append(char(0x81));
                if (out.size() < 126) {
                    f.append(char(out.size()));
                } else {
                    f.append(char(126));
                    f.append(char(out.size() >> 8));
                    f.append(char(out.size() & 0xff));
                }
                s->write(f + out);
            }
            s->waitForBytesWritten(2000);
        }
    }
    QString m_answer;
    QString m_tabURL;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

TEST(BrowserMuteProbe, AsksTheMeetTabThroughItsDebuggerSocket)
{
    {
        FakeDevTools devtools(QStringLiteral("mic-muted=true aria=Turn off microphone"));
        const BrowserMuteProbe::Outcome o = BrowserMuteProbe::run(devtools.port());
        EXPECT_EQ(o.text, QStringLiteral("mic-muted=true aria=Turn off microphone")) << o.unavailableReason.value_or(QString()).toStdString();
        EXPECT_EQ(devtools.received, BrowserMuteProbe::script());
    }
    {
        FakeDevTools devtools(QStringLiteral("x"), QStringLiteral("https://mail.example.com/"));
        EXPECT_EQ(BrowserMuteProbe::run(devtools.port()).text, QStringLiteral("no-tab"));
    }
    {
        FakeDevTools devtools {QString()};
        const BrowserMuteProbe::Outcome o = BrowserMuteProbe::run(devtools.port(), test::scaledMs(800));
        EXPECT_TRUE(o.timedOut);
        EXPECT_TRUE(o.unavailableReason.value_or(QString()).startsWith(QStringLiteral("probe timed out after ")));
    }
    // The debugger address comes from the browser's answer; one off loopback or on another port is not dialled.
    const DevToolsClient::Evaluation off
        = DevToolsClient::evaluate(9222, QStringLiteral("ws://192.0.2.1:9222/devtools/page/A"), QStringLiteral("1"), 500);
    EXPECT_FALSE(off.value);
    EXPECT_EQ(off.error, QStringLiteral("debugger address is not this browser's loopback port"));
}

} // namespace

namespace {

// A session store as Firefox writes it: the magic, the JSON's size in four little-endian bytes, one LZ4 block.
QByteArray mozLz4(const QByteArray& json)
{
    QByteArray block(LZ4_compressBound(int(json.size())), Qt::Uninitialized);
    const int packed = LZ4_compress_default(json.constData(), block.data(), int(json.size()), int(block.size()));
    block.truncate(packed);
    QByteArray out("mozLz40", 8);
    const quint32 n = quint32(json.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xff));
    return out + block;
}

QJsonObject tab(const QJsonArray& entries, int index)
{
    return QJsonObject {{"entries", entries}, {"index", index}};
}

QJsonObject page(const char* url, const char* title)
{
    return QJsonObject {{"url", url}, {"title", title}};
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Firefox's open tabs from the profile's session store: each tab's current page (a tab that went back shows the
// page it went back to), in every profile profiles.ini lists (in its order of sections); a Meet, Teams or Zoom tab in Firefox is a running
// call while Firefox records. Firefox was never read.
TEST(FirefoxSessionTabs, TheSessionStoreGivesTheOpenTabsAndAMeetingTabIsACall)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QJsonObject session {{"version", QJsonArray {"sessionrestore", 1}},
        {"windows",
            QJsonArray {
                QJsonObject {{"tabs",
                    QJsonArray {tab({page("https://example.org/", "Example")}, 1),
                        // Went on to the call, then back to the lobby: the lobby is what the tab shows.
                        tab({page("https://meet.google.com/landing", "Meet"),
                                page("https://meet.google.com/abc-defg-hij", "Meet - abc-defg-hij")},
                            1)}}},
                QJsonObject {{"tabs",
                    QJsonArray {tab({page("https://meet.google.com/landing", "Meet"),
                                    page("https://meet.google.com/xyz-abcd-efg", "Meet - xyz-abcd-efg")},
                        2)}}}}}};
    const QString root = home.path() + u"/.mozilla/firefox"_qs;
    ASSERT_TRUE(writeFile(root + u"/profiles.ini"_qs,
        "[General]\nStartWithLastProfile=1\n\n[Profile1]\nName=work\nIsRelative=0\nPath=" + (home.path() + u"/elsewhere/work"_qs).toUtf8()
            + "\n\n[Profile0]\nName=default-release\nIsRelative=1\nPath=ab12.default-release\nDefault=1\n"));
    ASSERT_TRUE(writeFile(root + u"/ab12.default-release/sessionstore-backups/recovery.jsonlz4"_qs,
        mozLz4(QJsonDocument(session).toJson(QJsonDocument::Compact))));
    const QJsonObject teams {{"windows",
        QJsonArray {QJsonObject {{"tabs", QJsonArray {tab({page("https://teams.microsoft.com/l/meetup-join/19%3ameeting",
                                                         "Meeting | Microsoft Teams")}, 1)}}}}}};
    ASSERT_TRUE(writeFile(home.path() + u"/elsewhere/work/sessionstore-backups/recovery.jsonlz4"_qs,
        mozLz4(QJsonDocument(teams).toJson(QJsonDocument::Compact))));

    EXPECT_EQ(FirefoxSessionTabs::profileFolders(home.path()),
        (QStringList {root + u"/ab12.default-release"_qs, home.path() + u"/elsewhere/work"_qs}));
    const QList<BrowserTab> tabs = FirefoxSessionTabs::openTabs(home.path());
    QStringList urls;
    for (const BrowserTab& t : tabs)
        urls << t.url;
    EXPECT_EQ(urls, (QStringList {u"https://example.org/"_qs, u"https://meet.google.com/landing"_qs,
                        u"https://meet.google.com/xyz-abcd-efg"_qs, u"https://teams.microsoft.com/l/meetup-join/19%3ameeting"_qs}));
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[2].title, u"Meet - xyz-abcd-efg"_qs);

    // Firefox records: its tabs decide the call, as a debugging port's tabs do for Chromium.
    TapScopePolicy::AudioProcess firefox;
    firefox.objectID = 41;
    firefox.bundleID = u"firefox-esr"_qs;
    firefox.isRunningInput = true;
    ASSERT_TRUE(FirefoxSessionTabs::isFirefox(firefox.bundleID));
    CallResolution::Browsers browsers;
    browsers.storedTabs.insert(41, tabs);
    const CallResolution found = CallResolution::resolve({firefox}, [](CallSource) { return true; }, browsers);
    EXPECT_TRUE(found.running.contains(CallSource::googleMeet));
    EXPECT_TRUE(found.running.contains(CallSource::teams));
    EXPECT_EQ(found.evidence.value(CallSource::googleMeet).match, u"meet-url:https://meet.google.com/xyz-abcd-efg"_qs);
    const CallResolution off = CallResolution::resolve({firefox}, [](CallSource s) { return s != CallSource::googleMeet; }, browsers);
    EXPECT_FALSE(off.running.contains(CallSource::googleMeet));
    firefox.isRunningInput = false;
    EXPECT_TRUE(CallResolution::resolve({firefox}, [](CallSource) { return true; }, browsers).running.isEmpty());
}

// What is not a session store reads as none, never as tabs: another magic, a size past the bound or beyond what
// the block holds, a damaged block, JSON that is not an object.
TEST(FirefoxSessionTabs, DamagedStoresReadAsNone)
{
    const QByteArray good = mozLz4(R"({"windows":[{"tabs":[{"entries":[{"url":"https://zoom.us/wc/1/join"}],"index":1}]}]})");
    ASSERT_TRUE(FirefoxSessionTabs::decompress(good));
    const auto read = FirefoxSessionTabs::tabsFromJson(*FirefoxSessionTabs::decompress(good));
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(read->front().url, u"https://zoom.us/wc/1/join"_qs);

    QByteArray otherMagic = good;
    otherMagic[3] = 'X';
    QByteArray tooBig = good;
    tooBig[11] = char(0x7f);
    QByteArray longer = good;
    longer[8] = char(quint8(longer[8]) + 1);
    const QByteArray cut = good.left(good.size() - 5);
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, QByteArray>> {{"another magic", otherMagic},
             {"past the bound", tooBig}, {"longer than the block", longer}, {"a cut block", cut},
             {"header only", good.left(12)}, {"empty", QByteArray()}})
        EXPECT_FALSE(FirefoxSessionTabs::decompress(bytes)) << name;
    EXPECT_FALSE(FirefoxSessionTabs::tabsFromJson("[1,2]"));
    EXPECT_FALSE(FirefoxSessionTabs::tabsFromJson("{not json"));
    EXPECT_EQ(FirefoxSessionTabs::tabsFromJson(R"({"windows":[{"tabs":[{"entries":[]}]}]})")->size(), 0);
    EXPECT_FALSE(FirefoxSessionTabs::isFirefox(u"google-chrome"_qs));
    QTemporaryDir empty;
    EXPECT_TRUE(FirefoxSessionTabs::openTabs(empty.path()).isEmpty());
}
