// The dictation road on GNOME's own Wayland desktop (gnome-shell on mutter, headless): no data-control, no
// virtual keyboard, so the text goes through Xwayland's clipboard and the desktop portal's keys, which the desktop
// asks the user to allow at the first paste, once a session.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "testing/HeadlessGnome.h"
#include "testing/WaylandTerminal.h"
#include "testing/WaylandTextClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest-spi.h>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

const QString fieldTitle = QStringLiteral("GTK text field");

class DictationGnomeRoad : public DictationRoad {
protected:
    // The application started in the desktop's session; with `inRunsAppearance`, in TOLLVANE_APPEARANCE where set.
    void launchInGnome(bool inRunsAppearance)
    {
        adjustEnvironment = [this](QProcessEnvironment& env) { gnome->into(env); };
        if (const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
            inRunsAppearance && !appearance.isEmpty())
            extraPrefs.insert(QStringLiteral("appearance"), appearance);
        launch(false);
    }
    QProcessEnvironment session() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        gnome->into(env);
        return env;
    }
    // Where the bar's window is on the desktop's Xwayland, while it is shown; none otherwise.
    std::optional<QRect> barOnScreen() const
    {
        QProcess info;
        info.setProcessEnvironment(session());
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Tollvane dictation bar")});
        if (!info.waitForFinished(test::scaledMs(10000)))
            return std::nullopt;
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        if (!out.contains(QStringLiteral("IsViewable")))
            return std::nullopt;
        auto number = [&](const char* label) {
            const auto m = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(out);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return QRect(
            number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    }
    // Where the run keeps its pictures (TOLLVANE_SCREENSHOTS), named for the appearance; empty when it keeps none.
    static QString shotPath(const QString& name)
    {
        const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
        return dir.isEmpty() ? QString()
                             : dir + QLatin1Char('/') + name
                + (appearance.isEmpty() ? QString() : QLatin1Char('-') + appearance) + QStringLiteral(".png");
    }
    // The bar's X11 window, while there is one.
    std::optional<qulonglong> barWindow() const
    {
        QProcess info;
        info.setProcessEnvironment(session());
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Tollvane dictation bar")});
        if (!info.waitForFinished(test::scaledMs(10000)))
            return std::nullopt;
        const auto m = QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)"))
                           .match(QString::fromUtf8(info.readAllStandardOutput()));
        bool ok = false;
        const qulonglong id = m.hasMatch() ? m.captured(1).toULongLong(&ok, 16) : 0;
        return ok ? std::optional(id) : std::nullopt;
    }
    // The pointer on the desktop's Xwayland, as the user moves it; `said` gets what xdotool printed.
    bool pointer(const QStringList& steps, QString* said = nullptr) const
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(session());
        xdotool.start(QStringLiteral("xdotool"), steps);
        const bool ok = xdotool.waitForFinished(test::scaledMs(10000)) && xdotool.exitCode() == 0;
        if (said)
            *said = QString::fromUtf8(xdotool.readAllStandardOutput());
        return ok;
    }
    // Whether the pointer, moved to `p`, is over the bar's window as the X server routes a click: the bar's input
    // shape follows what it shows, so a press where it has not taken its place yet goes to what lies below.
    bool barTakesAClickAt(QPoint p) const
    {
        const std::optional<qulonglong> bar = barWindow();
        QString said;
        if (!bar
            || !pointer({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                            QStringLiteral("getmouselocation")},
                &said))
            return false;
        const auto m = QRegularExpression(QStringLiteral("window:(\\d+)")).match(said);
        return m.hasMatch() && m.captured(1).toULongLong() == *bar;
    }
    // The bar's place once it has stopped moving: two looks in a row agree.
    std::optional<QRect> barAtRest() const
    {
        std::optional<QRect> last;
        for (int i = 0; i < 50; ++i) {
            const std::optional<QRect> now = barOnScreen();
            if (now && last && *now == *last)
                return now;
            last = now;
            test::waitFor([] { return false; }, 100);
        }
        return std::nullopt;
    }
    // The next dictation speaks `sentence`.
    void speakNext(const QString& sentence)
    {
        const QString path = test::makeTempDir(QStringLiteral("speech")) + QStringLiteral("/next.wav");
        QString why;
        ASSERT_TRUE(test::speak(sentence, QStringLiteral("slt"), path, &why)) << why.toStdString();
        const auto spoken = AudioFileFeed::readWav(path);
        ASSERT_TRUE(spoken.isOk());
        wav = path;
        sentenceSamples = qsizetype(spoken.value().size());
    }
    // What the session's clipboard holds, as an X11 program reads it.
    QString clipboardText() const
    {
        QProcess clipboard;
        clipboard.setProcessEnvironment(session());
        clipboard.start(
            QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
        return clipboard.waitForFinished(test::scaledMs(10000)) ? QString::fromUtf8(clipboard.readAllStandardOutput())
                                                                : QString();
    }
    // Whether the application's log says `line` within `ms`.
    bool logSays(const QString& line, int ms) const
    {
        return test::waitFor([&] { return app->log().contains(line); }, ms);
    }
    // A GTK 4 field in a window of its own with this title, as another application's.
    std::unique_ptr<test::WaylandTextClient> field(const QString& title) const
    {
        return std::make_unique<test::WaylandTextClient>(
            session(), QStringList {QStringLiteral("--title"), title}, test::WaylandTextClient::Toolkit::gtk4);
    }
    // xterm on the session's Xwayland, writing what it is typed into `out`, brought to the front: empty where that
    // worked, else what did not.
    QString startXtermInFront(QProcess& xterm, const QString& out) const
    {
        xterm.setProcessEnvironment(session());
        xterm.start(QStringLiteral("xterm"),
            {QStringLiteral("-title"), QStringLiteral("xterm-road"), QStringLiteral("-e"), QStringLiteral("sh"),
                QStringLiteral("-c"), QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(out)});
        if (!xterm.waitForStarted())
            return QStringLiteral("xterm did not start");
        if (!test::waitFor([&] { return QFile::exists(out); }, 30000))
            return QStringLiteral("xterm never opened its file");
        const bool inFront = test::waitFor(
            [&] {
                if (gnome->focusIsOf(0, QStringLiteral("xterm-road")))
                    return true;
                gnome->activate(0, QStringLiteral("xterm-road"));
                return false;
            },
            20000);
        return inFront ? QString()
                       : QStringLiteral("xterm never had the keyboard; focused: ")
                + gnome->focusedWindow().value_or(QString());
    }
    // A dictation spoken while the user brings "Field B" to the front and stays there: nothing is posted, the bar
    // says the focus moved (kept as `shotName` in a run that keeps pictures) and the field gets no keys.
    void dictateWhileFieldBComesForward(test::WaylandTextClient& broughtForward, const QString& shotName)
    {
        gnome->allowRemoteInteractionWhenAsked();
        dictateByToggle([&] {
            ASSERT_TRUE(test::waitFor([&] { return gnome->activate(0, QStringLiteral("Field B")); }, 10000));
            ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, QStringLiteral("Field B")); }, 20000))
                << gnome->focusedWindow().value_or(QString()).toStdString();
        });
        ASSERT_TRUE(deliveryEnded(120000)) << app->log().toStdString();
        EXPECT_FALSE(app->log().contains(QStringLiteral("⏱ paste ("))) << app->log().toStdString();
        EXPECT_TRUE(logSays(QStringLiteral("dictation bar: Focus moved, not pasted."), 10000))
            << app->log().toStdString();
        if (const QString shot = shotPath(shotName); !shot.isEmpty()) {
            EXPECT_TRUE(gnome->screenshot(shot));
        }
        test::waitFor([] { return false; }, 500);
        EXPECT_TRUE(broughtForward.text().isEmpty())
            << "keys went to the window brought to the front: " << broughtForward.text().toStdString();
    }
    std::unique_ptr<test::HeadlessGnome> gnome;
};

} // namespace

