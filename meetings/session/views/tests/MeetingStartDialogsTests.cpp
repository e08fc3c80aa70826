#include "meetings/session/views/MeetingStartDialogs.h"
#include "meetings/session/views/MeetingTemplatePopUp.h"

#include "design/QuietPal.h"
#include "design/views/QuietViews.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/HeadlessGnome.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <iostream>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

struct Shown {
    QString title;
    QString body;
    QStringList buttons;
};

// Reads the alert as it comes up and presses the button with the given text once its loop runs.
std::function<void(QMessageBox&)> answer(const QString& button, Shown& shown)
{
    return [button, &shown](QMessageBox& box) {
        shown.title = box.text();
        shown.body = box.informativeText();
        for (QAbstractButton* b : box.buttons())
            shown.buttons.append(b->text());
        QTimer::singleShot(0, &box, [&box, button] {
            for (QAbstractButton* b : box.buttons()) {
                if (b->text() == button)
                    b->click();
            }
        });
    };
}

QList<ConsentEvidenceRecord> records(const ConsentEvidenceLog& log)
{
    QFile file(log.path());
    QList<ConsentEvidenceRecord> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (const auto record = ConsentEvidenceRecord::fromJson(line))
            out.append(*record);
    }
    return out;
}

} // namespace

TEST(MeetingConsentPresenter, TheFirstConfirmationShowsTheFullNoticeAndLaterOnesThePerMeetingLine)
{
    UserDefaults::standard().remove(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice));
    const ConsentEvidenceLog log(test::makeTempDir(QStringLiteral("consent")));
    MeetingConsentPresenter presenter(log);
    presenter.lockState = [] { return VaultLockState::plaintext(); };

    Shown first;
    presenter.aboutToRun = answer(QStringLiteral("Start Recording"), first);
    const MeetingStartChoice choice
        = presenter.confirmManualStart({ConsentSurface::hotkey, MeetingCaptureMode::call, QStringLiteral("s1"), {}});
    EXPECT_TRUE(choice.proceed);
    EXPECT_EQ(choice.templateID, std::nullopt);
    EXPECT_EQ(first.title, QStringLiteral("Start recording this meeting?"));
    EXPECT_EQ(first.body,
        QStringLiteral("Let the other participants know. Recording without consent may not be legal where you are."));
    EXPECT_EQ(first.buttons, (QStringList {QStringLiteral("Start Recording"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(Prefs::hasSeenMeetingConsentNotice());

    Shown second;
    presenter.aboutToRun = answer(QStringLiteral("Start Recording"), second);
    presenter.confirmManualStart({ConsentSurface::menu, MeetingCaptureMode::call, QStringLiteral("s2"), {}});
    EXPECT_EQ(second.body, QStringLiteral("Let the other participants know."));

    const QList<ConsentEvidenceRecord> written = records(log);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].sessionID, QStringLiteral("s1"));
    EXPECT_EQ(written[0].surface, ConsentSurface::hotkey);
    EXPECT_EQ(written[0].outcome, ConsentOutcome::proceeded);
    EXPECT_EQ(written[0].noticeVersion, QStringLiteral("1"));
    EXPECT_EQ(written[1].surface, ConsentSurface::menu);
}

TEST(MeetingConsentPresenter, CancellingRecordsItAndLeavesTheNoticeUnseen)
{
    UserDefaults::standard().remove(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice));
    const ConsentEvidenceLog log(test::makeTempDir(QStringLiteral("consent")));
    MeetingConsentPresenter presenter(log);
    presenter.lockState = [] { return VaultLockState::locked(); };
    Shown shown;
    presenter.aboutToRun = answer(QStringLiteral("Cancel"), shown);
    const MeetingStartChoice choice = presenter.confirmManualStart(
        {ConsentSurface::menu, MeetingCaptureMode::inPerson, QStringLiteral("s3"), QStringLiteral("standup")});
    EXPECT_FALSE(choice.proceed);
    EXPECT_EQ(choice.templateID, std::nullopt);
    EXPECT_EQ(shown.body,
        QStringLiteral("Let everyone in the room know Tollvane will record your microphone and save a note.\n\n"
                       "Your vault is locked. The transcript will be saved after you unlock it."));
    EXPECT_FALSE(Prefs::hasSeenMeetingConsentNotice());
    const QList<ConsentEvidenceRecord> written = records(log);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].outcome, ConsentOutcome::cancelled);
}

