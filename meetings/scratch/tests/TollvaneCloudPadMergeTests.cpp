// The cloud's answer merged into the meeting pad (nothing typed changes, line breaks kept) and the pad's cloud
// Enhance from gate to outcome, its send a loopback service.
#include "cleanup/CleanupOutputSanitizer.h"
#include "meetings/scratch/TollvaneCloudPadMerge.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/http/QtHttpClient.h"
#include "testing/FakeHttpServer.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;
using NotesV3 = apiclient::TollvaneMeeting::NotesV3;
using test::FakeHttpResponse;
using Failure = TollvaneCloudPad::Failure;

namespace {

NotesV3::Topic topic(const QString& heading, QList<NotesV3::Bullet> bullets)
{
    return {heading, NotesV3::Source::user, std::move(bullets)};
}
NotesV3::Bullet call(const QString& text)
{
    return {text, NotesV3::Source::call, {"t1"}, {}};
}
NotesV3::Bullet user(const QString& text, const QStringList& callChildren)
{
    NotesV3::Bullet bullet {text, NotesV3::Source::user, {}, {}};
    for (const QString& child : callChildren)
        bullet.children.append({child, NotesV3::Source::call, {"t1"}});
    bullet.children.append({"typed by the user", NotesV3::Source::user, {}});
    return bullet;
}

} // namespace

TEST(TollvaneCloudPadMerge, RenderTable)
{
    struct Case {
        const char* name;
        QString pad;
        NotesV3::Note note;
        QString merged;
    };
    const QList<Case> cases {
        {"a sub-point under the matched bullet", "## Budget\n- Forty K\n",
            {{topic("budget", {user("forty k", {"approved by Ana"})})}, {}},
            "## Budget\n- Forty K\n  - approved by Ana\n"},
        {"indented match keeps its indent", "## Budget\n    - forty k\n",
            {{topic("Budget", {user("Forty K", {"approved"})})}, {}}, "## Budget\n    - forty k\n      - approved\n"},
        {"numbered, checked and bold lines match their words",
            "## Plan\n1) Hire two\n- [x] Ship beta\n- **Call Bo**\n",
            {{topic("Plan", {user("hire two", {"a"}), user("SHIP BETA", {"b"}), user("call bo", {"c"})})}, {}},
            "## Plan\n1) Hire two\n  - a\n- [x] Ship beta\n  - b\n- **Call Bo**\n  - c\n"},
        {"a call point goes after the block's last typed line", "## Budget\n- 40k\n\n## Risks\n- churn\n",
            {{topic("Budget", {call("approved Friday")})}, {}}, "## Budget\n- 40k\n- approved Friday\n\n## Risks\n- churn\n"},
        {"an unmatched bullet's sub-points end the block", "## Budget\n- 40k\n",
            {{topic("Budget", {user("hiring", {"two engineers"})})}, {}}, "## Budget\n- 40k\n- two engineers\n"},
        {"a topic the pad lacks becomes a section", "## Budget\n- 40k\n",
            {{topic("Hiring", {call("two engineers"), user("ignored", {})})}, {}},
            "## Budget\n- 40k\n\n### Hiring\n- two engineers\n"},
        {"plain headings give a plain heading, periods gone", "Budget\n- 40k\n",
            {{topic("Hiring...", {call("two")})}, {}}, "Budget\n- 40k\n\nHiring\n- two\n"},
        {"two topics of one name fill two blocks, a third is new",
            "## Notes\n- a\n## Notes\n- b\n",
            {{topic("Notes", {call("x")}), topic("Notes", {call("y")}), topic("notes", {call("z")})}, {}},
            "## Notes\n- a\n- x\n## Notes\n- b\n- y\n\n### notes\n- z\n"},
        {"a headless topic goes before a pad that starts with a heading", "## Budget\n- 40k\n",
            {{topic("", {call("hello all")})}, {}}, "- hello all\n## Budget\n- 40k\n"},
        {"carriage returns and line feeds on added lines", "## Budget\r\n- 40k\r\n",
            {{topic("Budget", {call("ok")}), topic("New", {call("n")})}, {}},
            "## Budget\r\n- 40k\r\n- ok\r\n\r\n### New\r\n- n\r\n"},
        {"no final break stays without one", "## Budget\n- 40k", {{topic("Budget", {call("ok")})}, {}},
            "## Budget\n- 40k\n- ok"},
        {"a call dash is cleaned", "## Budget\n- 40k\n", {{topic("Budget", {call("yes — signed")})}, {}},
            "## Budget\n- 40k\n- " + CleanupOutputSanitizer::enforceEmDashBan("yes — signed") + "\n"},
    };
    for (const Case& c : cases) {
        const QString merged = TollvaneCloudPadMerge::render(c.note, c.pad);
        EXPECT_EQ(merged, c.merged) << c.name << "\n" << merged.toStdString();
        // Every line typed is still there, in order, with its own break.
        qsizetype at = 0;
        for (const TollvaneCloudPadMerge::Line& line : TollvaneCloudPadMerge::split(c.pad)) {
            at = merged.indexOf(line.content + line.end, at);
            EXPECT_GE(at, 0) << c.name << ": lost " << line.content.toStdString();
        }
    }
}

TEST(TollvaneCloudPadMerge, SplitKeepsEachTerminator)
{
    using L = TollvaneCloudPadMerge::Line;
    EXPECT_EQ(TollvaneCloudPadMerge::split("a\r\nb\rc\nd"), (QList<L> {{"a", "\r\n"}, {"b", "\r"}, {"c", "\n"}, {"d", ""}}));
    EXPECT_EQ(TollvaneCloudPadMerge::split("a\n"), (QList<L> {{"a", "\n"}}));
    EXPECT_TRUE(TollvaneCloudPadMerge::split("").isEmpty());
}