namespace {

void startGnome()
{
    test::HeadlessGnome gnome;
    TOLLVANE_START_HEADLESS_GNOME(gnome);
}

} // namespace

// A desktop that is installed but does not start fails its case, saying why: it was skipped, after minutes of
// waiting, as if GNOME were not there. Here the shell ends at once.
TEST(HeadlessGnomeStart, ADesktopThatIsThereButDoesNotStartFailsTheCaseAndSaysWhy)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty(), "GNOME is not installed");
    const QString bin = test::makeTempDir(QStringLiteral("broken-shell"));
    QFile shell(bin + QStringLiteral("/gnome-shell"));
    ASSERT_TRUE(shell.open(QIODevice::WriteOnly));
    shell.write("#!/bin/sh\necho 'Failed to open the seat'\nexit 1\n");
    shell.close();
    shell.setPermissions(shell.permissions() | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    EXPECT_FATAL_FAILURE(startGnome(), "gnome-shell ended");
    qputenv("PATH", path);
}

TEST_F(DictationGnomeRoad, TheSpokenWordsReachTheFocusedFieldThroughThePortalWhichAsksOnce)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(true);
    // Mapped after the application's windows, the field has the keyboard: a GTK 4 one, as GNOME's applications.
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, fieldTitle); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    gnome->allowRemoteInteractionWhenAsked();
    dictateByToggle([&] {
        if (const QString shot = shotPath(QStringLiteral("gnome-bar-listening")); !shot.isEmpty()) {
            EXPECT_TRUE(gnome->screenshot(shot));
        }
    });
    ASSERT_TRUE(test::waitFor([&] { return !field.text().isEmpty(); }, 90000))
        << "asked: " << gnome->allowedRemoteInteraction() << "\n"
        << app->log().toStdString();
    if (const QString shot = shotPath(QStringLiteral("gnome-bar-pasted")); !shot.isEmpty()) {
        EXPECT_TRUE(gnome->screenshot(shot));
    }
    EXPECT_TRUE(gnome->allowedRemoteInteraction());
    // The bar stands where it docks, centred below the shell's top bar of the 1280-wide screen, whole; mutter
    // would have put a window of the application's own wherever it found room.
    // Once the paste that waited for the answer is done.
    std::optional<QRect> bar;
    ASSERT_TRUE(test::waitFor([&] { return (bar = barOnScreen()).has_value() && bar->width() > 100; }, 30000))
        << app->log().toStdString();
    EXPECT_EQ(bar->x() + bar->width() / 2, 640)
        << bar->x() << "," << bar->y() << " " << bar->width() << "x" << bar->height();
    EXPECT_GE(bar->top(), 24) << "below the top bar";
    EXPECT_LE(bar->top(), 80);
    EXPECT_EQ(bar->size(), QSize(320, 64));
    // The first dictation brings the offer of a better model: its face is painted there, and the pointer reaches
    // it, since Not now takes the offer away.
    const QString shot = test::makeTempDir(QStringLiteral("shots")) + QStringLiteral("/bar.png");
    const QPoint getIt = bar->topLeft() + QPoint(200, 32);
    // Green around `p`: the button's face, whichever glyph of its words the font puts on `p` itself.
    auto greenAt = [&](QPoint p) {
        QImage image;
        if (!gnome->screenshot(shot) || !image.load(shot))
            return false;
        int green = 0;
        for (int y = p.y() - 4; y <= p.y() + 4; ++y)
            for (int x = p.x() - 12; x <= p.x() + 12; ++x) {
                const QColor c = image.pixelColor(x, y);
                green += c.green() > c.red() + 60 && c.green() > c.blue() + 30;
            }
        return green > 40;
    };
    ASSERT_TRUE(test::waitFor([&] { return greenAt(getIt); }, 20000)) << "no Get it on the bar";
    // Where the bar stands now that it shows the offer, and where a click on Not now reaches it.
    ASSERT_TRUE((bar = barAtRest()).has_value()) << "the bar did not come to rest";
    const QPoint notNow = bar->topLeft() + QPoint(262, 32);
    ASSERT_TRUE(test::waitFor([&] { return barTakesAClickAt(notNow); }, 20000))
        << "the bar does not take a click at " << notNow.x() << "," << notNow.y();
    ASSERT_TRUE(pointer({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(test::waitFor([&] { return !greenAt(getIt); }, 20000)) << "the click on Not now did not reach the bar";
    // Idle, it tucks into its tab at the top; dragged by it to the right side, it docks at the right edge.
    std::optional<QRect> tab;
    ASSERT_TRUE(test::waitFor([&] { return (tab = barOnScreen()) && tab->width() < 100; }, 20000));
    const QPoint grip = tab->center();
    ASSERT_TRUE(pointer({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
        QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("900"),
        QStringLiteral("300"), QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("400"),
        QStringLiteral("mouseup"), QStringLiteral("1")}));
    std::optional<QRect> docked;
    EXPECT_TRUE(test::waitFor([&] { return (docked = barOnScreen()) && docked->right() >= 1270; }, 10000))
        << (docked ? docked->x() : -1) << "," << (docked ? docked->y() : -1);
    EXPECT_LE(test::wordErrorRate(kSentence, field.text()), test::kCapturedSentenceBound)
        << field.text().toStdString() << "\n"
        << app->log().toStdString();

    if (!qEnvironmentVariableIsEmpty("TOLLVANE_SCREENSHOTS"))
        gnome->screenshot(qEnvironmentVariable("TOLLVANE_SCREENSHOTS") + QStringLiteral("/gnome-dictation-road.png"));

    // The grant holds for the session: nobody answers now, and the next dictation still arrives.
    const QString first = field.text();
    dictateByToggle();
    QElapsedTimer released;
    released.start();
    ASSERT_TRUE(test::waitFor([&] { return field.text().size() > first.size(); }, 60000)) << app->log().toStdString();
    // From the stop to the first words in the field, for the run's figures.
    RecordProperty("release_to_text_ms", int(released.elapsed()));
    ASSERT_TRUE(test::waitFor([&] { return field.text().size() > first.size() + 10; }, 60000))
        << app->log().toStdString();
    EXPECT_EQ(gnome->remoteInteractionAnswers(), 1);

    // A field in front that takes no paste never asks for the text: not pasted, and the text stays for the user.
    test::WaylandTextClient readOnly(
        session(), {QStringLiteral("--read-only")}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(readOnly.started()) << readOnly.error().toStdString();
    const qsizetype notPastedBefore = app->log().count(QStringLiteral(" didn't take the text"));
    dictateByToggle();
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().count(QStringLiteral(" didn't take the text")) > notPastedBefore; }, 60000))
        << app->log().toStdString();
    EXPECT_TRUE(readOnly.text().isEmpty());
    EXPECT_LE(test::wordErrorRate(kSentence, clipboardText()), test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    app.reset();
}

// Our own note in front on GNOME, which names no front application: the words go into the note at its caret, typed
// in by us; no keys go through the desktop, so it asks nothing and the window never waits on our own clipboard.
TEST_F(DictationGnomeRoad, DictatingIntoOurOwnNoteWritesItThereAndAsksTheDesktopNothing)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    const QString note = vault + QStringLiteral("/Groceries.md");
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Shopping list:");
    }
    launchArguments = {note};
    const QString mapPath = test::makeTempDir(QStringLiteral("map")) + QStringLiteral("/widget-map.tsv");
    adjustEnvironment = [this, mapPath](QProcessEnvironment& env) {
        gnome->into(env);
        env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath);
    };
    launch(false);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("note opened: Groceries.md")); }, 30000))
        << app->log().toStdString();
    // The shell gives our window the keyboard, and the application has seen it: its window active, its editor
    // focused.
    const auto ourEditorHasTheKeyboard = [&] {
        const road::ShownMap map(road::readText(mapPath));
        return gnome->focusIsOf(app->pid()) && map.first([](const road::Shown& s) {
            return s.kind == QLatin1String("window") && s.has(QStringLiteral("active"));
        }) && map.first([](const road::Shown& s) {
            return s.has(QStringLiteral("focus")) && s.kind == QLatin1String("widget")
                && (s.cls == QLatin1String("DropAwareTextView")
                    || s.cls == QLatin1String("MarkdownTextView2HostTextView"));
        });
    };
    ASSERT_TRUE(test::waitFor(ourEditorHasTheKeyboard, 30000))
        << "our note never had the keyboard: " << gnome->focusedWindow().value_or(QString()).toStdString() << "\n"
        << road::readText(mapPath).toStdString();
    gnome->allowRemoteInteractionWhenAsked();
    dictateByToggle();
    const auto body = [&] {
        QFile file(note);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return body().size() > 30; }, 90000)) << body().toStdString() << "\n"
                                                                          << app->log().toStdString();
    const QString text = body();
    ASSERT_TRUE(text.startsWith(QStringLiteral("Shopping list: "))) << text.toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, text.mid(15).trimmed()), test::kCapturedSentenceBound)
        << text.toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("paste: typed into our own editor at its caret")))
        << app->log().toStdString();
    EXPECT_EQ(gnome->remoteInteractionAnswers(), 0) << "the desktop was asked about a paste into ourselves";
    app.reset();
}

