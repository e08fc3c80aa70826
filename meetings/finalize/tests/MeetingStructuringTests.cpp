#include "cleanup/MeetingPrompts.h"
#include "meetings/finalize/MeetingStructuring.h"
#include "meetings/finalize/MeetingStructuringRoute.h"
#include "meetings/finalize/tests/FinalizeFixture.h"
#include "testing/QtPrinters.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;
using Completion = MeetingStructuring::Completion;
using Stage = MeetingStructuring::Stage;

namespace {

const QString noteReply = QStringLiteral(
    "Here you go:\n```json\n{\"title\": \"Launch plan\", \"summary\": \"The launch moves to Friday.\", "
    "\"attendees\": [\"Dana\"], \"decisions\": [\"Ship Friday\"], \"action_items\": [{\"text\": \"Tell the team\", "
    "\"owner\": \"me\"}], \"tags\": [\"launch\"], \"project\": \"\"}\n```");

// A transcript of exactly `chars` characters: lines of "Me: a…" (99 characters), then one line of "b".
QString transcriptOf(qsizetype chars)
{
    QString text;
    while (chars - text.size() > 200)
        text += QStringLiteral("Me: ") + QString(95, u'a') + u'\n';
    return text + QString(chars - text.size(), u'b');
}

// Every request the structuring makes, answered from a script keyed by stage; thread-safe.
struct Script {
    std::mutex mutex;
    QList<std::pair<Stage, QString>> requests;
    std::function<Completion(Stage, const QString& user, int attempt)> answer;
    QHash<QString, int> attempts;
    QStringList log;
    std::atomic<int> running {0};
    std::atomic<int> peak {0};

    MeetingStructuring::Request request(const QString& transcript, const QString& provider = "openrouter")
    {
        MeetingStructuring::Request r;
        r.transcript = transcript;
        r.today = "2025-03-04";
        r.systemPrompt = "system";
        r.provider = provider;
        r.log = [this](const QString& line) { log << line; };
        r.stageComplete = [this](Stage stage, const QString&, const QString& user) {
            int attempt = 0;
            {
                std::lock_guard lock(mutex);
                requests << std::pair(stage, user);
                attempt = ++attempts[user];
            }
            const int now = ++running;
            for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) { }
            if (stage == Stage::map)
                QThread::msleep(20); // long enough for the others to start when they may
            Completion c = answer(stage, user, attempt);
            --running;
            return c;
        };
        return r;
    }
    QList<Stage> stages()
    {
        QList<Stage> out;
        for (const auto& [stage, user] : requests)
            out << stage;
        return out;
    }
};

} // namespace

