#include "platform/settings/UserDefaults.h"
#include "settings/AccessibilityTrust.h"
#include "settings/SettingsRoute.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsPageState.h"
#include "settings/views/SleekBrutalPalette.h"
#include "vault/VaultSessionEvents.h"

#include <QImage>
#include <QSet>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QImage grab(QWidget& w)
{
    w.resize(w.sizeHint());
    return w.grab().toImage();
}

} // namespace

TEST(SettingsControlKit, TestResultShowsEachStateAndTakesNoSpaceWhileIdle)
{
    using T = ProviderConnectionTest;
    SBTestResult result(T::Idle {}, ColorScheme::light);
    EXPECT_TRUE(result.isHidden());
    EXPECT_EQ(result.shownText(), QString());

    result.setState(T::Testing {});
    EXPECT_FALSE(result.isHidden());
    EXPECT_EQ(result.shownText(), QStringLiteral("Testing…"));
    EXPECT_NE(result.findChild<QWidget*>(QStringLiteral("sbSpinner")), nullptr);

    result.setState(T::Success {1234});
    EXPECT_EQ(result.shownText(), QStringLiteral("Working (1.2s)"));
    EXPECT_EQ(
        result.symbol()->color(), SleekBrutalPalette::color(SleekBrutalPalette::of(ColorScheme::light).mintInkHex));

    result.setState(T::Failure {T::FailureReason::unreachable, QString(400, QLatin1Char('x'))});
    EXPECT_EQ(result.symbol()->name(), QStringLiteral("exclamationmark.triangle.fill"));
    const QLabel* text = result.findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_LE(text->maximumHeight(), QFontMetrics(text->font()).lineSpacing() * 2 + 2);

    result.setState(T::Idle {});
    EXPECT_TRUE(result.isHidden());
}

TEST(SettingsControlKit, ButtonsDimWhenDisabledAndPressed)
{
    SBCapsuleButton capsule(QStringLiteral("Get Claude Code"), true, ColorScheme::dark);
    EXPECT_EQ(capsule.drawnOpacity(), 1.0);
    EXPECT_EQ(capsule.sizeHint().height(), 26);
    capsule.setEnabled(false);
    EXPECT_EQ(capsule.drawnOpacity(), 0.45);
    capsule.setEnabled(true);
    capsule.setDown(true);
    EXPECT_EQ(capsule.drawnOpacity(), 0.7);
    EXPECT_EQ(capsule.cursor().shape(), Qt::PointingHandCursor);

    SBLinkButton link(QStringLiteral("Learn more"), ColorScheme::light);
    link.setEnabled(false);
    EXPECT_EQ(link.drawnOpacity(), 1.0); // no disabled look of its own
    link.setEnabled(true);
    link.setDown(true);
    EXPECT_EQ(link.drawnOpacity(), 0.6);
}

TEST(SettingsControlKit, RadioAndStatusLineTakeTheirSchemesColours)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const SleekBrutalPalette& pal = SleekBrutalPalette::of(scheme);
        SBRadio on(true, scheme);
        const QImage chosen = grab(on);
        // A card-coloured centre 7 across inside an ink ring.
        EXPECT_EQ(chosen.pixelColor(8, 8).rgb() & 0xFFFFFF, pal.cardHex & 0xFFFFFF);
        EXPECT_EQ(chosen.pixelColor(8, 2).rgb() & 0xFFFFFF, pal.inkHex & 0xFFFFFF);
        SBRadio off(false, scheme);
        const QImage plain = grab(off);
        EXPECT_EQ(plain.pixelColor(8, 8), plain.pixelColor(0, 0)); // only the faint ring

        SBStatusLine neutral(QStringLiteral("info.circle"), SBStatusLine::Tone::neutral, QStringLiteral("x"), scheme);
        EXPECT_EQ(neutral.symbol()->color(), SleekBrutalPalette::color(pal.softHex));
        EXPECT_EQ(neutral.textLabel()->palette().color(QPalette::WindowText), SleekBrutalPalette::color(pal.softHex));
        SBStatusLine bad(QStringLiteral("xmark.circle.fill"), SBStatusLine::Tone::bad, QStringLiteral("x"), scheme);
        EXPECT_EQ(bad.symbol()->color(), SleekBrutalPalette::color(pal.coralInkHex));
        EXPECT_EQ(bad.textLabel()->palette().color(QPalette::WindowText), SleekBrutalPalette::color(pal.inkHex));
    }
}

