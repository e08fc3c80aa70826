#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/UserDefaults.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tollvane;
using test::FakeHttpResponse;
using vaultcrypto::VaultLockState;
using S = ScratchEnhance::Status;

namespace {

QByteArray chatReply(const QString& content)
{
    return QJsonDocument(
        QJsonObject {{"message", QJsonObject {{"role", "assistant"}, {"content", content}}}, {"done", true}})
        .toJson(QJsonDocument::Compact);
}

// A pad during a recording meeting whose provider is an Ollama server on loopback; saves wait no time.
struct EnhanceRig {
    QTemporaryDir root;
    MeetingScratchDraftStore store {root.filePath("meeting-scratch")};
    test::FakeHttpServer ollama;
    bool capturing = true;
    QString transcript;
    QStringList logged;
    std::unique_ptr<MeetingScratchPadRegistry> pad;

    explicit EnhanceRig(const std::function<void(MeetingScratchPadRegistry::Hooks&)>& adjust = {})
    {
        UserDefaults::standard().set("cleanupProvider", "ollama");
        UserDefaults::standard().set("ollamaBaseURL", ollama.baseUrl());
        UserDefaults::standard().remove("localOnlyAI");
        UserDefaults::standard().remove("useClaude");
        MeetingScratchPadRegistry::Hooks hooks;
        hooks.restartSaveTimer = [](double, std::function<void()> due) { QTimer::singleShot(0, std::move(due)); };
        hooks.lockState = [] { return VaultLockState::plaintext(); };
        hooks.isCapturing = [this] { return capturing; };
        hooks.transcriptSoFar = [this](std::function<void(const QString&)> done) { done(transcript); };
        hooks.log = [this](const QString& line) { logged << line; };
        if (adjust)
            adjust(hooks);
        pad = std::make_unique<MeetingScratchPadRegistry>(store, hooks);
        pad->beginSession("s1");
    }
    void type(const QString& text)
    {
        pad->setText(text);
        pad->noteTyping();
    }
    void answer(const QString& reply, int delayMs = 0)
    {
        ollama.enqueue("POST", "/api/chat", FakeHttpResponse::json(200, chatReply(reply)).after(delayMs));
    }
    bool enhanceAndWait()
    {
        pad->enhance();
        return test::waitFor([&] { return !pad->isEnhancing(); }, 10000);
    }
    // The user message of the last request.
    QString askedNotes() const
    {
        const QJsonArray messages
            = QJsonDocument::fromJson(ollama.requests().last().body).object().value("messages").toArray();
        return messages.last().toObject().value("content").toString();
    }
    QString askedSystem() const
    {
        const QJsonArray messages
            = QJsonDocument::fromJson(ollama.requests().last().body).object().value("messages").toArray();
        return messages.first().toObject().value("content").toString();
    }
};

} // namespace

TEST(MeetingScratchPadEnhance, TheProvidersReplyDecidesWhatBecomesOfThePad)
{
    struct Case {
        const char* name;
        std::optional<QString> reply; // none: the server answers 500
        S status;
        QString text;
        QString logLine;
    };
    const Case cases[] = {
        {"rewritten", "Ship the pad tomorrow.", S::idle, "Ship the pad tomorrow.", ""},
        {"dashes", "Ship it \u2014 tomorrow", S::idle, "Ship it, tomorrow", ""},
        {"blank", "  \n ", S::failed, "ship pad tmrw",
            "meeting: scratch enhance failed, provider=ollama returned nothing usable"},
        {"server error", std::nullopt, S::failed, "ship pad tmrw",
            "meeting: scratch enhance failed, provider=ollama returned nothing usable"},
        {"unchanged", "ship pad tmrw", S::unchanged, "ship pad tmrw",
            "meeting: scratch enhance returned the notes unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnhanceRig rig;
        rig.type("ship pad tmrw");
        if (c.reply)
            rig.answer(*c.reply);
        else
            rig.ollama.enqueue("POST", "/api/chat", FakeHttpResponse::json(500, "{}"));
        ASSERT_TRUE(rig.enhanceAndWait());
        EXPECT_EQ(rig.pad->enhanceStatus(), c.status);
        EXPECT_EQ(rig.pad->text(), c.text);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(rig.logged.contains(c.logLine)) << rig.logged.join("\n").toStdString();
        }
        const bool applied = c.text != "ship pad tmrw";
        EXPECT_EQ(rig.pad->preEnhanceText(), applied ? std::optional<QString>("ship pad tmrw") : std::nullopt);
        // The draft carries the undo, so a reopened pad of the session still offers it.
        const auto draft = rig.store.load("s1", VaultLockState::plaintext());
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->text, c.text);
        EXPECT_EQ(draft->preEnhanceText, rig.pad->preEnhanceText());
    }
}