// The user takes half a minute over the desktop's question at the first paste: the dictation waits for the answer
// and lands in the field it was meant for.
TEST_F(DictationGnomeRoad, AFirstDictationWaitsForASlowAnswerToTheDesktopsQuestion)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(false);
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, fieldTitle); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    gnome->allowRemoteInteractionWhenAsked(30);
    dictateByToggle();
    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_TRUE(test::waitFor([&] { return gnome->allowedRemoteInteraction(); }, 120000)) << app->log().toStdString();
    RecordProperty("answered_after_ms", int(sinceStop.elapsed()));
    ASSERT_TRUE(test::waitFor([&] { return !field.text().isEmpty(); }, 60000)) << app->log().toStdString();
    RecordProperty("pasted_after_ms", int(sinceStop.elapsed()));
    EXPECT_FALSE(app->log().contains(QStringLiteral("not read in time"))) << app->log().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, field.text()), test::kCapturedSentenceBound) << field.text().toStdString();
    app.reset();
}

// The user dictates again while the desktop's question of the first paste is still open: the second press records,
// the bar says a paste waits, and once the user answers both land in the field, the first first, each with its own
// words, asked once.
TEST_F(DictationGnomeRoad, ASecondDictationDuringTheDesktopsQuestionLandsAfterTheFirstWithItsOwnWords)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(true);
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, fieldTitle); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    const QString second = QStringLiteral("remember to buy milk and bread on the way home");
    gnome->allowRemoteInteractionWhenAsked(45);
    dictateByToggle();
    ASSERT_TRUE(logSays(QStringLiteral("paste: waits for the desktop's answer"), 90000)) << app->log().toStdString();
    EXPECT_TRUE(logSays(QStringLiteral("dictation bar: Waiting for the desktop to allow the paste"), 10000))
        << "the bar does not say a paste waits";
    if (const QString shot = shotPath(QStringLiteral("gnome-bar-paste-waiting")); !shot.isEmpty()) {
        EXPECT_TRUE(gnome->screenshot(shot));
    }
    // Spoken while the question is open.
    ASSERT_NO_FATAL_FAILURE(speakNext(second));
    dictateByToggle();
    ASSERT_TRUE(logSays(QStringLiteral("paste: waits behind the paste before it"), 60000)) << app->log().toStdString();
    EXPECT_FALSE(gnome->allowedRemoteInteraction()) << "answered before the second dictation was done";
    ASSERT_TRUE(test::waitFor([&] { return gnome->allowedRemoteInteraction(); }, 120000)) << app->log().toStdString();
    const QString both = kSentence + QLatin1Char(' ') + second;
    ASSERT_TRUE(
        test::waitFor([&] { return test::wordErrorRate(both, field.text()) <= test::kCapturedSentenceBound; }, 60000))
        << field.text().toStdString() << "\n"
        << app->log().toStdString();
    EXPECT_EQ(gnome->remoteInteractionAnswers(), 1);
    app.reset();
}