TEST(MeetingStartConflictPresenter, OnlyEndAndStartNewConfirms)
{
    Shown shown;
    EXPECT_TRUE(MeetingStartConflictPresenter::confirmEndCurrentAndStartNew(
        {}, answer(QStringLiteral("End Meeting and Start New"), shown)));
    EXPECT_EQ(shown.title, QStringLiteral("A meeting is already being captured"));
    EXPECT_EQ(shown.buttons, (QStringList {QStringLiteral("End Meeting and Start New"), QStringLiteral("Cancel")}));
    Shown cancelled;
    EXPECT_FALSE(
        MeetingStartConflictPresenter::confirmEndCurrentAndStartNew({}, answer(QStringLiteral("Cancel"), cancelled)));
}

// A quit while recording offers to save first; one while the note is being written, to quit once it is saved.
TEST(MeetingQuitPresenter, EachButtonGivesItsAnswerAndTheFirstFollowsTheState)
{
    using Answer = MeetingQuitPresenter::Answer;
    const struct {
        MeetingState state;
        const char* title;
        const char* save;
    } states[] = {
        {MeetingState::recording, "A meeting is being recorded", "Save and Quit"},
        {MeetingState::paused, "A meeting is being recorded", "Save and Quit"},
        {MeetingState::structuring, "Tollvane is writing your meeting note", "Quit When Saved"},
    };
    for (const auto& row : states) {
        const QString save = QString::fromLatin1(row.save);
        const struct {
            QString press;
            Answer answer;
        } presses[] = {{save, Answer::saveThenQuit}, {QStringLiteral("Quit Now"), Answer::quitNow},
            {QStringLiteral("Cancel"), Answer::keepRunning}};
        for (const auto& press : presses) {
            Shown shown;
            EXPECT_EQ(MeetingQuitPresenter::ask(row.state, {}, answer(press.press, shown)), press.answer)
                << row.title << " / " << press.press.toStdString();
            EXPECT_EQ(shown.title, QString::fromLatin1(row.title));
            QStringList buttons = shown.buttons; // in the box's order of roles
            buttons.sort();
            QStringList wanted {save, QStringLiteral("Quit Now"), QStringLiteral("Cancel")};
            wanted.sort();
            EXPECT_EQ(buttons, wanted);
        }
    }
}

// For looking at: the alerts as the application draws them, light and dark, when the run asks for screenshots.
TEST(MeetingStartDialogs, ScreenshotsOfEveryAlert)
{
    const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "TOLLVANE_SCREENSHOTS is not set";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const auto palette = [scheme] { return quietWidgetPalette(scheme); };
        const auto grabThenCancel = [](const QString& path) {
            return [path](QMessageBox& box) {
                QTimer::singleShot(50, &box, [&box, path] {
                    box.grab().save(path);
                    box.reject();
                });
            };
        };
        const ConsentEvidenceLog log(test::makeTempDir(QStringLiteral("consent")));
        MeetingConsentPresenter presenter(log);
        presenter.palette = palette;
        const struct {
            const char* name;
            bool seen;
            bool locked;
            MeetingCaptureMode mode;
        } cases[] = {
            {"consent-first", false, false, MeetingCaptureMode::call},
            {"consent-per-meeting", true, false, MeetingCaptureMode::call},
            {"consent-locked-vault", true, true, MeetingCaptureMode::call},
            {"consent-in-person", true, false, MeetingCaptureMode::inPerson},
        };
        for (const auto& c : cases) {
            UserDefaults::standard().set(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice), c.seen);
            const bool locked = c.locked;
            presenter.lockState = [locked] { return locked ? VaultLockState::locked() : VaultLockState::plaintext(); };
            presenter.aboutToRun = grabThenCancel(shots + QStringLiteral("/alert-") + QLatin1String(c.name) + suffix);
            presenter.confirmManualStart({ConsentSurface::menu, c.mode, QStringLiteral("shot"), {}});
        }
        presenter.lockState = [] { return VaultLockState::plaintext(); };
        presenter.templatePicker = MeetingTemplatePopUp::picker({});
        presenter.aboutToRun = grabThenCancel(shots + QStringLiteral("/alert-consent-templates") + suffix);
        presenter.confirmManualStart({ConsentSurface::menu, MeetingCaptureMode::call, QStringLiteral("shot"), {}});
        presenter.templatePicker = {};
        MeetingStartConflictPresenter::confirmEndCurrentAndStartNew(
            palette, grabThenCancel(shots + QStringLiteral("/alert-conflict") + suffix));
        MeetingQuitPresenter::ask(
            MeetingState::recording, palette, grabThenCancel(shots + QStringLiteral("/alert-quit") + suffix));
    }
    UserDefaults::standard().remove(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice));
}

