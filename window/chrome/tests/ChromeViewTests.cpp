#include "design/Pal.h"
#include "window/chrome/views/MainWindowResizeWatcher.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/chrome/views/ShellStatusBarView.h"
#include "window/chrome/views/SidebarHeaderRow.h"
#include "window/chrome/views/TabStripView.h"

#include <QMimeData>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QList<TabStripView::Item> items(int n)
{
    QList<TabStripView::Item> out;
    for (int i = 0; i < n; ++i)
        out << TabStripView::Item {QUuid::createUuid(), QStringLiteral("Tab %1").arg(i), i == 1, i != 2, "doc", {}};
    return out;
}

} // namespace

TEST(TabStripView, ClicksReportActivateCloseAndPromote)
{
    QStringList log;
    TabStripView strip({.onActivate = [&](int i) { log << QStringLiteral("activate %1").arg(i); },
        .onClose = [&](int i) { log << QStringLiteral("close %1").arg(i); },
        .onPromote = [&](int i) { log << QStringLiteral("promote %1").arg(i); }});
    strip.resize(1000, 32);
    strip.setAvailableWidth(1000);
    strip.setItems(items(3), 0);
    EXPECT_EQ(strip.chipWidth(), 230);
    const QPoint middle = strip.chipRect(1).center().toPoint();
    // A click and the double-click event that follows it: the first click activates, the second promotes too.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, middle);
    QTest::mouseDClick(&strip, Qt::LeftButton, {}, middle);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.closeRect(0).center().toPoint());
    // The third tab is not closable: its close area is part of the chip.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.closeRect(2).center().toPoint());
    EXPECT_EQ(log, (QStringList {"activate 1", "activate 1", "promote 1", "close 0", "activate 2"}));
}

TEST(TabStripView, ContextMenuFollowsClosableAndPreview)
{
    TabStripView strip({});
    strip.setAvailableWidth(800);
    strip.setItems(items(3), 0);
    const auto texts = [&](int i) {
        QStringList out;
        const auto actions = strip.contextMenuActions(i);
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return out;
    };
    EXPECT_EQ(texts(0), (QStringList {"Close tab", "Close other tabs", "Close all tabs", "-", "Promote tab (off)"}));
    EXPECT_EQ(texts(1).last(), "Promote tab");
    EXPECT_EQ(texts(2).first(), "Close other tabs");
}

TEST(TabStripView, DropOnAChipHandsTheTextToTheOwner)
{
    std::optional<std::pair<QString, int>> dropped;
    struct Strip : TabStripView {
        using TabStripView::dropEvent;
        using TabStripView::TabStripView;
    } strip({.onDrop = [&](const QString& t, int i) { dropped = {t, i}; }});
    strip.resize(800, 32);
    strip.setAvailableWidth(800);
    strip.setItems(items(2), 0);
    strip.show();
    QMimeData mime;
    mime.setText("note-id:/vault/a.md");
    QDropEvent onChip(strip.chipRect(1).center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    strip.dropEvent(&onChip);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->first, "note-id:/vault/a.md");
    EXPECT_EQ(dropped->second, 1);
    dropped.reset();
    QDropEvent onSpace(QPointF(790, 16), Qt::CopyAction, &mime, Qt::LeftButton, {});
    strip.dropEvent(&onSpace);
    EXPECT_FALSE(dropped);
}

TEST(TabStripView, SimilarTitlesElideFromTheMiddleAndStayDistinct)
{
    TabStripView strip({});
    QList<TabStripView::Item> tabs;
    for (const QString& t : {QStringLiteral("Weekly planning for the design team"),
             QStringLiteral("Weekly planning for the sales team"), QStringLiteral("Weekly planning for the support team"),
             QStringLiteral("Plan")})
        tabs << TabStripView::Item {QUuid::createUuid(), t, false, true, "doc.text", {}};
    strip.setItems(tabs, 0);
    strip.setAvailableWidth(4 * 250);
    const QStringList shown = strip.shownTitles();
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("We"))) << shown[i].toStdString();
        EXPECT_TRUE(shown[i].contains(QChar(0x2026))) << shown[i].toStdString();
    }
    EXPECT_TRUE(shown[1].contains(QStringLiteral("sa"))) << shown.join(" | ").toStdString();
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 4) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown[3], QStringLiteral("Plan"));

    // Titles alike at both ends still read apart: they keep the part where they differ.
    const QFont f;
    const QStringList alike = TabStripView::elideTitles({{"Notes A from the long weekly planning meeting", f, 90},
        {"Notes B from the long weekly planning meeting", f, 90}});
    EXPECT_NE(alike[0], alike[1]) << alike[0].toStdString();
}