// The first dictation waits for the desktop's question; the user goes to another application's field and dictates
// again there while it is open, then a third window comes to the front, and the user answers with it in front and
// goes back to the first field. Each paste goes only where it was spoken, or nowhere: the third window gets nothing,
// the first field nothing of the second, and what did not go is on the clipboard, in order, one a line. The bar says
// how many pastes wait, and then what did not go. TOLLVANE_SCREENSHOTS (a folder) keeps both in the run's appearance.
TEST_F(DictationGnomeRoad, DictationsQueuedDuringTheQuestionGoOnlyWhereEachWasSpokenAndTheRestStaysOnTheClipboard)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(true);
    const std::unique_ptr<test::WaylandTextClient> first = field(QStringLiteral("Field A"));
    ASSERT_TRUE(first->started()) << first->error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, QStringLiteral("Field A")); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    const QString second = QStringLiteral("remember to buy milk and bread on the way home");
    gnome->allowRemoteInteractionWhenAsked(test::HeadlessGnome::answerWhenTold);
    dictateByToggle();
    ASSERT_TRUE(logSays(QStringLiteral("paste: waits for the desktop's answer"), 90000)) << app->log().toStdString();

    // Another application's field, mapped now, takes the keyboard from the question, and the second dictation is
    // spoken there.
    const std::unique_ptr<test::WaylandTextClient> other = field(QStringLiteral("Field B"));
    ASSERT_TRUE(other->started()) << other->error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, QStringLiteral("Field B")); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    ASSERT_NO_FATAL_FAILURE(speakNext(second));
    dictateByToggle();
    ASSERT_TRUE(logSays(QStringLiteral("paste: waits behind the paste before it"), 60000)) << app->log().toStdString();
    EXPECT_TRUE(logSays(QStringLiteral("dictation bar: Waiting for the desktop to allow 2 pastes…"), 10000))
        << "the bar does not say two pastes wait";
    if (const QString shot = shotPath(QStringLiteral("gnome-bar-pastes-waiting")); !shot.isEmpty()) {
        EXPECT_TRUE(gnome->screenshot(shot));
    }

    // A third window in front as the user answers; then back to the first field.
    const std::unique_ptr<test::WaylandTextClient> third = field(QStringLiteral("Field C"));
    ASSERT_TRUE(third->started()) << third->error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, QStringLiteral("Field C")); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    EXPECT_FALSE(gnome->allowedRemoteInteraction()) << "answered before the user was told to";
    gnome->answerNow();
    ASSERT_TRUE(test::waitFor([&] { return gnome->allowedRemoteInteraction(); }, 60000)) << app->log().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->activate(0, QStringLiteral("Field A")); }, 10000));
    const auto told = [&] {
        return app->log().count(QStringLiteral("⏱ paste (")) + app->log().count(QStringLiteral("⏱ not pasted"));
    };
    ASSERT_TRUE(test::waitFor([&] { return told() == 2; }, 60000)) << app->log().toStdString();
    test::waitFor([] { return false; }, 1000);
    EXPECT_TRUE(third->text().isEmpty()) << "the window in front at the answer got " << third->text().toStdString();
    EXPECT_TRUE(other->text().isEmpty()) << other->text().toStdString();
    const bool firstWent = !first->text().isEmpty();
    if (firstWent) {
        EXPECT_LE(test::wordErrorRate(kSentence, first->text()), test::kCapturedSentenceBound)
            << "the first field got " << first->text().toStdString();
    }
    EXPECT_EQ(app->log().count(QStringLiteral("⏱ not pasted")), firstWent ? 1 : 2) << app->log().toStdString();
    QProcess clipboard;
    clipboard.setProcessEnvironment(session());
    clipboard.start(
        QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    ASSERT_TRUE(clipboard.waitForFinished(test::scaledMs(10000)));
    const QString left = QString::fromUtf8(clipboard.readAllStandardOutput());
    const QString expected = firstWent ? second : kSentence + QLatin1Char('\n') + second;
    EXPECT_LE(test::wordErrorRate(expected, left), test::kCapturedSentenceBound) << left.toStdString();
    EXPECT_EQ(left.count(QLatin1Char('\n')), firstWent ? 0 : 1) << left.toStdString();
    // Said on the bar for as long as a notice stays, not replaced at once.
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation bar: Focus moved, not pasted.")))
        << app->log().toStdString();
    std::optional<QRect> bar;
    EXPECT_TRUE((bar = barOnScreen()).has_value() && bar->width() > 100) << "the bar no longer says what did not go";
    if (const QString shot = shotPath(QStringLiteral("gnome-bar-not-pasted")); !shot.isEmpty()) {
        EXPECT_TRUE(gnome->screenshot(shot));
    }
    app.reset();
}