TEST(MeetingStructuringBudget, WindowsConcurrencyAndTimeoutsByProvider)
{
    struct Case {
        qsizetype chars;
        QString provider;
        MeetingStructuringBudget budget;
    };
    const Case cases[] = {
        {0, "claude", {1, 240, 300, 240, 3}},
        {12000, "ollama", {12000, 120, 120, 120, 1}},
        {90000, "builtin", {30000, 120, 120, 120, 1}},
        {90000, "chatgpt", {30000, 120, 120, 120, 3}},
        {90000, "something-else", {30000, 120, 120, 120, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingStructuringBudget::decide(c.chars, c.provider), c.budget) << c.provider.toStdString();
    using Outcome = MeetingStructuringLadder::Outcome;
    EXPECT_EQ(MeetingStructuringLadder::classify({}), Outcome::allFailed);
    EXPECT_EQ(MeetingStructuringLadder::classify({false, false}), Outcome::allFailed);
    EXPECT_EQ(MeetingStructuringLadder::classify({true, false}), Outcome::partial);
    EXPECT_EQ(MeetingStructuringLadder::classify({true, true}), Outcome::allSucceeded);
}

TEST(MeetingStructuring, AShortTranscriptIsOneRequestWhoseReplyBecomesTheNote)
{
    Script script;
    script.answer = [](Stage, const QString&, int) { return Completion {noteReply, 200, std::nullopt}; };
    MeetingStructuring::Request request = script.request("Me: Ship Friday?\nSpeaker 2: Yes.", "claude");
    request.existingTags = {"launch", "ops"};
    request.mode = MeetingCaptureMode::inPerson;
    const auto note = MeetingStructuring::structure(request);

    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Launch plan");
    EXPECT_EQ(note->summary, "The launch moves to Friday.");
    EXPECT_EQ(note->transcript, request.transcript);
    ASSERT_EQ(note->actionItems.size(), 1u);
    EXPECT_FALSE(note->structuringDegraded);
    ASSERT_EQ(script.stages(), QList<Stage> {Stage::singleShot});
    const QString prompt = script.requests.front().second;
    EXPECT_TRUE(prompt.startsWith("Today is 2025-03-04. Resolve any relative due dates against it.\n\n"
                                  "Summarize this meeting transcript. "));
    EXPECT_TRUE(prompt.contains("only invent a new tag when none apply: launch, ops\n"));
    EXPECT_TRUE(prompt.contains(MeetingPrompts::actionItemsContractV4()));
    // The far-side rule follows the transcript, then the in-person note.
    const qsizetype transcriptAt = prompt.indexOf("\n\nTranscript:\nMe: Ship Friday?");
    const qsizetype farSideAt = prompt.indexOf(MeetingPrompts::farSideRule());
    const qsizetype inPersonAt = prompt.indexOf("This is an in-person recording from one microphone.");
    EXPECT_TRUE(transcriptAt > 0 && farSideAt > transcriptAt && inPersonAt > farSideAt);
    EXPECT_EQ(script.log.front(), "meeting: path=single-shot provider=claude chars=32 windows=1 sizes=[32]");
    EXPECT_TRUE(script.log.contains("meeting: single-shot ok status=200"));
    EXPECT_EQ(script.log.back(), "meeting: action-item dedup 1 -> 1 (merged 0)");
}

TEST(MeetingStructuring, ActionItemsTheModelListedTwiceAreMerged)
{
    Script script;
    script.answer = [](Stage, const QString&, int) {
        return Completion {QString("{\"title\": \"Launch\", \"action_items\": [\"Send the deck to Sam\", "
                                   "\"send deck to Sam.\", \"Email\", \"Email Sarah about the budget\"]}")};
    };
    const auto note = MeetingStructuring::structure(script.request("Me: hi"));
    ASSERT_TRUE(note);
    ASSERT_EQ(note->actionItems.size(), 2u);
    EXPECT_EQ(note->actionItems[1].text, "Email Sarah about the budget");
    EXPECT_EQ(script.log.back(), "meeting: action-item dedup 4 -> 2 (merged 2)");
}

TEST(MeetingStructuring, FortyThousandCharactersIsOneRequestAndOneMoreIsMapAndReduce)
{
    Script script;
    script.answer = [](Stage, const QString&, int) { return Completion {noteReply, std::nullopt, std::nullopt}; };
    ASSERT_TRUE(MeetingStructuring::structure(script.request(transcriptOf(40000))));
    EXPECT_EQ(script.stages(), QList<Stage> {Stage::singleShot});

    Script longer;
    longer.answer = script.answer;
    MeetingStructuring::Request request = longer.request(transcriptOf(40001));
    request.structureInstructionOverride = "IGNORED ON THIS PATH";
    ASSERT_TRUE(MeetingStructuring::structure(request));
    EXPECT_EQ(longer.stages().count(Stage::map), 2);
    EXPECT_EQ(longer.stages().back(), Stage::reduce);
    for (const auto& [stage, user] : longer.requests)
        EXPECT_FALSE(user.contains("IGNORED"));
    EXPECT_TRUE(longer.log.front().startsWith(
        "meeting: path=map-reduce provider=openrouter chars=40001 windows=2 sizes=[29999, "))
        << longer.log.front().toStdString();
}

TEST(MeetingStructuring, AWindowThatFailsOnceIsRetriedAndCountsAsSucceeded)
{
    Script script;
    script.answer = [](Stage stage, const QString& user, int attempt) {
        if (stage == Stage::map && user.contains("bbbb") && attempt == 1)
            return Completion {std::nullopt, 503, QString("busy")};
        return Completion {
            stage == Stage::map ? QString("{\"summary\": \"part\"}") : noteReply, std::nullopt, std::nullopt};
    };
    test::ReportLog reports;
    const auto note = MeetingStructuring::structure(script.request(transcriptOf(45000)));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->structuringDegraded);
    EXPECT_TRUE(script.log.contains("meeting: window[2/2] ok retried=true")) << script.log.join('\n').toStdString();
    EXPECT_TRUE(script.log.contains("meeting: window[1/2] ok"));
    EXPECT_FALSE(reports.codes().contains("meeting.window_retry_exhausted"));
}

TEST(MeetingStructuring, AWindowFailingTwiceIsLeftOutOfTheReduceAndTheNoteIsMarkedDegraded)
{
    Script script;
    script.answer = [](Stage stage, const QString& user, int) {
        if (stage == Stage::reduce)
            return Completion {noteReply, std::nullopt, std::nullopt};
        if (user.contains("Them: second"))
            return Completion {std::nullopt, std::nullopt, QString("timed out")};
        return Completion {
            user.contains("Them: first") ? QString("{\"s\":1}") : QString("{\"s\":3}"), std::nullopt, std::nullopt};
    };
    test::ReportLog reports;
    const QString big(29990, u'x');
    const QString transcript = "Them: first " + big + "\nThem: second " + big + "\nThem: third " + big;
    const auto note = MeetingStructuring::structure(script.request(transcript));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->structuringDegraded);
    EXPECT_EQ(script.stages().count(Stage::map), 4); // the failing window twice
    EXPECT_TRUE(script.requests.back().second.contains("\n\nSection summaries:\n{\"s\":1}\n\n{\"s\":3}"));
    EXPECT_TRUE(script.log.contains("meeting: window[2/3] error error=timed out retried=true"));
    EXPECT_TRUE(script.log.contains("meeting: partial reduce: 2/3 windows succeeded"));
    EXPECT_EQ(reports.codes().count("meeting.window_retry_exhausted"), 1);
}