TEST(TabStripView, ACutTitleKeepsAsMuchOfBothEndsAsItsRoomHolds)
{
    // Narrow tabs: Qt's middle elision left "O…e" where more of the title fits.
    QFont font;
    font.setPointSizeF(12.5);
    const QFontMetricsF fm(font);
    for (const QString& title : {QStringLiteral("Outside one"), QStringLiteral("Typing test 5k"),
             QStringLiteral("Weekly planning for the design team")})
        for (const double room : {40.0, 60.0, 88.0, 120.0}) {
            const QString shown = TabStripView::elideTitles({{title, font, room}}).value(0);
            const std::string what = (title + QStringLiteral(" in %1: ").arg(room) + shown).toStdString();
            EXPECT_LE(fm.horizontalAdvance(shown), room) << what;
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            if (cut < 0) {
                EXPECT_EQ(shown, title) << what;
                continue;
            }
            const qsizetype tail = shown.size() - cut - 1;
            EXPECT_EQ(shown, title.left(cut) + QChar(0x2026) + title.right(tail)) << what;
            EXPECT_GT(fm.horizontalAdvance(title.left(cut + 1) + QChar(0x2026) + title.right(tail)), room) << what;
            EXPECT_GT(fm.horizontalAdvance(title.left(cut) + QChar(0x2026) + title.right(tail + 1)), room) << what;
        }
}

TEST(TabStripView, TheNewTabPlusIsDrawnForTheStripsAppearance)
{
    // Made before the strip is told its appearance: in dark the "+" must still be light on the dark row.
    TabStripView strip({});
    strip.resize(800, 32);
    strip.setAvailableWidth(800);
    strip.setItems(items(2), 0);
    strip.setScheme(ColorScheme::dark);
    ShellIconButton* plus = strip.newTabButton();
    QImage shot(plus->size(), QImage::Format_ARGB32);
    shot.fill(Pal(ColorScheme::dark).chrome);
    plus->render(&shot, {}, {}, QWidget::DrawChildren);
    int lightest = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            lightest = std::max(lightest, QColor(shot.pixel(x, y)).lightness());
    EXPECT_GE(lightest, QColor(Pal(ColorScheme::dark).soft).lightness() - 24);
}

TEST(ShellIconButton, TheWholeSquareClicksAndOnlyAGivenShortcutRunsIt)
{
    QWidget window;
    int runs = 0;
    auto* plain = new ShellIconButton({.systemImage = "plus", .help = "New"}, &window);
    auto* keyed = new ShellIconButton({.systemImage = "plus", .shortcut = QKeySequence("Ctrl+J"), .help = "K"}, &window);
    keyed->move(40, 0);
    QObject::connect(plain, &QAbstractButton::clicked, [&] { ++runs; });
    QObject::connect(keyed, &QAbstractButton::clicked, [&] { runs += 10; });
    window.show();
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(plain->toolTip(), plain->accessibleName());
    EXPECT_EQ(plain->size(), QSize(26, 26));
    keyed->animateClick(); // what the shortcut triggers
    QTest::qWait(200);
    EXPECT_EQ(runs, 11);
    EXPECT_TRUE(plain->shortcut().isEmpty());
}

TEST(ShellDictateClusterButton, TakesTheStateWhenShownThenFollowsIt)
{
    bool recording = true;
    ShellDictateClusterButton button({.help = "Dictate"}, [&] { return recording; });
    EXPECT_EQ(button.spec().systemImage, "mic"); // not read before it shows
    button.show();
    EXPECT_TRUE(button.isDictating());
    EXPECT_EQ(button.spec().systemImage, "stop.fill");
    EXPECT_EQ(button.spec().tint, ShellTopRow::ClusterTint::hot);
    recording = false;
    button.hide();
    button.show(); // shown again: keeps following, never re-reads
    EXPECT_TRUE(button.isDictating());
    button.followRecording(false);
    EXPECT_EQ(button.spec().systemImage, "mic");
    EXPECT_EQ(button.spec().tint, ShellTopRow::ClusterTint::rest);
}