// While the desktop's question is open the user brings another window to the front: after the answer the keys go
// nowhere, and the bar says the text is on the clipboard.
TEST_F(DictationGnomeRoad, AWindowBroughtToTheFrontDuringTheQuestionGetsNoKeysAndTheTextStaysOnTheClipboard)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(false);
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, fieldTitle); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    gnome->allowRemoteInteractionWhenAsked(10);
    dictateByToggle();
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("paste: waits for the desktop's answer")); }, 90000))
        << app->log().toStdString();
    // Another application's window, mapped now, takes the keyboard.
    test::WaylandTextClient other(session(), {QStringLiteral("--read-only")}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(other.started()) << other.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->allowedRemoteInteraction(); }, 120000)) << app->log().toStdString();
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("another application is in front, nothing posted")); }, 60000))
        << app->log().toStdString();
    EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
    EXPECT_TRUE(logSays(QStringLiteral("not pasted, the text is left on the clipboard"), 10000))
        << app->log().toStdString();
    QProcess clipboard;
    clipboard.setProcessEnvironment(session());
    clipboard.start(
        QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    ASSERT_TRUE(clipboard.waitForFinished(test::scaledMs(10000)));
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(clipboard.readAllStandardOutput())),
        test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    app.reset();
}

// Spoken in one field, another application's field brought to the front while the words are spoken and left there:
// where the desktop names no window, the one the accessibility bus named active at the press is the dictation's, so
// after the desktop's answer the field in front gets no keys, the text stays on the clipboard and the bar says why.
TEST_F(DictationGnomeRoad, AWindowBroughtToTheFrontWhileSpeakingGetsNoKeysAndTheTextStaysOnTheClipboard)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(true);
    const std::unique_ptr<test::WaylandTextClient> broughtForward = field(QStringLiteral("Field B"));
    ASSERT_TRUE(broughtForward->started()) << broughtForward->error().toStdString();
    const std::unique_ptr<test::WaylandTextClient> spokenIn = field(QStringLiteral("Field A"));
    ASSERT_TRUE(spokenIn->started()) << spokenIn->error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, QStringLiteral("Field A")); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    ASSERT_NO_FATAL_FAILURE(dictateWhileFieldBComesForward(*broughtForward, QStringLiteral("gnome-bar-focus-moved")));
    EXPECT_TRUE(spokenIn->text().isEmpty()) << spokenIn->text().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, clipboardText()), test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    app.reset();
}