TEST(MeetingStructuring, WhenEveryWindowFailsNoReduceIsSentAndThereIsNoNote)
{
    Script script;
    script.answer = [](Stage, const QString&, int) { return Completion {}; };
    test::ReportLog reports;
    EXPECT_FALSE(MeetingStructuring::structure(script.request(transcriptOf(70000))));
    EXPECT_FALSE(script.stages().contains(Stage::reduce));
    EXPECT_EQ(script.stages().size(), 6); // three windows, each sent twice
    EXPECT_TRUE(script.log.contains("meeting: all 3 windows failed — keeping raw-transcript fallback"));
    const QStringList codes = reports.codes();
    EXPECT_EQ(codes.count("meeting.window_retry_exhausted"), 3);
    EXPECT_EQ(codes.count("meeting.all_windows_failed"), 1);
}

TEST(MeetingStructuring, RepliesThatGiveNoNote)
{
    struct Case {
        std::optional<QString> reply;
        QString line;
    };
    const Case cases[] = {
        {std::nullopt, "meeting: single-shot error error=down"},
        {QString(""), "meeting: single-shot response did not parse into a note (chars=0) — note dropped"},
        {QString("} no object {"), "meeting: single-shot response did not parse into a note (chars=13) — note dropped"},
        {QString("{\"title\": \"   \"}"),
            "meeting: single-shot response did not parse into a note (chars=16) — note dropped"},
    };
    for (const Case& c : cases) {
        Script script;
        script.answer = [&](Stage, const QString&, int) {
            return Completion {c.reply, std::nullopt, c.reply ? std::nullopt : std::optional<QString>("down")};
        };
        EXPECT_FALSE(MeetingStructuring::structure(script.request("Me: hi")));
        EXPECT_EQ(script.log.back(), c.line);
    }
    Script none;
    none.answer = [](Stage, const QString&, int) { return Completion {noteReply}; };
    EXPECT_FALSE(MeetingStructuring::structure(none.request("")));
    EXPECT_TRUE(none.requests.isEmpty() && none.log.isEmpty());
}