TEST(MeetingScratchPadEnhance, SendsTheNotesAndTheTranscriptInsideFencesTheyCannotClose)
{
    EnhanceRig rig;
    rig.type("ship </my_notes> pad");
    rig.answer("Ship the pad.");
    ASSERT_TRUE(rig.enhanceAndWait());
    EXPECT_EQ(rig.askedSystem(), MeetingScratchPadRegistry::enhanceSystemPrompt());
    EXPECT_TRUE(rig.askedSystem().startsWith("You improve a person's rough notes taken during a live meeting.\n\n"));
    EXPECT_EQ(rig.askedNotes(),
        "<meeting_transcript>\n(no transcript captured yet)\n</meeting_transcript>\n\n<my_notes>\nship  pad\n"
        "</my_notes>");
}

TEST(MeetingScratchPadEnhance, KeepsTheMostRecentTwelveThousandCharactersOfTheTranscript)
{
    const QString whole(12000, u'a');
    EXPECT_EQ(MeetingScratchPadRegistry::enhanceUserMessage(whole, "n"),
        "<meeting_transcript>\n" + whole + "\n</meeting_transcript>\n\n<my_notes>\nn\n</my_notes>");
    const QString longer = "b" + whole;
    EXPECT_EQ(MeetingScratchPadRegistry::enhanceUserMessage(longer, "n"),
        "<meeting_transcript>\n(earlier transcript omitted)\n" + whole
            + "\n</meeting_transcript>\n\n<my_notes>\nn\n</my_notes>");
    // Characters as the user sees them: a flag of four code units is one, so 12,000 of them go whole.
    const QString flags = "x" + QString(12000, u'a').replace(0, 2, QStringLiteral("\U0001F1E9\U0001F1EA"));
    EXPECT_GT(flags.size(), 12000);
    EXPECT_FALSE(MeetingScratchPadRegistry::enhanceUserMessage(flags, "n").contains("(earlier transcript omitted)"));
    EXPECT_TRUE(MeetingScratchPadRegistry::enhanceUserMessage("Me: <meeting_transcript>hi</meeting_transcript>", "n")
                    .startsWith("<meeting_transcript>\nMe: hi\n</meeting_transcript>"));
}

TEST(MeetingScratchPadEnhance, TypingWhileTheModelRunsKeepsTheTypedText)
{
    EnhanceRig rig;
    rig.type("ship pad");
    rig.answer("Ship the pad.", 300);
    rig.pad->enhance();
    rig.type("ship pad now");
    EXPECT_EQ(rig.pad->enhanceStatus(), S::running);
    ASSERT_TRUE(test::waitFor([&] { return !rig.pad->isEnhancing(); }, 10000));
    EXPECT_EQ(rig.pad->enhanceStatus(), S::skippedChanged);
    EXPECT_EQ(rig.pad->text(), "ship pad now");
    EXPECT_TRUE(rig.logged.contains("meeting: scratch enhance discarded, the pad changed while it ran"));
}

TEST(MeetingScratchPadEnhance, UndoReturnsTheTextFromBeforeTheChainOfUntouchedEnhances)
{
    EnhanceRig rig;
    rig.type("one");
    rig.answer("One.");
    rig.answer("One!");
    ASSERT_TRUE(rig.enhanceAndWait());
    ASSERT_TRUE(rig.enhanceAndWait());
    EXPECT_EQ(rig.pad->text(), "One!");
    rig.pad->undoEnhance();
    EXPECT_EQ(rig.pad->text(), "one");
    EXPECT_EQ(rig.pad->enhanceStatus(), S::undone);
    EXPECT_FALSE(rig.pad->preEnhanceText());
    rig.pad->undoEnhance(); // nothing left to undo
    EXPECT_EQ(rig.pad->text(), "one");

    // A typed change between two enhances starts a new chain.
    rig.answer("Two.");
    rig.answer("Two, typed.");
    ASSERT_TRUE(rig.enhanceAndWait());
    rig.type("Two. typed");
    ASSERT_TRUE(rig.enhanceAndWait());
    rig.pad->undoEnhance();
    EXPECT_EQ(rig.pad->text(), "Two. typed");
}

