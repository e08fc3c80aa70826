// The polish a meeting's save runs: bound to the meeting's provider, and for the cloud service window by window
// through its own request to a loopback server.
#include "meetings/finalize/MeetingCaptureNote.h"
#include "meetings/finalize/MeetingNotesEnhancement.h"
#include "meetings/finalize/tests/FinalizeFixture.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/FakeHttpServer.h"
#include "testing/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <future>
#include <gtest/gtest.h>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

struct PolishPrefs {
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    PolishPrefs() { UserDefaults::setStandard(defaults); }
    ~PolishPrefs() { UserDefaults::setStandard(nullptr); }
};

const QString kHeard = QStringLiteral("Me: lets move the launch to friday\nThem: fine ill tell the team\n");
const QString kPolishedWords
    = QStringLiteral("Me: Let's move the launch to Friday.\nThem: Fine, I'll tell the team.\n");

QByteArray polishOutput(const QString& text, bool fallback = false)
{
    QJsonObject object {{"output", text}};
    if (fallback)
        object.insert("polish_fallback", true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The cloud service on loopback behind a provider of its own; the polish blocks a worker thread while this
// thread runs the HTTP client's event loop.
class CloudPolishRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.setAccessTokenHook([](auto done) { done(QStringLiteral("tok")); });
    }

    MeetingStructuringRoute::Completions completions()
    {
        MeetingStructuringRoute::Completions c;
        c.cloudPolish = [this](const QByteArray& body) {
            auto promise = std::make_shared<std::promise<TollvaneCloudPolish::Reply>>();
            std::future<TollvaneCloudPolish::Reply> future = promise->get_future();
            TollvaneCloudPolish::send(provider, body, QStringLiteral("tok"), session.refresher(),
                provider.resolveBaseURL(), TollvaneCloudPolish::timeoutSeconds, provider.transport(),
                [promise](TollvaneCloudPolish::Reply reply) { promise->set_value(std::move(reply)); });
            return future.get();
        };
        return c;
    }
    template<typename T> T offThisThread(std::function<T()> work)
    {
        std::future<T> result = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(test::waitFor(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
        return result.get();
    }
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const auto& request : server.requests())
            texts << QJsonDocument::fromJson(request.body).object().value("text").toString();
        return texts;
    }

    PolishPrefs prefs;
    FakeHttpServer server;
    QtHttpClient http;
    apiclient::TollvaneAPISession session;
    TollvaneAPIProvider provider {
        {&http, &session, [this] { return std::optional(server.baseUrl()); }, [](const QString&) {}, "1.2.3", true}};
    QStringList log;
    MeetingTranscriptPolish::LogSink sink = [this](const QString& line) { log << line; };
};

} // namespace

TEST(MeetingCaptureNote, TheSavedNoteCarriesTheTranscriptPolishedByTheMeetingsProviderAndKeepsTheRawOne)
{
    PolishPrefs prefs;
    const QString vault = test::makeTempDir(QStringLiteral("polish-vault"));
    prefs.defaults->set("vaultFolderPath", vault);
    int polishRequests = 0;
    QList<bool> polishing; // what the writer told while it ran
    MeetingStructuringRoute::Completions completions;
    completions.ollama = [&](const QString& system, const QString& user, int) {
        if (system == MeetingTranscriptPolish::systemPrompt) {
            ++polishRequests;
            EXPECT_EQ(polishing, QList<bool> {true}) << "the request went out before the flag was up";
            EXPECT_TRUE(user.contains(kHeard.trimmed())) << user.toStdString();
            return MeetingStructuring::Completion {kPolishedWords, 200, std::nullopt};
        }
        return MeetingStructuring::Completion {
            QString(R"({"title": "Launch date", "summary": "The launch moves to Friday."})"), 200, std::nullopt};
    };
    MeetingNoteRequest request;
    request.transcript = kHeard;
    request.sessionID = "160509-abcd1234";
    request.polishing = [&](bool on) { polishing << on; };
    const FinalizeResult result
        = MeetingCaptureNote::finalizer(request, "ollama", completions).finalize(MeetingCaptureNote::input(request));
    ASSERT_TRUE(result.url);
    EXPECT_EQ(polishRequests, 1);
    EXPECT_EQ(polishing, (QList<bool> {true, false}));
    const QString note = test::readText(*result.url);
    EXPECT_TRUE(note.contains("\n## Transcript\n\n" + kPolishedWords)) << note.toStdString();
    // The words as they were heard stay in the note beside the polished ones.
    EXPECT_TRUE(note.contains(kHeard.trimmed())) << note.toStdString();
}