TEST(SettingsPageState, NoticesAGrantedTrustWithinAPollWhileActive)
{
    bool trusted = false;
    AccessibilityTrust::setQuery([&] { return trusted; });
    SettingsPageState state;
    bool active = false;
    int asked = 0;
    state.setApplicationActiveQuery([&] {
        ++asked;
        return active;
    });
    state.pageShown();
    EXPECT_FALSE(state.hasAX());
    EXPECT_TRUE(state.isPollingAX());

    // Granted while in the background: the poll waits for the application to be active again.
    trusted = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, SettingsPageState::axPollMs * 2));
    EXPECT_FALSE(state.hasAX());
    active = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.hasAX(); }, SettingsPageState::axPollMs * 2));
    EXPECT_FALSE(state.isPollingAX());
    AccessibilityTrust::setQuery({});
}

TEST(SettingsPageState, ATemplateEditorRequestSwitchesToMeetingsAndOpensANewTemplateEachTime)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString flag = QString::fromLatin1(SettingsPageState::meetingTemplateEditorRequestedKey);
    defaults.set(QString::fromLatin1(SettingsRoute::selectedSectionKey), QStringLiteral("essentials"));
    SettingsPageState state;
    state.pageShown();
    EXPECT_FALSE(state.meetingTemplateEditorSession());

    defaults.set(flag, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.meetingTemplateEditorSession().has_value(); }));
    EXPECT_FALSE(defaults.boolean(flag));
    EXPECT_EQ(defaults.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)), QStringLiteral("meetings"));
    EXPECT_FALSE(state.meetingTemplateEditorSession()->templateId);
    const QUuid first = state.meetingTemplateEditorSession()->id;

    state.openMeetingTemplateEditor(QStringLiteral("standup"));
    EXPECT_NE(state.meetingTemplateEditorSession()->id, first);
    const QUuid second = state.meetingTemplateEditorSession()->id;
    state.openMeetingTemplateEditor(QStringLiteral("standup"));
    EXPECT_NE(state.meetingTemplateEditorSession()->id, second);
}

TEST(SettingsPageState, RelockAndResolutionRefreshTheEncryptionRow)
{
    SettingsPageState state;
    VaultSessionEvents::shared().announceRelock();
    VaultSessionEvents::shared().announceResolved();
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.encryptionRowRefresh() == 2; }));
}

// A row of buttons in a column: on one line, the stretch pushing the last to the right, where there is room; on as
// many lines as it needs, each button whole and the column as tall as the lines, where there is not.
TEST(SettingsControlKit, WrapRowWrapsItsButtonsAndTheColumnMakesRoomForTheLines)
{
    QWidget column;
    auto* box = new QVBoxLayout(&column);
    box->setContentsMargins(0, 0, 0, 0);
    auto* line = new QWidget(&column);
    auto* row = new SBWrapRow(line, 8);
    QList<SBCapsuleButton*> buttons;
    for (const char* text : {"Get Claude Code", "Copy setup prompt"}) {
        buttons << new SBCapsuleButton(QString::fromLatin1(text), false, ColorScheme::light);
        row->addWidget(buttons.last());
    }
    row->addStretch();
    buttons << new SBCapsuleButton(QStringLiteral("Check again"), false, ColorScheme::light);
    row->addWidget(buttons.last());
    box->addWidget(line);
    box->addStretch(1);
    const int oneLine = buttons[0]->sizeHint().width() + buttons[1]->sizeHint().width()
        + buttons[2]->sizeHint().width() + 2 * 8;

    struct Case {
        int width;
        int lines;
    };
    for (const Case c : {Case {oneLine + 60, 1}, Case {buttons[0]->sizeHint().width() + 20, 3}}) {
        SCOPED_TRACE(c.width);
        column.resize(c.width, 400);
        column.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QSet<int> tops;
        for (SBCapsuleButton* b : buttons) {
            const QRect at(b->mapTo(&column, QPoint()), b->size());
            EXPECT_EQ(b->size(), b->sizeHint());
            EXPECT_TRUE(QRect(QPoint(), line->size()).contains(b->geometry())) << b->text().toStdString();
            EXPECT_LE(at.right(), c.width - 1) << b->text().toStdString();
            tops << at.top();
        }
        EXPECT_EQ(tops.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(buttons[2]->geometry().right(), c.width - 1); // the stretch takes what the line leaves
        }
        EXPECT_LE(row->minimumSize().width(), buttons[1]->sizeHint().width());
    }
}
