#include "meetings/finalize/MeetingCaptureNote.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Preferences of this test only.
struct ScratchDefaults {
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    ScratchDefaults() { UserDefaults::setStandard(defaults); }
    ~ScratchDefaults() { UserDefaults::setStandard(nullptr); }
};

} // namespace

TEST(MeetingCaptureNote, TheNoteGoesToTheBuiltInModelWhileAIStaysOnThisComputer)
{
    ScratchDefaults prefs;
    prefs.defaults->set("cleanupProvider", "ollama");
    EXPECT_EQ(MeetingCaptureNote::provider(), "ollama");
    prefs.defaults->set("localOnlyAI", true);
    EXPECT_EQ(MeetingCaptureNote::provider(), "builtin");
}

TEST(MeetingCaptureNote, LocalOnlyTurnedOnDuringTheSaveSendsNothingAndTheNoteStaysRaw)
{
    ScratchDefaults prefs;
    int asked = 0;
    MeetingStructuringRoute::Completions completions;
    completions.ollama = [&](const QString&, const QString&, int) {
        ++asked;
        return MeetingStructuring::Completion {QString("{\"title\": \"x\"}"), 200, std::nullopt};
    };
    completions.builtin = completions.ollama;
    MeetingNoteRequest request;
    request.transcript = "Me: hello";
    const MeetingFinalizer ollama = MeetingCaptureNote::finalizer(request, "ollama", completions);
    const MeetingFinalizer builtin = MeetingCaptureNote::finalizer(request, "builtin", completions);
    prefs.defaults->set("localOnlyAI", true);
    EXPECT_FALSE(ollama.structure("Me: hello", {}, {}));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(builtin.structure("Me: hello", {}, {}));
    EXPECT_EQ(asked, 1);
}

TEST(MeetingCaptureNote, TheCaptureBecomesTheFinalizersInputAndItsTrace)
{
    MeetingNoteRequest request;
    request.transcript = "Me: hello";
    request.source = "zoom";
    request.sessionID = "101010-abcdef12";
    request.mode = MeetingCaptureMode::inPerson;
    request.appName = "zoom.us";
    request.windowTitle = "Planning - Zoom";
    request.calendarEventID = "evt-1";
    request.calendarTitle = "Planning";
    request.calendarAttendees = {"Ana"};
    request.runID = "RUN-1";
    request.pipelineStart = QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC);
    request.recordMs = 60000;
    request.transcribeMs = 1500;
    const MeetingFinalizer::Input input = MeetingCaptureNote::input(request);
    EXPECT_EQ(input.mode, "in-person");
    EXPECT_EQ(input.source, "zoom");
    ASSERT_TRUE(input.appContext && input.calendarEvent);
    EXPECT_EQ(input.appContext->windowTitle, "Planning - Zoom");
    EXPECT_EQ(input.calendarEvent->attendees, QStringList {"Ana"});
    request.mode = MeetingCaptureMode::call;
    EXPECT_EQ(MeetingCaptureNote::input(request).mode, "");

    const TraceRecord trace = MeetingCaptureNote::trace(request, "claude", 250, false);
    EXPECT_EQ(trace.id, "RUN-1");
    EXPECT_EQ(trace.startedAt, "2026-12-19T10:00:00Z");
    EXPECT_EQ(trace.stages.size(), 3);
    EXPECT_EQ(trace.stages[2].durationMs, 250);
    EXPECT_TRUE(trace.fellBack && trace.providerUnreachable);
    EXPECT_TRUE(trace.userPrompt->endsWith("Me: hello")) << trace.userPrompt->toStdString();
    EXPECT_FALSE(trace.promptIsApproximate);
    // Past the single request's 40,000 characters the transcript went out in windows.
    request.transcript = QString(40000, u'a');
    EXPECT_FALSE(MeetingCaptureNote::trace(request, "claude", 0, true).promptIsApproximate);
    request.transcript += u'a';
    EXPECT_TRUE(MeetingCaptureNote::trace(request, "claude", 0, true).promptIsApproximate);
}