// The meeting's companion on GNOME, where Qt takes the whole screen as free, top bar included: the shell frames it
// inside the work area, title bar and all.
TEST_F(DictationGnomeRoad, TheMeetingCompanionStandsInsideTheWorkArea)
{
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(false);
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(app->pid()); }, 30000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    const auto [exitCode, said] = app->runInSession({QStringLiteral("--meeting"), QStringLiteral("toggle")});
    ASSERT_EQ(exitCode, 0) << said.toStdString();
    // The meeting's key asks for the participants' consent first: Start Recording is the alert's default button.
    ASSERT_TRUE(test::waitFor(
        [&] {
            gnome->pressChord({0xff0d});
            return test::waitFor([&] { return app->log().contains(QStringLiteral("meeting: recording")); }, 3000);
        },
        60000))
        << app->log().toStdString();
    QRect frame;
    QRect area;
    // Once the shell has framed it and it stands still.
    ASSERT_TRUE(test::waitFor(
        [&] {
            const QRect last = frame;
            test::waitFor([] { return false; }, 300);
            return gnome->windowFrame(app->pid(), QStringLiteral("Meeting"), &frame, &area) && frame == last;
        },
        30000))
        << app->log().toStdString();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                      << " in " << area.x() << "," << area.y() << " " << area.width() << "x"
                                      << area.height();
    app->runInSession({QStringLiteral("--meeting"), QStringLiteral("toggle")});
    app.reset();
}

