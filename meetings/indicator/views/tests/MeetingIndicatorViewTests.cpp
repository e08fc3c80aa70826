#include "meetings/indicator/views/MeetingIndicatorWindow.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct Rig {
    Rig()
        : indicator(MeetingIndicatorWindow::factory())
    {
    }
    MeetingIndicatorView* view() const { return static_cast<MeetingIndicatorWindow*>(indicator.panel())->view(); }
    MeetingIndicator indicator;
};

// Each face's title, secondary line and pills, with and without a Notes callback.
TEST(MeetingIndicatorView, EachFaceShowsItsTitleAndPills)
{
    const QString loading = QStringLiteral("Loading speech model…");
    const QString warning = QStringLiteral("Mic not picking up your voice. Check your microphone.");
    const QString notice = QStringLiteral("Finish dictating first, then resume the meeting.");
    const struct {
        const char* name;
        std::function<void(MeetingIndicator&)> drive;
        QString title;
        QStringList pills;
    } cases[] = {
        {"loading", [&](MeetingIndicator& i) { i.showProcessing(loading); }, loading, {}},
        {"recording", [](MeetingIndicator& i) { i.show(std::nullopt); }, "Recording meeting", {"Pause", "Stop"}},
        {"recording a call", [](MeetingIndicator& i) { i.show(CallSource::googleMeet); }, "Recording Google Meet",
            {"Pause", "Stop"}},
        {"mic warning",
            [&](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setMicWarning(warning);
            },
            warning, {"Pause", "Stop"}},
        {"idle nudge",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setIdleNudgeVisible(true);
            },
            "Still meeting?", {"Keep going", "End"}},
        {"paused with the nudge still set shows the paused face",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setIdleNudgeVisible(true);
                i.showPaused();
            },
            "Paused", {"Resume", "Stop"}},
        {"paused with a notice, never the warning",
            [&](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setMicWarning(warning);
                i.showPaused();
                i.showNotice(notice);
            },
            notice, {"Resume", "Stop"}},
        {"finishing",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setProcessing(QStringLiteral("Finishing transcription…"));
            },
            "Finishing transcription…", {}},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.drive(rig.indicator);
        const auto face = rig.view()->face();
        EXPECT_EQ(face.title, c.title) << c.name;
        EXPECT_EQ(rig.view()->pillTitles(), c.pills) << c.name;
        EXPECT_EQ(face.mark == MeetingIndicatorView::Face::Mark::badge, bool(rig.indicator.model().source)) << c.name;
    }
    // With a scratch pad installed, Notes comes first on the recording and paused faces.
    Rig rig;
    rig.indicator.onScratchPad = [] {};
    rig.indicator.show(std::nullopt);
    EXPECT_EQ(rig.view()->pillTitles(), (QStringList {"Notes", "Pause", "Stop"}));
}

TEST(MeetingIndicatorView, PillsCallTheirButtonsAndTheClockShowsMinutesAndSeconds)
{
    Rig rig;
    int paused = 0;
    rig.indicator.onPause = [&] { ++paused; };
    rig.indicator.show(std::nullopt);
    EXPECT_TRUE(rig.view()->pressPill(QStringLiteral("Pause")));
    EXPECT_FALSE(rig.view()->pressPill(QStringLiteral("Resume")));
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(rig.view()->face().secondary, QStringLiteral("00:00"));
}

// Writes every face on a light and a dark backdrop into $TOLLVANE_INDICATOR_SHOTS, for a person to look at.
TEST(MeetingIndicatorView, FacesCanBeLookedAt)
{
    const QString dir = qEnvironmentVariable("TOLLVANE_INDICATOR_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "set TOLLVANE_INDICATOR_SHOTS to a folder to get the pictures";
    QDir().mkpath(dir);
    const std::vector<std::pair<const char*, std::function<void(MeetingIndicator&)>>> faces = {
        {"loading", [](MeetingIndicator& i) { i.showProcessing(QStringLiteral("Loading speech model…")); }},
        {"recording", [](MeetingIndicator& i) { i.show(std::nullopt); }},
        {"mic-warning",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setMicWarning(QStringLiteral("Mic not picking up your voice. Check your microphone."));
            }},
        {"idle-nudge",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setIdleNudgeVisible(true);
            }},
        {"paused",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.showPaused();
            }},
        {"paused-notice",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.showPaused();
                i.showNotice(QStringLiteral("Finish dictating first, then resume the meeting."));
            }},
        {"finishing",
            [](MeetingIndicator& i) {
                i.show(std::nullopt);
                i.setProcessing(QStringLiteral("Writing your meeting note…"));
            }},
    };
    for (const auto& [name, drive] : faces) {
        Rig rig;
        drive(rig.indicator);
        const QSize size = rig.view()->sizeHint();
        for (const auto& [scheme, backdrop] :
            {std::pair {"light", QColor(0xf2f2f2)}, std::pair {"dark", QColor(0x1e1e1e)}}) {
            QImage image(size + QSize(24, 24), QImage::Format_ARGB32);
            image.fill(backdrop);
            QPainter p(&image);
            rig.view()->resize(size);
            rig.view()->render(&p, QPoint(12, 12), QRegion(), QWidget::DrawChildren);
            p.end();
            EXPECT_TRUE(image.save(QStringLiteral("%1/indicator-%2-%3.png").arg(dir, name, scheme)));
        }
    }
}

} // namespace