TEST(ShellStatusBarView, TextsInOrderWithTheNoteChromeTexts)
{
    ShellStatusBarView bar({.vaultSynced = [](const ShellStatusBar::Age& a) {
                                return a.kind == ShellStatusBar::Age::Kind::justNow ? QStringLiteral("synced now")
                                                                                     : QStringLiteral("synced before");
                            },
        .agentsConnected = [](int n) { return QStringLiteral("%1 agents").arg(n); }});
    // Before the first scan no notes are counted yet: the bar says so rather than "0 notes".
    EXPECT_EQ(bar.texts().first(), "Counting notes…");
    bar.setNoteCount(1);
    EXPECT_EQ(bar.texts(), (QStringList {"1 note", "·", "Vault not scanned yet", "Local mode", "·", "Whisper small en"}));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bar.setNow(now);
    bar.setLastSynced(now.addSecs(-30));
    bar.setKlavonModelReady(true);
    bar.setAgents(2, true);
    EXPECT_EQ(bar.texts(),
        (QStringList {"1 note", "·", "synced now", "Local mode", "·", "Klavon-2", "·", "2 agents"}));
    bar.setNoteCount(3);
    EXPECT_EQ(bar.texts().first(), "3 notes");
    // A vault whose folder is gone: no count and no sync are claimed, its scan of nothing notwithstanding.
    bar.setNoteCount(0);
    bar.setVaultGone(true);
    EXPECT_EQ(bar.texts(), (QStringList {"Vault folder not found", "Local mode", "·", "Klavon-2", "·", "2 agents"}));
    bar.setVaultGone(false);
    bar.setNoteCount(1);
    bar.setTranscriptionEngine("whisperkit");
    EXPECT_EQ(bar.engineLabel(), "Whisper small en");
    EXPECT_EQ(bar.engineTooltip(), "Dictation and meetings use this engine.");
}

TEST(ShellStatusBarView, NamesThePackagedRecognizerWhenItServesTheWhisperModel)
{
    ShellStatusBarView bar({.vaultSynced = [](const ShellStatusBar::Age&) { return QString(); },
        .agentsConnected = [](int n) { return QString::number(n); }});
    bar.setTranscriptionEngine("whisperkit");
    bar.setPackagedRecognizer(QStringLiteral("pocketsphinx en-us"));
    EXPECT_EQ(bar.engineLabel(), "pocketsphinx en-us");
    EXPECT_EQ(bar.texts().last(), "pocketsphinx en-us");
    bar.setPackagedRecognizer(std::nullopt);
    EXPECT_EQ(bar.engineLabel(), "Whisper small en");
}

// The main window is the object the watcher was given, whatever the titles say.
TEST(MainWindowResizeWatcher, WatchesTheMainWindowObjectOnly)
{
    QWidget main;
    main.setWindowTitle("Tollvane");
    QWidget impostor;
    impostor.setWindowTitle("Tollvane");
    MainWindowResizeWatcher::markMainBrowserWindow(&main);
    EXPECT_EQ(MainWindowResizeWatcher::mainBrowserWindow({&impostor, &main}), &main);
    TitleBarMetrics held {0, true, 0, 42};
    QList<TitleBarMetrics> applied;
    MainWindowResizeWatcher watcher(
        &main, [&] { return held; },
        [&](const TitleBarMetrics& m) {
            applied << m;
            held = m;
        });
    impostor.resize(500, 300);
    impostor.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(applied.isEmpty());
    main.resize(700, 400);
    main.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(applied.isEmpty());
    EXPECT_EQ(applied.last().mainWindowWidth, main.width());
    EXPECT_EQ(applied.last().trafficLightLeadingInset, 0);
    const qsizetype count = applied.size();
    main.resize(700, 400); // no change, nothing applied
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.size(), count);
}

TEST(SidebarHeaderRow, ButtonsRunTheirActionsAnywhereInTheirArea)
{
    QStringList log;
    SidebarHeaderRow row(ColorScheme::light, std::nullopt,
        {[&] { log << "brand"; }, [&] { log << "search"; }, [&] { log << "compose"; }});
    row.resize(260, 42);
    row.show();
    QCoreApplication::processEvents();
    auto* brand = row.brandButton();
    QTest::mouseClick(brand, Qt::LeftButton, {}, QPoint(brand->width() - 3, brand->height() / 2));
    QTest::mouseClick(row.searchButton(), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(row.composeButton(), Qt::LeftButton, {}, QPoint(24, 24));
    EXPECT_EQ(log, (QStringList {"brand", "search", "compose"}));
    EXPECT_EQ(brand->toolTip(), "Account");
    EXPECT_GT(row.searchButton()->x(), brand->x());
}
