// The cloud service's meeting paths at a meeting's end: the wire turns and the note built from the meeting task's
// answer, the fill of the user's headed notes (plan, render, the attempts against a loopback service) and the
// finalizer's use of its outcome.
#include "cleanup/CleanupOutputSanitizer.h"
#include "meetings/finalize/MeetingCaptureNote.h"
#include "meetings/finalize/MeetingNotesEnhance.h"
#include "meetings/finalize/TollvaneCloudNotes.h"
#include "meetings/finalize/TollvaneMeetingNotes.h"
#include "meetings/finalize/tests/FinalizeFixture.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/FakeHttpServer.h"
#include "testing/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <future>
#include <gtest/gtest.h>

using namespace tollvane;
using apiclient::TollvaneMeeting;
using NotesV3 = TollvaneMeeting::NotesV3;
using test::FakeHttpResponse;
using test::FakeHttpServer;

namespace {

struct CloudPrefs {
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    CloudPrefs() { UserDefaults::setStandard(defaults); }
    ~CloudPrefs() { UserDefaults::setStandard(nullptr); }
};

QByteArray output(const QJsonObject& answer)
{
    const QString text = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return QJsonDocument(QJsonObject {{"output", text}}).toJson(QJsonDocument::Compact);
}

QJsonObject v3Answer(const QJsonArray& topics)
{
    return {{"summary", QJsonArray {}}, {"topics", topics}, {"decisions", QJsonArray {}},
        {"action_items", QJsonArray {}}, {"open_questions", QJsonArray {}}, {"sections", QJsonArray {}}};
}

NotesV3::Bullet callBullet(const QString& text, const QStringList& evidence = {})
{
    return {text, NotesV3::Source::call, evidence, {}};
}

} // namespace

TEST(TollvaneMeetingNotes, TranscriptsBecomeWireTurnsWithTheirLabels)
{
    struct Case {
        const char* name;
        QString transcript;
        QList<TollvaneMeeting::Turn> turns;
        TollvaneMeeting::KnownTurns known;
    };
    const QList<Case> cases {
        {"no speaker turns", "  just words  \n", {{"t1", std::nullopt, "just words"}}, {}},
        {"blank", " \n ", {}, {}},
        {"me and a numbered speaker", "Me: hello\nSpeaker 0: hi there\n",
            {{"t1", QString("Me"), "hello"}, {"t2", QString("Speaker 0"), "hi there"}}, {{"t1", 0}, {"t2", 1}}},
    };
    for (const Case& c : cases) {
        const TollvaneMeeting::WireTurns wire = TollvaneMeetingNotes::turns(c.transcript);
        EXPECT_EQ(wire.turns, c.turns) << c.name;
        EXPECT_EQ(wire.known, c.known) << c.name;
    }
    TranscriptTurn named {TranscriptSpeaker::them, {"a", "b"}, 2, QString("  Ana  "), 5};
    EXPECT_EQ(TollvaneMeetingNotes::spokenTurn(named).speaker, QString("Ana"));
    EXPECT_EQ(TollvaneMeetingNotes::spokenTurn(named).text, "a b");
    named.speakerName = QString(150, u'x');
    EXPECT_EQ(TollvaneMeetingNotes::spokenTurn(named).speaker, QString(100, u'x'));
    named.speakerName = QString(60, QChar(0x00E9)); // two bytes each: cut before the 51st
    EXPECT_EQ(TollvaneMeetingNotes::spokenTurn(named).speaker, QString(50, QChar(0x00E9)));
    named.speakerName = QString("   ");
    EXPECT_EQ(TollvaneMeetingNotes::spokenTurn(named).speaker, QString("Speaker 2"));
    EXPECT_EQ(TollvaneMeetingNotes::spokenTurn({TranscriptSpeaker::me, {"x"}, 3, {}, 1}).speaker, QString("Me"));

    EXPECT_FALSE(TollvaneMeetingNotes::prompts(std::nullopt));
    EXPECT_EQ(TollvaneMeetingNotes::prompts(MeetingTemplate {"e", "Empty", {}}), QList<TollvaneMeeting::TemplatePrompt> {});
    EXPECT_EQ(MeetingNotesGate::resolution("tollvane", true), "builtin");
    EXPECT_EQ(MeetingNotesGate::resolution("tollvane", false), "tollvane");
}

