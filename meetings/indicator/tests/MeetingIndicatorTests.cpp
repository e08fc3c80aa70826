#include "meetings/indicator/MeetingIndicator.h"
#include "meetings/indicator/MeetingIndicatorCopy.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <map>

using namespace tollvane;

namespace {

// A clock that moves when the test says; advance() runs the calls that come due, in time order.
class SteppedScheduler final : public BarScheduler {
public:
    QDateTime now() const override { return m_now; }
    void after(double seconds, QObject* context, std::function<void()> action) override
    {
        m_pending.emplace(m_now.addMSecs(qint64(seconds * 1000)), Pending {context, std::move(action)});
    }
    void advance(double seconds)
    {
        const QDateTime end = m_now.addMSecs(qint64(seconds * 1000));
        while (!m_pending.empty() && m_pending.begin()->first <= end) {
            auto due = m_pending.extract(m_pending.begin());
            m_now = due.key();
            if (due.mapped().context)
                due.mapped().action();
        }
        m_now = end;
    }

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void()> action;
    };
    QDateTime m_now = QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
    std::multimap<QDateTime, Pending> m_pending;
};

// A panel that only says what it was asked; `onScreen` is its ordered-front state.
struct RecordingPanel final : MeetingIndicatorPanel {
    int positioned = 0;
    bool onScreen = false;
    void position() override { ++positioned; }
    void orderFront() override { onScreen = true; }
    void orderOut() override { onScreen = false; }
};

struct Rig {
    Rig()
        : indicator(
            [this](MeetingIndicator&) {
                auto panel = std::make_unique<RecordingPanel>();
                built = panel.get();
                ++builds;
                return panel;
            },
            clock)
    {
    }
    double elapsed() const { return indicator.model().clock.elapsed(clock.now()); }
    SteppedScheduler clock;
    RecordingPanel* built = nullptr;
    int builds = 0;
    MeetingIndicator indicator;
};