// A terminal in front on GNOME, where nothing names the window with the keyboard: foot is on no accessibility bus and
// no X11 window is active, so it gets Shift+Insert with the text on the selection too, which it pastes from; never
// the Ctrl+V a shell reads as "insert the next key literally". Or, where it cannot paste, nothing, and the text stays
// on the clipboard.
TEST_F(DictationGnomeRoad, ATerminalInFrontGetsTheWordsThroughKeysItPastesWithNeverCtrlV)
{
    REQUIRE_OR_SKIP(test::WaylandTerminal::installed(), "foot is not installed");
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(false);
    // Our main window, shown late on a busy machine, would take the keyboard from it.
    ASSERT_TRUE(logSays(QStringLiteral("main window: showing"), 30000)) << app->log().toStdString();
    // The user was in another program's field before: mapped there, it ends our main window's hold on the keyboard,
    // which mutter's activation of a later window does not end in Qt's view here.
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, fieldTitle); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    // The user clicks into it: mutter gives a new window of another program the keyboard only when asked to.
    const auto footInFront = [&] {
        if (gnome->focusIsOf(0, QStringLiteral("foot")))
            return true;
        gnome->activate(0, QStringLiteral("foot"));
        return false;
    };
    test::WaylandTerminal terminal(session(), footInFront);
    ASSERT_TRUE(terminal.started()) << terminal.error().toStdString() << "\n"
                                    << gnome->focusedWindow().value_or(QString()).toStdString();
    ASSERT_TRUE(test::waitFor(footInFront, 20000)) << gnome->focusedWindow().value_or(QString()).toStdString();
    gnome->allowRemoteInteractionWhenAsked();
    dictateByToggle();
    ASSERT_TRUE(test::waitFor(
        [&] {
            return app->log().contains(QStringLiteral("⏱ paste ("))
                || app->log().contains(QStringLiteral("⏱ not pasted"));
        },
        90000))
        << app->log().toStdString();
    const bool pasted = app->log().contains(QStringLiteral("⏱ paste ("));
    RecordProperty("pasted_into_the_terminal", pasted ? "yes" : "no");
    if (pasted) {
        EXPECT_TRUE(test::waitFor([&] { return terminal.received().size() > 20; }, 20000))
            << terminal.received().toHex().toStdString() << "\n"
            << app->log().toStdString();
        EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(terminal.received())), test::kCapturedSentenceBound)
            << terminal.received().toStdString();
    } else {
        EXPECT_LE(test::wordErrorRate(kSentence, clipboardText()), test::kCapturedSentenceBound)
            << "the text is left on the clipboard";
    }
    EXPECT_FALSE(terminal.received().contains('\x16')) << terminal.received().toHex().toStdString() << "\n"
                                                       << app->log().toStdString();
    app.reset();
}