// A polish whose provider fails still lowers the flag, and the note keeps the words as heard.
TEST(MeetingCaptureNote, APolishThatFailsStillSaysItEnded)
{
    PolishPrefs prefs;
    const QString vault = test::makeTempDir(QStringLiteral("polish-fail-vault"));
    prefs.defaults->set("vaultFolderPath", vault);
    QList<bool> polishing;
    MeetingStructuringRoute::Completions completions;
    completions.ollama = [&](const QString& system, const QString&, int) {
        if (system == MeetingTranscriptPolish::systemPrompt)
            return MeetingStructuring::Completion {std::nullopt, std::nullopt, QStringLiteral("connection refused")};
        return MeetingStructuring::Completion {
            QString(R"({"title": "Launch date", "summary": "The launch moves to Friday."})"), 200, std::nullopt};
    };
    MeetingNoteRequest request;
    request.transcript = kHeard;
    request.sessionID = "160510-abcd1234";
    request.polishing = [&](bool on) { polishing << on; };
    const FinalizeResult result
        = MeetingCaptureNote::finalizer(request, "ollama", completions).finalize(MeetingCaptureNote::input(request));
    ASSERT_TRUE(result.url);
    EXPECT_EQ(polishing, (QList<bool> {true, false}));
    EXPECT_TRUE(test::readText(*result.url).contains(kHeard.trimmed()));
}

TEST_F(CloudPolishRoute, EachWindowGoesToTheCloudServiceAndItsAnswerDecidesWhatTheTranscriptShows)
{
    // Two windows of the cloud's 1,500-character target: the first comes back polished, the second kept raw.
    const QString first = "Me: " + QString(900, u'a') + "\n\n";
    const QString second = "Them: " + QString(900, u'b') + "\n";
    server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, polishOutput("Me: " + QString(899, u'a') + ".")));
    server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, polishOutput(second, true)));
    const MeetingTranscriptPolish::Result result = offThisThread<MeetingTranscriptPolish::Result>(
        [&] { return MeetingNotesEnhancement::polishTranscript(first + second, "tollvane", completions(), sink); });
    EXPECT_EQ(sentTexts(), (QStringList {first, second}));
    EXPECT_EQ(result.windowCount, 2);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.polishedTranscript, "Me: " + QString(899, u'a') + ".\n\n" + second);
    EXPECT_EQ(result.rawTranscript, first + second);
    EXPECT_TRUE(log.contains("meeting: polish window kept raw by the server (polish_fallback): in=907 chars"))
        << log.join('\n').toStdString();
}

TEST_F(CloudPolishRoute, WindowsThatMayNotGoUpStayRawWithTheirLine)
{
    // 8,000 two-byte characters are 16,000 bytes: the largest window sent.
    const QString atLimit = QString(8000, QChar(0x00E9));
    const struct {
        const char* name;
        QString window;
        bool localOnly;
        bool sent;
        QString line; // "" for none
    } cases[] = {
        {"blank", " \n\t\n", false, false, "[tollvane.not_sent kind=polish reason=empty_input]"},
        {"one byte over", atLimit + u'a', false, false, "[tollvane.not_sent kind=polish reason=input_too_large]"},
        {"at the limit", atLimit, false, true, ""},
        {"AI stays on this computer", "Me: hi", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.defaults->set("localOnlyAI", c.localOnly);
        log.clear();
        const int before = server.requestCount();
        if (c.sent)
            server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, polishOutput("polished")));
        const auto window = MeetingNotesEnhancement::cloudPolishWindow("tollvane", completions(), sink);
        const MeetingTranscriptPolish::CloudWindowReply reply
            = offThisThread<MeetingTranscriptPolish::CloudWindowReply>([&] { return window(c.window); });
        EXPECT_EQ(server.requestCount() - before, c.sent ? 1 : 0);
        EXPECT_EQ(reply.kind,
            c.sent ? MeetingTranscriptPolish::CloudWindowReply::Case::polished
                   : MeetingTranscriptPolish::CloudWindowReply::Case::unreachable);
        EXPECT_EQ(log, c.line.isEmpty() ? QStringList() : QStringList {c.line});
    }
}

TEST_F(CloudPolishRoute, AnUnreachableServiceLeavesTheWindowRaw)
{
    server.close();
    const QString transcript = QStringLiteral("Me: hello there\n");
    const MeetingTranscriptPolish::Result result = offThisThread<MeetingTranscriptPolish::Result>(
        [&] { return MeetingNotesEnhancement::polishTranscript(transcript, "tollvane", completions(), sink); });
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(result.polishedTranscript, transcript);
    EXPECT_TRUE(log.contains("meeting: polish window unreachable — keeping raw: in=16 chars"))
        << log.join('\n').toStdString();
}