TEST(TollvaneCloudPadMerge, TheGateAndTheStatusOfEachOutcome)
{
    const TollvaneCloudNotes::Gate open {true, "tollvane", false, QString("tollvane")};
    EXPECT_TRUE(TollvaneCloudPadMerge::isOpen(open, "x"));
    EXPECT_FALSE(TollvaneCloudPadMerge::isOpen({true, "tollvane", true, QString("tollvane")}, "x"));
    EXPECT_FALSE(TollvaneCloudPadMerge::isOpen({true, "tollvane", false, QString("claude")}, "x"));
    EXPECT_FALSE(TollvaneCloudPadMerge::isOpen({false, "tollvane", false, QString("tollvane")}, "x"));
    EXPECT_FALSE(TollvaneCloudPadMerge::isOpen(open, "   "));
    EXPECT_EQ(TollvaneCloudPad::status(Failure::unreachable), ScratchEnhance::Status::failed);
    EXPECT_FALSE(TollvaneCloudPad::status(TollvaneCloudPad::Enhanced {"x"}));
}

namespace {

QByteArray v3Output(const QJsonArray& topics)
{
    const QJsonObject answer {{"summary", QJsonArray {}}, {"topics", topics}, {"decisions", QJsonArray {}},
        {"action_items", QJsonArray {}}, {"open_questions", QJsonArray {}}, {"sections", QJsonArray {}}};
    return QJsonDocument(QJsonObject {{"output", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}})
        .toJson(QJsonDocument::Compact);
}

// The enhance against a loopback service, sent through a provider of the test's own.
struct PadCloud {
    test::FakeHttpServer server;
    QtHttpClient http;
    apiclient::TollvaneAPISession session;
    TollvaneAPIProvider provider {
        {&http, &session, [this] { return std::optional(server.baseUrl()); }, [](const QString&) {}, "1.2.3", true}};
    const TollvaneCloudNotes::Gate gate {true, "tollvane", false, QString("tollvane")};

    PadCloud() { session.setAccessTokenHook([](auto done) { done(QStringLiteral("tok")); }); }
    std::optional<TollvaneCloudPad::Outcome> enhance(const QString& pad, const QString& transcript)
    {
        std::optional<TollvaneCloudPad::Outcome> outcome;
        TollvaneCloudPadEnhance::enhance(pad, transcript, gate, "2025-03-04",
            [this](const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done) {
                provider.send(body, QStringLiteral("tok"), session.refresher(), provider.resolveBaseURL(), timeout,
                    provider.transport(), std::move(done));
            },
            [&](const TollvaneCloudPad::Outcome& o) { outcome = o; });
        test::waitFor([&] { return outcome.has_value(); }, 10000);
        return outcome;
    }
};

} // namespace

TEST(TollvaneCloudPadEnhance, OutcomesFromGateToAnswer)
{
    const QString transcript = "Me: the budget is forty thousand\n";
    struct Case {
        const char* name;
        QString pad;
        QString transcript;
        std::optional<FakeHttpResponse> answer; // none: nothing may be sent
        TollvaneCloudPad::Outcome outcome;
    };
    const QJsonArray budget {QJsonObject {{"heading", "Budget"}, {"source", "user"},
        {"bullets", QJsonArray {QJsonObject {{"text", "approved"}, {"source", "call"}, {"evidence", QJsonArray {"t1"}}}}}}};
    const QList<Case> cases {
        {"enhanced", "## Budget\n- 40k\n", transcript, FakeHttpResponse::json(200, v3Output(budget)),
            TollvaneCloudPad::Enhanced {"## Budget\n- 40k\n- approved\n"}},
        {"declined for a blank pad", "  ", transcript, std::nullopt, Failure::declined},
        {"20,000 bytes are sent", QString(19991, u'x') + "\n## A\n- b", transcript,
            FakeHttpResponse::json(200, v3Output({})), TollvaneCloudPad::Enhanced {QString(19991, u'x') + "\n## A\n- b"}},
        {"20,001 bytes are too many", QString(19992, u'x') + "\n## A\n- b", transcript, std::nullopt,
            Failure::padTooLarge},
        {"no transcript", "## A\n- b", " ", std::nullopt, Failure::noTranscript},
        {"an unreadable answer", "## A\n- b", transcript, FakeHttpResponse::json(200, R"({"output":"not json"})"),
            Failure::serverError},
        {"a failed call", "## A\n- b", transcript, FakeHttpResponse::json(503, "{}"), Failure::serverError},
    };
    for (const Case& c : cases) {
        PadCloud cloud;
        if (c.answer)
            cloud.server.enqueue("POST", "/v1/process", *c.answer);
        const auto outcome = cloud.enhance(c.pad, c.transcript);
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(*outcome, c.outcome) << c.name << " " << TollvaneCloudPad::caseName(*outcome).toStdString();
        EXPECT_EQ(cloud.server.requestCount(), c.answer ? 1 : 0) << c.name;
        if (c.answer) {
            const QJsonObject sent = QJsonDocument::fromJson(cloud.server.requests().first().body).object();
            EXPECT_EQ(sent.value("user_notes").toString(), c.pad) << c.name;
            EXPECT_FALSE(sent.contains("title")) << c.name;
        }
    }
    PadCloud gone;
    gone.server.close();
    EXPECT_EQ(gone.enhance("## A\n- b", transcript), std::optional<TollvaneCloudPad::Outcome>(Failure::unreachable));
}