// The template pop-up's open list is its own window: it must take the alert's appearance, which the application
// gives every pop-up list as the window's appearance changes.
TEST(MeetingTemplatePopUp, TheOpenListIsDrawnInTheAlertsAppearance)
{
    UserDefaults::standard().set(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice), true);
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        applyPopUpListScheme(scheme);
        const ConsentEvidenceLog log(test::makeTempDir(QStringLiteral("consent")));
        MeetingConsentPresenter presenter(log);
        presenter.lockState = [] { return VaultLockState::plaintext(); };
        presenter.palette = [scheme] { return quietWidgetPalette(scheme); };
        presenter.templatePicker = MeetingTemplatePopUp::picker({});
        QImage list;
        presenter.aboutToRun = [&list](QMessageBox& box) {
            QTimer::singleShot(0, &box, [&box, &list] {
                auto* popUp = box.findChild<QComboBox*>(QStringLiteral("meetingTemplatePopUp"));
                ASSERT_NE(popUp, nullptr);
                popUp->showPopup();
                list = popUp->view()->window()->grab().toImage();
                popUp->hidePopup();
                box.reject();
            });
        };
        presenter.confirmManualStart({ConsentSurface::menu, MeetingCaptureMode::call, QStringLiteral("s"), {}});
        ASSERT_FALSE(list.isNull());
        // The bottom-right corner lies past every row's text: it shows the list's own background.
        const QColor background = list.pixelColor(list.width() - 4, list.height() - 4);
        const QColor paper = quietWidgetPalette(scheme).color(QPalette::Base);
        EXPECT_LT(std::abs(background.lightness() - paper.lightness()), 40)
            << background.name().toStdString() << " against " << paper.name().toStdString();
    }
    QApplication::setPalette(QPalette(), "QMenu");
    UserDefaults::standard().remove(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice));
}

// On GNOME's own Wayland desktop, which leaves every window's frame to the application, the consent alert is a
// dialog: no minimise or maximise, no frame of Qt's with them. The test runs the alert in a child of this program on
// the desktop and reads what Qt framed it with; TOLLVANE_SCREENSHOTS (a folder) keeps the screen as it showed.
TEST(MeetingConsentPresenter, OnGnomeTheAlertHasNoMinimiseOrMaximise)
{
    const QString shownMark = qEnvironmentVariable("TOLLVANE_ALERT_SHOWN");
    if (!shownMark.isEmpty()) {
        // The child, on the desktop.
        ASSERT_TRUE(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            << QGuiApplication::platformName().toStdString();
        const ConsentEvidenceLog log(test::makeTempDir(QStringLiteral("consent")));
        MeetingConsentPresenter presenter(log);
        presenter.lockState = [] { return VaultLockState::plaintext(); };
        presenter.aboutToRun = [&](QMessageBox& box) {
            ASSERT_TRUE(test::waitFor([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }, 20000));
            test::waitFor([] { return false; }, 500); // its first frame drawn
            const QMargins frame = box.windowHandle()->frameMargins();
            std::cout << "frame " << frame.left() << ' ' << frame.top() << ' ' << frame.right() << ' ' << frame.bottom()
                      << std::endl;
            EXPECT_TRUE(frame.isNull()) << "Qt framed the alert, with its minimise and maximise";
            QFile mark(shownMark);
            EXPECT_TRUE(mark.open(QIODevice::WriteOnly));
            mark.close();
            // The screen is taken meanwhile.
            test::waitFor([&] { return QFile::exists(shownMark + QStringLiteral(".taken")); }, 20000);
            QTimer::singleShot(0, &box, [&box] {
                for (QAbstractButton* b : box.buttons())
                    if (b->text() == QLatin1String("Cancel"))
                        b->click();
            });
        };
        presenter.confirmManualStart({ConsentSurface::menu, MeetingCaptureMode::call, QStringLiteral("s9"), {}});
        return;
    }
    test::HeadlessGnome gnome;
    if (!gnome.started()) {
        if (test::HeadlessGnome::mustRun())
            FAIL() << gnome.error().toStdString();
        GTEST_SKIP() << gnome.error().toStdString();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    gnome.into(env);
    const QString mark = test::makeTempDir(QStringLiteral("alert")) + QStringLiteral("/shown");
    env.insert(QStringLiteral("TOLLVANE_ALERT_SHOWN"), mark);
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MeetingConsentPresenter.OnGnomeTheAlertHasNoMinimiseOrMaximise")});
    ASSERT_TRUE(child.waitForStarted()) << child.errorString().toStdString();
    const bool shown = test::waitFor([&] { return QFile::exists(mark) || child.state() == QProcess::NotRunning; }, 60000)
        && QFile::exists(mark);
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); shown && !shots.isEmpty())
        gnome.screenshot(shots + QStringLiteral("/consent-alert-gnome.png"));
    QFile taken(mark + QStringLiteral(".taken"));
    EXPECT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    ASSERT_TRUE(child.waitForFinished(int(60000 * test::timingScale()))) << child.readAll().toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(shown) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