TEST(TollvaneMeetingNotes, TheAnswerBecomesANoteWithProvenanceOverKnownTurns)
{
    TollvaneMeeting::Request request;
    request.knownTurns = {{"t4", 4}, {"t7", 7}};
    request.templated = true;
    request.sections = TollvaneMeeting::Sections::plain({"Budget", "Risks"});
    TollvaneMeeting::Answer answer;
    answer.summary = {{"Budget set.", {"t7"}}, {"Launch moves.", {"t4"}}};
    answer.decisions = {{"Ship Friday", {"t9"}}};
    answer.actionItems = {{"Send the deck", {"t7", "t4"}, QString("Ana  Maria Lopez"), QString("2025-13-40")},
        {"Book room", {}, QString("   "), QString("next week")}};
    answer.openQuestions = {{"Who pays?", {"t4"}}};
    answer.sections = {{"budget", {{"40k", {"t7"}}, {"   ", {}}}}};
    const MeetingNote note = TollvaneMeetingNotes::note(answer, request, "Me: hi");

    EXPECT_EQ(note.title, "Meeting");
    EXPECT_EQ(note.summary, "Budget set. Launch moves.");
    EXPECT_EQ(note.decisions, QStringList {"Ship Friday"});
    ASSERT_EQ(note.actionItems.size(), 2u);
    EXPECT_EQ(note.actionItems[0].owner, QString("Ana-Maria-Lopez"));
    EXPECT_EQ(note.actionItems[0].due, QString("2025-13-40")); // the form is checked, not the calendar
    EXPECT_EQ(note.actionItems[1].owner, QString(""));
    EXPECT_FALSE(note.actionItems[1].due);
    EXPECT_EQ(note.filledTemplateSection, "### Budget\n\n- 40k\n\n### Risks\n\nNot discussed");
    // Summary 4...7, the decision's unknown turn gives none, the first task 4...7, the question 4...4, "40k" 7...7.
    QList<std::pair<int, int>> spans;
    for (const auto& line : note.provenanceSpans)
        spans.append({line.spanLower, line.spanUpper});
    EXPECT_EQ(spans, (QList<std::pair<int, int>> {{4, 7}, {4, 7}, {4, 4}, {7, 7}}));
    EXPECT_EQ(note.provenanceSpans.first().text, "Budget set. Launch moves.");
    EXPECT_EQ(note.provenanceSpans.last().text, "40k");
}

TEST(TollvaneMeetingNotes, APhoneAnswerKeepsProvenanceOnlyForItsOwnTurns)
{
    const QString transcript = "Me: the budget is forty\n";
    const TollvaneMeeting::WireTurns wire
        = TollvaneMeeting::turns(apiclient::TollvaneMeetingBlock::spokenTurns(transcript));
    ASSERT_FALSE(wire.turns.isEmpty());
    TollvaneMeeting::Answer answer;
    answer.summary = {{"Budget set.", {wire.turns.first().id}}};
    const MeetingNote same
        = TollvaneMeetingNotes::note({answer, apiclient::TollvaneMeetingBlock::digest(wire.turns)}, transcript);
    EXPECT_EQ(same.summary, "Budget set.");
    EXPECT_EQ(same.provenanceSpans.size(), 1);
    const MeetingNote other = TollvaneMeetingNotes::note({answer, QString(64, u'0')}, transcript);
    EXPECT_EQ(other.summary, "Budget set.");
    EXPECT_TRUE(other.provenanceSpans.isEmpty());
}