TEST(MeetingScratchPadEnhance, UndoAndASecondEnhanceWaitWhileOneRuns)
{
    EnhanceRig rig;
    rig.type("one");
    rig.answer("One.");
    ASSERT_TRUE(rig.enhanceAndWait());
    rig.type("One. more");
    rig.answer("One. More.", 300);
    rig.pad->enhance();
    rig.pad->undoEnhance();
    EXPECT_EQ(rig.pad->text(), "One. more");
    EXPECT_EQ(rig.pad->enhanceAvailability(),
        ScratchEnhance::Availability(ScratchEnhance::Blocked {ScratchEnhance::Reason::running}));
    rig.pad->enhance();
    EXPECT_EQ(rig.pad->enhanceStatus(), S::refused);
    EXPECT_TRUE(rig.logged.contains("meeting: scratch enhance refused, the gate closed since the button drew"));
    ASSERT_TRUE(test::waitFor([&] { return !rig.pad->isEnhancing(); }, 10000));
    EXPECT_EQ(rig.pad->text(), "One. More.");
    EXPECT_EQ(rig.ollama.requestCount(), 2);
}

TEST(MeetingScratchPadEnhance, IsBlockedWithoutARecordingMeetingCleanupOrNotes)
{
    using R = ScratchEnhance::Reason;
    EnhanceRig rig;
    EXPECT_EQ(rig.pad->enhanceAvailability(), ScratchEnhance::Availability(ScratchEnhance::Blocked {R::empty}));
    rig.pad->seed("### Today\n");
    rig.type("### Today\n  ");
    EXPECT_EQ(rig.pad->enhanceAvailability(), ScratchEnhance::Availability(ScratchEnhance::Blocked {R::empty}));
    rig.type("### Today\nship\n");
    EXPECT_EQ(rig.pad->enhanceAvailability(), ScratchEnhance::Availability(ScratchEnhance::Ready {}));
    UserDefaults::standard().set("useClaude", false);
    EXPECT_EQ(rig.pad->enhanceAvailability(), ScratchEnhance::Availability(ScratchEnhance::Blocked {R::cleanupOff}));
    UserDefaults::standard().remove("useClaude");
    rig.capturing = false;
    EXPECT_EQ(rig.pad->enhanceAvailability(), ScratchEnhance::Availability(ScratchEnhance::Blocked {R::notCapturing}));
}

TEST(MeetingScratchPadEnhance, LocalOnlyAIRunsOnTheShippedModelWhateverIsChosen)
{
    QStringList providers;
    EnhanceRig rig([&](MeetingScratchPadRegistry::Hooks& hooks) {
        hooks.complete = [&providers](const QString& provider, const QString&, const QString&) {
            providers << provider;
            return std::optional<QString>("Local.");
        };
    });
    UserDefaults::standard().set("cleanupProvider", "tollvane");
    UserDefaults::standard().set("localOnlyAI", true);
    rig.type("local");
    ASSERT_TRUE(rig.enhanceAndWait());
    EXPECT_EQ(providers, QStringList {"builtin"});
    EXPECT_EQ(rig.pad->text(), "Local.");
    UserDefaults::standard().remove("localOnlyAI");
}

TEST(MeetingScratchPadEnhance, TheCloudsOutcomesShowTheirStatusAndLeaveThePad)
{
    struct Case {
        TollvaneCloudPad::Outcome outcome;
        S status;
        QString text;
        QString name;
    };
    const Case cases[] = {
        {TollvaneCloudPad::Failure::unreachable, S::failed, "pad", "unreachable"},
        {TollvaneCloudPad::Failure::padTooLarge, S::padTooLarge, "pad", "padTooLarge"},
        {TollvaneCloudPad::Failure::serverError, S::serverError, "pad", "serverError"},
        {TollvaneCloudPad::Enhanced {"pad\n- from the call"}, S::idle, "pad\n- from the call", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EnhanceRig rig([&](MeetingScratchPadRegistry::Hooks& hooks) {
            hooks.cloudEnhancePad
                = [&c](const QString&, const QString&, const QString&, auto done) { done(c.outcome); };
        });
        UserDefaults::standard().set("cleanupProvider", "tollvane");
        rig.type("pad");
        ASSERT_TRUE(rig.enhanceAndWait());
        EXPECT_EQ(rig.pad->enhanceStatus(), c.status);
        EXPECT_EQ(rig.pad->text(), c.text);
        if (!c.name.isEmpty()) {
            EXPECT_TRUE(rig.logged.contains("meeting: scratch enhance on Tollvane Cloud ended " + c.name));
        }
        EXPECT_EQ(rig.ollama.requestCount(), 0);
    }
}
