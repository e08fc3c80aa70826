#include "meetings/calls/BrowserCallLiveness.h"
#include "meetings/calls/BrowserMeetTabs.h"
#include "meetings/calls/DevToolsClient.h"

#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <future>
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