TEST(MeetingIndicator, IsOnScreenOnlyWhileTheMeetingWantsItAndTheCompanionIsNotShown)
{
    enum Op { show, processing, companionOn, companionOff, hide };
    const struct {
        const char* name;
        std::vector<Op> ops;
        bool built;
        bool visible;
    } cases[] = {
        {"show", {show}, true, true},
        {"loading then show", {processing, show}, true, true},
        {"companion shown, then show", {companionOn, show}, true, false},
        {"companion then closed", {companionOn, show, companionOff}, true, true},
        {"companion before any show builds nothing", {companionOn, companionOff}, false, false},
        {"hidden stays hidden when the companion closes", {show, hide, companionOff}, true, false},
        {"companion opened over the indicator", {show, companionOn}, true, false},
        {"hide before any show", {hide}, false, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        for (Op op : c.ops) {
            switch (op) {
            case show:
                rig.indicator.show(std::nullopt);
                break;
            case processing:
                rig.indicator.showProcessing(QStringLiteral("Loading speech model…"));
                break;
            case companionOn:
                rig.indicator.setCompanionShown(true);
                break;
            case companionOff:
                rig.indicator.setCompanionShown(false);
                break;
            case hide:
                rig.indicator.hide();
                break;
            }
        }
        EXPECT_EQ(rig.indicator.hasPanel(), c.built) << c.name;
        EXPECT_EQ(rig.indicator.model().panelVisible, c.visible) << c.name;
        if (rig.built) {
            EXPECT_EQ(rig.built->onScreen, c.visible) << c.name;
        }
        EXPECT_LE(rig.builds, 1) << c.name;
    }
}

TEST(MeetingIndicator, TheClockRestartsOnShowAndPausesOnceAcrossRepeatedPauses)
{
    Rig rig;
    rig.indicator.show(CallSource::zoom);
    rig.clock.advance(30);
    rig.indicator.show(std::nullopt); // a second meeting starts at zero
    EXPECT_DOUBLE_EQ(rig.elapsed(), 0.0);
    EXPECT_FALSE(rig.indicator.model().source);
    rig.clock.advance(90);
    rig.indicator.showPaused();
    rig.clock.advance(10);
    rig.indicator.showPaused(); // adds nothing the second time
    EXPECT_DOUBLE_EQ(rig.elapsed(), 90.0);
    EXPECT_EQ(rig.indicator.model().phase, IndicatorModel::Phase::paused);
    rig.clock.advance(50);
    rig.indicator.showResumed();
    rig.clock.advance(5);
    EXPECT_DOUBLE_EQ(rig.elapsed(), 95.0);
    EXPECT_EQ(rig.indicator.model().phase, IndicatorModel::Phase::recording);
    // Saving keeps the panel where it is.
    const int positioned = rig.built->positioned;
    rig.indicator.setProcessing(QStringLiteral("Finishing transcription…"));
    EXPECT_EQ(rig.indicator.model().phase, IndicatorModel::Phase::processing);
    EXPECT_EQ(rig.built->positioned, positioned);
    EXPECT_TRUE(rig.indicator.model().panelVisible);
}

TEST(MeetingIndicator, ANoticeGoesFiveSecondsAfterItWasSetAndANewerOneOutlivesTheOlderTimer)
{
    const struct {
        const char* name;
        QString second;
        double stillShownAt;
        double clearedBy;
    } cases[] = {
        {"a different notice at 3 s", QStringLiteral("second"), 6.0, 8.0},
        {"the same notice again at 3 s", QStringLiteral("first"), 4.0, 5.0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.indicator.show(std::nullopt);
        rig.indicator.showPaused();
        rig.indicator.showNotice(QStringLiteral("first"));
        rig.clock.advance(3);
        rig.indicator.showNotice(c.second);
        rig.clock.advance(c.stillShownAt - 3);
        EXPECT_EQ(rig.indicator.model().noticeText, c.second) << c.name;
        rig.clock.advance(c.clearedBy - c.stillShownAt);
        EXPECT_FALSE(rig.indicator.model().noticeText) << c.name;
    }
    // A resume clears the notice at once, and show() clears warning, notice and nudge.
    Rig rig;
    rig.indicator.show(std::nullopt);
    rig.indicator.showNotice(QStringLiteral("n"));
    rig.indicator.showResumed();
    EXPECT_FALSE(rig.indicator.model().noticeText);
    rig.indicator.setMicWarning(QStringLiteral("w"));
    rig.indicator.setIdleNudgeVisible(true);
    rig.indicator.show(std::nullopt);
    EXPECT_FALSE(rig.indicator.model().micWarningText);
    EXPECT_FALSE(rig.indicator.model().idleNudgeVisible);
}

TEST(MeetingIndicator, ButtonsCallTheirInstalledCallbackAndDoNothingWithoutOne)
{
    Rig rig;
    std::vector<MeetingIndicator::Button> pressed;
    using B = MeetingIndicator::Button;
    rig.indicator.onStop = [&] { pressed.push_back(B::stop); };
    rig.indicator.onIdleEnd = [&] { pressed.push_back(B::idleEnd); };
    for (B b : {B::stop, B::pause, B::resume, B::scratchPad, B::idleKeepGoing, B::idleEnd})
        rig.indicator.press(b);
    EXPECT_EQ(pressed, (std::vector<B> {B::stop, B::idleEnd}));
}

TEST(MeetingIndicatorCopy, TextsOfStatesLabelsAndTheClock)
{
    EXPECT_EQ(
        MeetingIndicatorCopy::processingText(MeetingState::transcribing), QStringLiteral("Finishing transcription…"));
    EXPECT_EQ(
        MeetingIndicatorCopy::processingText(MeetingState::structuring), QStringLiteral("Writing your meeting note…"));
    for (MeetingState s :
        {MeetingState::idle, MeetingState::recording, MeetingState::paused, MeetingState::saved, MeetingState::failed})
        EXPECT_FALSE(MeetingIndicatorCopy::processingText(s));
    EXPECT_EQ(MeetingIndicatorCopy::recordingLabel(std::nullopt), QStringLiteral("Recording meeting"));
    EXPECT_EQ(
        MeetingIndicatorCopy::recordingLabel(QStringLiteral("Google Meet")), QStringLiteral("Recording Google Meet"));

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    const struct {
        double accumulated;
        std::optional<double> runningFor;
        QString shown;
    } clocks[] = {{59.9, std::nullopt, "00:59"}, {0, 61.0, "01:01"}, {3725, std::nullopt, "62:05"},
        {6000, std::nullopt, "100:00"}, {-4, std::nullopt, "00:00"}, {0, -3.0, "00:00"}};
    for (const auto& c : clocks) {
        MeetingClock clock;
        clock.accumulated = c.accumulated;
        if (c.runningFor)
            clock.runningSince = now.addMSecs(qint64(-*c.runningFor * 1000));
        EXPECT_EQ(MeetingIndicatorCopy::elapsed(clock, now), c.shown) << c.accumulated;
    }
}

} // namespace