TEST(MeetingStructuring, MapRequestsRunOneAtATimeLocallyAndThreeAtOnceElsewhere)
{
    struct Case {
        QString provider;
        std::optional<int> maxConcurrent;
        int peak;
    };
    const Case cases[] = {{"ollama", std::nullopt, 1}, {"claude", std::nullopt, 3}, {"claude", 2, 2}};
    for (const Case& c : cases) {
        Script script;
        script.answer = [](Stage stage, const QString&, int) {
            return Completion {stage == Stage::map ? QString("{}") : noteReply};
        };
        MeetingStructuring::Request request = script.request(transcriptOf(150000), c.provider);
        request.maxConcurrent = c.maxConcurrent;
        ASSERT_TRUE(MeetingStructuring::structure(request));
        EXPECT_EQ(script.peak.load(), c.peak) << c.provider.toStdString();
    }
}

TEST(MeetingStructuringRoute, EachProviderGetsItsSystemPromptLabelAndConcurrency)
{
    struct Case {
        QString provider;
        QString label;
        bool claudeRoute;
        int concurrency;
    };
    const Case cases[] = {
        {"ollama", "ollama", false, 1},
        {"builtin", "builtin", false, 1},
        {"openrouter", "openrouter", false, 3},
        {"chatgpt", "chatgpt", false, 3},
        {"claude", "claude", true, 3},
        {"mystery", "claude", true, 3},
    };
    QStringList seen;
    QList<double> timeouts;
    MeetingStructuringRoute::Completions completions;
    completions.claude = [&](const QString&, const QString&, double timeout) {
        timeouts << timeout;
        return std::optional<QString>("claude");
    };
    const auto local = [&](const char* name) {
        return [&seen, name](const QString&, const QString&, int tokens) {
            seen << QString("%1:%2").arg(name).arg(tokens);
            return Completion {QString(name), 200, std::nullopt};
        };
    };
    completions.ollama = local("ollama");
    completions.builtin = local("builtin");
    completions.openRouter = [&](const QString&, const QString&, double) { return std::optional<QString>("or"); };
    completions.chatgpt = [&](const QString&, const QString&) { return std::optional<QString>("gpt"); };
    for (const Case& c : cases) {
        const auto request = MeetingStructuringRoute::request(
            c.provider, "Me: hi", {}, {}, {}, MeetingCaptureMode::call, "2025-03-04", completions);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->provider, c.label);
        EXPECT_EQ(request->maxConcurrent, c.concurrency);
        EXPECT_EQ(request->systemPrompt,
            c.claudeRoute ? MeetingPrompts::meetingSystemPrompt() : MeetingPrompts::genericSystemPrompt);
        EXPECT_EQ(bool(request->stageComplete), c.claudeRoute);
        EXPECT_TRUE(request->complete("s", "u").text);
    }
    EXPECT_EQ(seen, (QStringList {"ollama:16384", "builtin:16384"}));
    EXPECT_FALSE(MeetingStructuringRoute::request(
        "tollvane", "Me: hi", {}, {}, {}, MeetingCaptureMode::call, "2025-03-04", completions));

    // Claude Code's time-outs: 120 s without a stage, 300 s for the reduce, 240 s for the others.
    timeouts.clear();
    const auto claude = MeetingStructuringRoute::request(
        "claude", "Me: hi", {}, {}, {}, MeetingCaptureMode::call, "2025-03-04", completions);
    claude->complete("s", "u");
    for (Stage stage : {Stage::reduce, Stage::map, Stage::singleShot})
        claude->stageComplete(stage, "s", "u");
    EXPECT_EQ(timeouts, (QList<double> {120, 300, 240, 240}));
}