// xterm on the session's Xwayland: Xwayland's window manager names it active, so it gets Shift+Insert with the text
// on the primary selection it pastes from, never Ctrl+V.
TEST_F(DictationGnomeRoad, XtermOnXwaylandGetsTheWordsThroughShiftInsertNeverCtrlV)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is not installed");
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(false);
    ASSERT_TRUE(logSays(QStringLiteral("main window: showing"), 30000)) << app->log().toStdString();
    // The user was in another program's field before (see the terminal's road above).
    test::WaylandTextClient field(session(), {}, test::WaylandTextClient::Toolkit::gtk4);
    ASSERT_TRUE(field.started()) << field.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, fieldTitle); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    const QString why = startXtermInFront(xterm, out);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    gnome->allowRemoteInteractionWhenAsked();
    dictateByToggle();
    const auto typed = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(test::waitFor([&] { return typed().size() > 20; }, 90000)) << typed().toHex().toStdString() << "\n"
                                                                           << app->log().toStdString();
    EXPECT_FALSE(typed().contains('\x16')) << typed().toHex().toStdString();
    EXPECT_LE(test::wordErrorRate(kSentence, QString::fromUtf8(typed())), test::kCapturedSentenceBound)
        << typed().toStdString();
    xterm.terminate();
    xterm.waitForFinished(10000);
    app.reset();
}

// Spoken in xterm on the session's Xwayland, the user brings the project's GTK field to the front while speaking and
// stays there: Xwayland named xterm active at the press and names no X11 window at the paste, so the field gets no
// keys, the text stays on the clipboard and the bar says the focus moved.
TEST_F(DictationGnomeRoad, AFieldBroughtForwardWhileSpeakingInXtermGetsNoKeysAndTheTextStaysOnTheClipboard)
{
    REQUIRE_OR_SKIP(!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(), "xterm is not installed");
    gnome = std::make_unique<test::HeadlessGnome>();
    TOLLVANE_START_HEADLESS_GNOME(*gnome);
    launchInGnome(true);
    ASSERT_TRUE(logSays(QStringLiteral("main window: showing"), 30000)) << app->log().toStdString();
    const std::unique_ptr<test::WaylandTextClient> broughtForward = field(QStringLiteral("Field B"));
    ASSERT_TRUE(broughtForward->started()) << broughtForward->error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return gnome->focusIsOf(0, QStringLiteral("Field B")); }, 20000))
        << gnome->focusedWindow().value_or(QString()).toStdString();
    const QString out = test::makeTempDir(QStringLiteral("xterm")) + QStringLiteral("/typed");
    QProcess xterm;
    const QString why = startXtermInFront(xterm, out);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_NO_FATAL_FAILURE(dictateWhileFieldBComesForward(*broughtForward, QStringLiteral("gnome-bar-focus-moved-from-xterm")));
    QFile typed(out);
    EXPECT_TRUE(!typed.open(QIODevice::ReadOnly) || typed.readAll().isEmpty()) << "keys went to xterm";
    EXPECT_LE(test::wordErrorRate(kSentence, clipboardText()), test::kCapturedSentenceBound)
        << "the text is left on the clipboard";
    xterm.terminate();
    xterm.waitForFinished(10000);
    app.reset();
}