TEST(TollvaneCloudNotes, PlanTable)
{
    struct Case {
        const char* name;
        QString notes;
        QStringList headers;
        TollvaneCloudNotes::Plan plan;
    };
    using P = TollvaneCloudNotes::Plan;
    const QList<Case> cases {
        {"white space", " \n\t ", {}, P::empty},
        {"no heading", "- a point\n- another", {}, P::unsuitable},
        {"only the template's, spaced and in capitals", "  ## BUDGET  \n- 10k", {"budget"}, P::unsuitable},
        {"one of the user's own", "## Budget\n- 10k\n## Hiring\n- two", {"Budget"}, P::fill},
        {"too large", "## Hiring\n" + QString(20000, u'x'), {}, P::unsuitable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TollvaneCloudNotes::plan(c.notes, c.headers), c.plan) << c.name;
}

TEST(TollvaneCloudNotes, RenderTable)
{
    const TollvaneMeeting::KnownTurns known {{"t3", 3}, {"t9", 9}};
    struct Case {
        const char* name;
        NotesV3::Note note;
        QStringList dropped;
        std::optional<QString> text;
        QList<std::pair<int, int>> spans;
    };
    NotesV3::Bullet withChild {"Hiring", NotesV3::Source::user, {}, {{"two engineers", NotesV3::Source::call, {"t3"}}}};
    const QList<Case> cases {
        {"two topics",
            {{{"Budget", NotesV3::Source::user, {callBullet("40k", {"t3", "t9"})}},
                 {"Risks", NotesV3::Source::call, {callBullet("churn", {"t42"})}}},
                {}},
            {}, QString("### Budget\n- 40k\n\n### Risks\n- churn"), {{3, 9}}},
        {"a call dash is cleaned, the user's is kept",
            {{{"", NotesV3::Source::user,
                {callBullet("we agreed — ship it", {"t3"}), {"mine — as typed", NotesV3::Source::user, {}, {}}}}},
                {}},
            {}, "- " + CleanupOutputSanitizer::enforceEmDashBan("we agreed — ship it") + "\n- mine — as typed",
            {{3, 3}}},
        {"a child line", {{{"Team", NotesV3::Source::user, {withChild}}}, {}}, {},
            QString("### Team\n- Hiring\n  - two engineers"), {{3, 3}}},
        {"the template's heading drops the topic", {{{" budget ", NotesV3::Source::user, {callBullet("x", {"t3"})}}}, {}},
            {"Budget"}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto rendered = TollvaneCloudNotes::render(c.note, known, c.dropped);
        ASSERT_EQ(rendered.has_value(), c.text.has_value()) << c.name;
        if (!rendered)
            continue;
        EXPECT_EQ(rendered->text, *c.text) << c.name;
        QList<std::pair<int, int>> spans;
        for (const auto& line : rendered->derived)
            spans.append({line.spanLower, line.spanUpper});
        EXPECT_EQ(spans, c.spans) << c.name;
    }
}

namespace {

// The cloud service on loopback behind a provider of its own; the request blocks a worker thread while this
// thread turns the HTTP client's event loop. Waits between attempts are recorded, not slept.
class CloudNotesRoute : public ::testing::Test {
protected:
    void SetUp() override { session.setAccessTokenHook([](auto done) { done(QStringLiteral("tok")); }); }

    MeetingCloudNotes::Environment environment()
    {
        MeetingCloudNotes::Environment env;
        env.send = [this](const QByteArray& body, double timeout) {
            auto promise = std::make_shared<std::promise<TollvaneAPIProvider::Result>>();
            auto future = promise->get_future();
            provider.send(body, QStringLiteral("tok"), session.refresher(), provider.resolveBaseURL(), timeout,
                provider.transport(), [promise](TollvaneAPIProvider::Result r) { promise->set_value(r); });
            return future.get();
        };
        env.wait = [this](double seconds) {
            waits.append(seconds);
            return !cancelAfterWait;
        };
        env.today = [] { return QStringLiteral("2025-03-04"); };
        return env;
    }
    std::optional<TollvaneCloudNotes::Outcome> run(const TollvaneCloudNotes::Input& input, const QString& pinned)
    {
        auto result = std::async(std::launch::async,
            [&] { return MeetingCloudNotes::enhanceNotes(input, MeetingCloudNotes::gate(pinned), environment()); });
        EXPECT_TRUE(test::waitFor(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
        return result.get();
    }

    CloudPrefs prefs;
    FakeHttpServer server;
    QtHttpClient http;
    apiclient::TollvaneAPISession session;
    TollvaneAPIProvider provider {
        {&http, &session, [this] { return std::optional(server.baseUrl()); }, [](const QString&) {}, "1.2.3", true}};
    QList<double> waits;
    bool cancelAfterWait = false;
    const TollvaneCloudNotes::Input input {"## Budget\n- 40k\n", "Me: the budget is forty thousand\n", QString("Sync"),
        {"Ana"}, {}};
    const QByteArray answer = output(v3Answer({QJsonObject {{"heading", "Budget"}, {"source", "user"},
        {"bullets", QJsonArray {QJsonObject {{"text", "agreed on 40k"}, {"source", "call"},
                        {"evidence", QJsonArray {"t1"}}}}}}}));
};

} // namespace

TEST_F(CloudNotesRoute, AttemptsFollowTheStatusOfEachAnswer)
{
    struct Case {
        const char* name;
        QList<FakeHttpResponse> answers;
        TollvaneCloudNotes::Outcome::Kind kind;
        int requests;
        QList<double> waits;
    };
    using K = TollvaneCloudNotes::Outcome::Kind;
    const QByteArray none = "{}";
    const QList<Case> cases {
        {"503 three times", {FakeHttpResponse::json(503, none), FakeHttpResponse::json(503, none),
            FakeHttpResponse::json(503, none)}, K::failed, 3, {2.0, 5.0}},
        {"429 then an answer", {FakeHttpResponse::json(429, none), FakeHttpResponse::json(200, answer)}, K::filled, 2,
            {2.0}},
        {"400 at once", {FakeHttpResponse::json(400, none)}, K::unavailable, 1, {}},
        {"route_unqualified at once", {FakeHttpResponse::json(503, R"({"error":"route_unqualified"})")},
            K::unavailable, 1, {}},
        {"signed out at once", {FakeHttpResponse::json(401, none)}, K::failed, 1, {}},
    };
    for (const Case& c : cases) {
        waits.clear();
        const int before = server.requestCount();
        for (const FakeHttpResponse& response : c.answers)
            server.enqueue("POST", "/v1/process", response);
        const auto outcome = run(input, "tollvane");
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->kind, c.kind) << c.name;
        EXPECT_EQ(server.requestCount() - before, c.requests) << c.name;
        EXPECT_EQ(waits, c.waits) << c.name;
    }
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(sent.value("format").toString(), "notes-v3");
    EXPECT_EQ(sent.value("user_notes").toString(), input.rawNotes);
    EXPECT_EQ(sent.value("meeting_date").toString(), "2025-03-04");
}

TEST_F(CloudNotesRoute, AFilledAnswerIsRenderedWithItsTurns)
{
    server.enqueue("POST", "/v1/process", FakeHttpResponse::json(200, answer));
    const auto outcome = run(input, "tollvane");
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->kind, TollvaneCloudNotes::Outcome::Kind::filled);
    EXPECT_EQ(outcome->filled.text, "### Budget\n- agreed on 40k");
    ASSERT_EQ(outcome->filled.derived.size(), 1);
    EXPECT_EQ(outcome->filled.derived.first().spanLower, 0); // the transcript's first turn
}

TEST_F(CloudNotesRoute, NothingIsSentWhenTheGateIsClosedOrAWaitIsCancelled)
{
    // A caller bound for another provider never sends the notes and the transcript to the cloud.
    EXPECT_FALSE(run(input, "claude"));
    prefs.defaults->set("localOnlyAI", true);
    EXPECT_FALSE(run(input, "tollvane"));
    prefs.defaults->set("localOnlyAI", false);
    prefs.defaults->set("useClaude", false);
    EXPECT_FALSE(run(input, "tollvane"));
    prefs.defaults->set("useClaude", true);
    EXPECT_FALSE(run({" \n", "Me: hi", {}, {}, {}}, "tollvane"));
    const auto onlyTemplate = run({"## Budget\n- 40k", "Me: hi", {}, {}, {"budget"}}, "tollvane");
    ASSERT_TRUE(onlyTemplate);
    EXPECT_EQ(onlyTemplate->kind, TollvaneCloudNotes::Outcome::Kind::unavailable);
    EXPECT_EQ(server.requestCount(), 0);

    cancelAfterWait = true;
    server.enqueue("POST", "/v1/process", FakeHttpResponse::json(503, "{}"));
    const auto cancelled = run(input, "tollvane");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind, TollvaneCloudNotes::Outcome::Kind::failed);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(MeetingCloudNotesFill, TheOutcomeDecidesEnhancedNotesAndWhetherMyNotesStay)
{
    const QString body
        = "---\ntitle: T\n---\n\n## Summary\n\nx\n\n## My notes\n\n## Budget\n- 40k\n\n## Transcript\n\nMe: hi\n";
    struct Case {
        const char* name;
        std::optional<TollvaneCloudNotes::Outcome> outcome;
        QString section; // "" for none
        bool myNotesStay;
    };
    const QList<Case> cases {
        {"filled", TollvaneCloudNotes::Outcome::fill({"### Budget\n- agreed on 40k", {{"agreed on 40k", 1, 1}}}),
            "### Budget\n- agreed on 40k", false},
        {"unavailable", TollvaneCloudNotes::Outcome::unavailable(), MeetingNoteAssembly::unavailableNotice(), true},
        {"failed", TollvaneCloudNotes::Outcome::failed(), MeetingNoteAssembly::failedNotice(), true},
        {"not taken", std::nullopt, "", true},
    };
    for (const Case& c : cases) {
        test::FinalizeFixture f;
        MeetingFinalizer finalizer = f.finalizer();
        int enhanceCalls = 0;
        finalizer.enhanceNotes = [&](const QString&, const QString&) {
            ++enhanceCalls;
            return std::optional<QString>("from the user's provider");
        };
        std::optional<TollvaneCloudNotes::Input> asked;
        finalizer.cloudNotes = [&](const TollvaneCloudNotes::Input& in) {
            asked = in;
            return c.outcome;
        };
        MeetingNote note;
        note.title = "Sync";
        note.attendees = {"Ana"};
        const auto fill = finalizer.notesFill(note, "## Budget\n- 40k", "Me: hi");
        EXPECT_EQ(enhanceCalls, 0) << c.name;
        ASSERT_TRUE(asked) << c.name;
        EXPECT_EQ(asked->title, QString("Sync")) << c.name;
        EXPECT_EQ(asked->participants, QStringList {"Ana"}) << c.name;
        ASSERT_EQ(fill.has_value(), !c.section.isEmpty()) << c.name;
        if (!fill)
            continue;
        EXPECT_EQ(fill->text, c.section) << c.name;
        EXPECT_EQ(MeetingNoteAssembly::replacesMyNotes(fill->text), !c.myNotesStay) << c.name;
        const QString decided = MeetingNotesEnhance::decideSection(body, fill->text);
        EXPECT_TRUE(decided.contains("\n## Enhanced notes\n\n" + c.section + "\n")) << c.name;
    }
}

TEST(MeetingCloudNotesFill, TheCaptureNoteBindsTheCloudFillOnlyForTheCloudProvider)
{
    CloudPrefs prefs;
    MeetingNoteRequest request;
    EXPECT_TRUE(MeetingCaptureNote::finalizer(request, "tollvane", {}).cloudNotes);
    EXPECT_FALSE(MeetingCaptureNote::finalizer(request, "claude", {}).cloudNotes);
    EXPECT_FALSE(MeetingCaptureNote::finalizer(request, "builtin", {}).cloudNotes);
}
