#include "design/MacTextMapping.h"
#include "window/chrome/views/TabStripView.h"
#include "window/palette/PalettePresentation.h"
#include "window/palette/tests/PaletteTestDocs.h"
#include "window/palette/views/CommandPaletteView.h"
#include "window/palette/views/PaletteHost.h"

#include "testing/TestEnv.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;
using namespace tollvane::test;

namespace {

VaultDocs fixtureNotes()
{
    return {makeDoc({.title = "Groceries", .created = day(2024, 1, 1)}),
        makeDoc({.title = "Quarterly plan", .folder = "work", .body = "the zebra budget", .created = day(2024, 2, 1)}),
        makeDoc({.title = "Meeting notes", .folder = "work", .created = day(2024, 3, 1)})};
}

QStringList rowIDs(const CommandPaletteView& view)
{
    QStringList out;
    for (const PaletteRow& r : PaletteRanking::rows(view.sections()))
        out << r.id;
    return out;
}

} // namespace

// A small stand-in for the main window: its palette shortcut through the Mac-text table, a tab strip and the
// palette layer, wired as the window wires them.
struct PaletteWindow {
    QWidget window;
    PalettePresentation presentation;
    TabStripView* strip = nullptr;
    QList<TabStripView::Item> tabs;
    QStringList opened;
    std::unique_ptr<PaletteHost> host;

    PaletteWindow()
    {
        window.resize(1000, 660);
        auto* column = new QVBoxLayout(&window);
        strip = new TabStripView({}, &window);
        strip->setAvailableWidth(900);
        strip->setFixedHeight(32);
        column->addWidget(strip);
        column->addStretch(1);
        auto* shortcut = new QShortcut(QKeySequence(MacTextMapping::apply(QStringLiteral("⌘K"))), &window);
        QObject::connect(shortcut, &QShortcut::activated, &window, [this] { presentation.open(); });
        host = std::make_unique<PaletteHost>(presentation, &window, [this](PaletteIntent intent, QWidget* parent) {
            CommandPaletteView::Inputs in;
            in.notes = fixtureNotes();
            in.intent = intent;
            in.onClose = [this] { presentation.close(); };
            in.onOpen = [this](const PaletteTarget& target, bool) {
                presentation.close();
                presentation.deferToNextTurn([this, target] {
                    const QString path = std::get<PaletteTargets::Note>(target).path;
                    opened << path;
                    tabs << TabStripView::Item {QUuid::createUuid(), path.section('/', -1), false, true, "doc", {}};
                    strip->setItems(tabs, int(tabs.size()) - 1);
                });
            };
            return new CommandPaletteView(std::move(in), parent);
        });
    }
    CommandPaletteView* palette() const { return qobject_cast<CommandPaletteView*>(host->content()); }
};

TEST(CommandPaletteView, ShortcutOpensTypedQueryFindsANoteAndEnterOpensItInATab)
{
    PaletteWindow w;
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.window.activateWindow();
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(w.presentation.isOpen());
    CommandPaletteView* view = w.palette();
    ASSERT_TRUE(view);
    EXPECT_EQ(QApplication::focusWidget(), view->queryField());
    QTest::keyClicks(view->queryField(), "plan");
    ASSERT_FALSE(rowIDs(*view).isEmpty());
    EXPECT_EQ(rowIDs(*view).first(), "note:/vault/work/Quarterly plan.md");
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    EXPECT_FALSE(w.presentation.isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.opened.isEmpty(); }));
    EXPECT_EQ(w.opened, QStringList {"/vault/work/Quarterly plan.md"});
    EXPECT_EQ(w.tabs.size(), 1);
    EXPECT_EQ(w.tabs.first().title, "Quarterly plan.md");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.palette(); }));
}

// The window has an Escape shortcut of its own (leaving settings, closing a panel): while the palette's field has
// the keyboard, Escape closes the palette and the window's shortcut stays quiet. The shortcut took the key, the
// palette stayed up, and the next click went to its backdrop.
TEST(CommandPaletteView, EscapeClosesThePaletteBeforeAWindowShortcutOnTheSameKey)
{
    PaletteWindow w;
    int windowEscapes = 0;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &w.window);
    QObject::connect(escape, &QShortcut::activated, [&] { ++windowEscapes; });
    auto* button = new QPushButton(QStringLiteral("After"), &w.window);
    button->setGeometry(20, 600, 120, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.window.activateWindow();
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(w.presentation.isOpen());
    QTest::keyClick(w.palette()->queryField(), Qt::Key_Escape);
    EXPECT_FALSE(w.presentation.isOpen());
    EXPECT_EQ(windowEscapes, 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(CommandPaletteView, DeepPassFindsBodiesAndOnlyTheLatestSearchApplies)
{
    CommandPaletteView::Inputs in;
    in.notes = fixtureNotes();
    QWidget parent;
    parent.resize(900, 700);
    auto* view = new CommandPaletteView(in, &parent);
    parent.show();
    QSignalSpy applied(view, &CommandPaletteView::deepResultApplied);
    // Five quick keystrokes: four searches cancelled, only the last may change the rows.
    QTest::keyClicks(view->queryField(), "zebra");
    EXPECT_TRUE(view->hasSearchTask());
    EXPECT_TRUE(rowIDs(*view).isEmpty()); // the shallow pass reads no bodies
    ASSERT_TRUE(applied.wait(3000));
    QTest::qWait(300);
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.first().first().toULongLong(), view->searchGeneration());
    EXPECT_EQ(rowIDs(*view), QStringList {"note:/vault/work/Quarterly plan.md"});
    EXPECT_EQ(view->selected(), 0);

    // A query changed while the deep pass runs: its stale result never shows.
    view->queryField()->setText("zebr");
    view->queryField()->setText("groceries");
    ASSERT_TRUE(applied.wait(3000));
    QTest::qWait(300);
    EXPECT_EQ(applied.count(), 2);
    EXPECT_EQ(rowIDs(*view), QStringList {"note:/vault/Groceries.md"});

    view->queryField()->setText("   ");
    EXPECT_FALSE(view->hasSearchTask()); // an empty query starts no deep pass
}

// The action items and folders go over the whole vault: made off the main thread while the panel already shows and
// takes keys, the notes ranked meanwhile; the rest and the deep pass come with them.
TEST(CommandPaletteView, ShowsAtOnceAndTakesKeysWhileItsListsAreMade)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::atomic<bool> making {false};
    const auto letGo = [&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        wake.notify_all();
    };
    // A failed check below must not leave the maker waiting for ever.
    const std::shared_ptr<void> letGoAtEnd(nullptr, [&](void*) { letGo(); });
    SourcedTask task;
    task.id = "t1";
    task.text = "Plan the trip";
    CommandPaletteView::Inputs in;
    in.notes = fixtureNotes();
    in.makeLists = [&] {
        making = true;
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
        return PaletteLists {{task}, {PaletteFolder {"work/plan", "plan", 1}}};
    };
    QWidget parent;
    parent.resize(900, 700);
    auto* view = new CommandPaletteView(in, &parent);
    QSignalSpy arrived(view, &CommandPaletteView::listsArrived);
    parent.show();
    ASSERT_TRUE(waitFor([&] { return making.load(); }));
    // The notes' index comes ahead of the lists, and the first pass ranks through it.
    ASSERT_TRUE(waitFor([&] { return view->index() != nullptr; }));
    EXPECT_TRUE(view->index()->tasks().isEmpty());
    // The shared pool stays free: this Qt's painter splits large fills onto it and waits for them. A fill of its own
    // may hold a thread for a moment on a busy machine; the blocked maker would hold one for good.
    EXPECT_TRUE(waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    EXPECT_TRUE(view->listsPending());
    EXPECT_TRUE(view->panel()->isVisible());
    EXPECT_EQ(view->scopeList(), (QList {PaletteScope::all, PaletteScope::notes, PaletteScope::folders}));
    QTest::keyClicks(view->queryField(), "plan");
    EXPECT_EQ(view->queryField()->text(), "plan");
    EXPECT_EQ(rowIDs(*view), QStringList {"note:/vault/work/Quarterly plan.md"});
    EXPECT_FALSE(view->hasSearchTask()); // the deep pass waits for the index that comes with the lists

    letGo();
    ASSERT_TRUE(arrived.wait(scaledMs(5000)));
    EXPECT_FALSE(view->listsPending());
    EXPECT_TRUE(view->scopeList().contains(PaletteScope::actionItems));
    EXPECT_EQ(rowIDs(*view), (QStringList {"note:/vault/work/Quarterly plan.md", "task:t1", "folder:work/plan"}));
    EXPECT_TRUE(view->hasSearchTask());
    EXPECT_EQ(view->index()->tasks().size(), 1);
}

// Keys that come together over a large vault are ranked once, on the next turn; a key acting on the rows first
// ranks the query as it reads.
TEST(CommandPaletteView, ABurstOfKeysOverALargeVaultIsRankedOnce)
{
    CommandPaletteView::Inputs in;
    for (qsizetype i = 0; i < CommandPaletteView::kRankLaterNotes; ++i)
        in.notes << makeDoc({.title = QStringLiteral("Note %1").arg(i), .stem = QString::number(i)});
    in.notes << makeDoc({.title = "Quarterly plan", .folder = "work"});
    QWidget parent;
    parent.resize(900, 700);
    auto* view = new CommandPaletteView(in, &parent);
    parent.show();
    const quint64 shown = view->searchGeneration();
    QTest::keyClicks(view->queryField(), "plan"); // sent at once, as keys queued behind a busy turn arrive
    EXPECT_TRUE(view->rankPending());
    EXPECT_EQ(view->searchGeneration(), shown);
    ASSERT_TRUE(waitFor([&] { return !view->rankPending(); }));
    EXPECT_EQ(view->searchGeneration(), shown + 1);
    EXPECT_EQ(rowIDs(*view), QStringList {"note:/vault/work/Quarterly plan.md"});

    QTest::keyClicks(view->queryField(), " 1");
    QTest::keyClick(view->queryField(), Qt::Key_Down);
    EXPECT_FALSE(view->rankPending());
    EXPECT_TRUE(rowIDs(*view).isEmpty()); // the rows of "plan 1", not those of "plan"
    EXPECT_EQ(view->selected(), std::nullopt);
}

TEST(CommandPaletteView, KeysMoveSelectionCycleScopesAndClose)
{
    int closes = 0;
    std::optional<std::pair<PaletteTarget, bool>> opened;
    SourcedTask task;
    task.id = "t1";
    task.text = "Plan the trip";
    CommandPaletteView::Inputs in;
    in.notes = fixtureNotes();
    in.tasks = {task};
    in.onClose = [&] { ++closes; };
    in.onOpen = [&](const PaletteTarget& t, bool newTab) { opened = {t, newTab}; };
    QWidget parent;
    parent.resize(900, 700);
    auto* view = new CommandPaletteView(in, &parent);
    parent.show();
    QLineEdit* field = view->queryField();
    QTest::keyClicks(field, "plan");
    EXPECT_EQ(view->selected(), 0);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(view->selected(), int(PaletteRanking::rows(view->sections()).size()) - 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(view->selected(), 0);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(view->scope(), PaletteScope::notes);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(view->scope(), PaletteScope::actionItems);
    QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view->scope(), PaletteScope::notes);
    EXPECT_EQ(view->selected(), 0);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->second); // Ctrl-Return asks for a new tab
    EXPECT_EQ(closes, 1);
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(opened->second);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(field->text(), "plan"); // the keys never reached the text
}

TEST(CommandPaletteView, PinIntentTogglesPinsAndNeverOpens)
{
    std::optional<PaletteTarget> toggled;
    bool openedAny = false;
    CommandPaletteView::Inputs in;
    in.notes = fixtureNotes();
    in.folders = {{"work", "Work", 2}};
    in.intent = PaletteIntent::pin;
    in.onTogglePin = [&](const PaletteTarget& t) { toggled = t; };
    in.onOpen = [&](const PaletteTarget&, bool) { openedAny = true; };
    QWidget parent;
    parent.resize(900, 700);
    auto* view = new CommandPaletteView(in, &parent);
    parent.show();
    EXPECT_EQ(view->scope(), PaletteScope::notes);
    EXPECT_EQ(view->scopeList(), (QList {PaletteScope::notes, PaletteScope::folders}));
    EXPECT_EQ(view->queryField()->placeholderText(), "Pin a page");
    QTest::keyClick(view->queryField(), Qt::Key_Tab);
    EXPECT_EQ(rowIDs(*view), QStringList {"folder:work"});
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    EXPECT_EQ(toggled, PaletteTarget(PaletteTargets::Folder {"work"}));
    EXPECT_FALSE(openedAny);
}

// A title wider than its row ends in "…" within the row, the highlight kept in its own run up to the cut.
TEST(CommandPaletteView, LongTitlesEndInAnEllipsisWithinTheirRow)
{
    QFont regular;
    regular.setPixelSize(13);
    QFont bold = regular;
    bold.setBold(true);
    const QString longText = QStringLiteral("Plan budget café report launch notes and the quarterly hiring review");
    const auto widthOf = [&](const QList<CommandPaletteView::TitleRun>& runs) {
        double w = 0;
        for (const auto& run : runs)
            w += QFontMetricsF(run.emphasis ? bold : regular).horizontalAdvance(run.text);
        return w;
    };
    const auto joined = [](const QList<CommandPaletteView::TitleRun>& runs) {
        QString out;
        for (const auto& run : runs)
            out += run.text;
        return out;
    };
    struct Case {
        const char* name;
        QString title;
        std::optional<PaletteHighlight> highlight;
        double width;
        bool cut;
        std::optional<bool> lastEmphasis; // the run the cut lands in
    };
    const QList<Case> cases {
        {"plain long action item", longText, std::nullopt, 200, true, false},
        {"highlight at the start, cut after it", longText, PaletteHighlight {0, 4}, 200, true, false},
        {"cut inside the highlight", longText, PaletteHighlight {5, 40}, 120, true, true},
        {"short title untouched", QStringLiteral("Plan the trip"), PaletteHighlight {0, 4}, 400, false, std::nullopt},
    };
    for (const Case& c : cases) {
        PaletteRow row;
        row.title = c.title;
        row.highlight = c.highlight;
        const auto runs = CommandPaletteView::fitTitle(row, c.width, regular, bold);
        ASSERT_FALSE(runs.isEmpty()) << c.name;
        EXPECT_LE(widthOf(runs), c.width) << c.name;
        if (!c.cut) {
            EXPECT_EQ(joined(runs), c.title) << c.name;
            continue;
        }
        const QString text = joined(runs);
        EXPECT_TRUE(text.endsWith(QStringLiteral("…"))) << c.name << " " << text.toStdString();
        EXPECT_TRUE(c.title.startsWith(text.chopped(1))) << c.name;
        EXPECT_GT(text.size(), 5) << c.name; // the cut uses the room, not just the ellipsis
        EXPECT_EQ(runs.back().emphasis, *c.lastEmphasis) << c.name;
        if (c.highlight && c.highlight->start == 0) {
            EXPECT_EQ(runs[1], (CommandPaletteView::TitleRun {"Plan", true})) << c.name;
        }
    }
}

TEST(CommandPaletteView, GeometryFollowsTheWindow)
{
    EXPECT_EQ(CommandPaletteView::maxResults(318), 120);
    EXPECT_EQ(CommandPaletteView::panelWidth(700), 640);
    EXPECT_EQ(CommandPaletteView::panelWidth(32), 0);
    EXPECT_EQ(CommandPaletteView::panelWidth(500), 468);
}

// More results than a small window holds: the panel, its footer included, ends 16 above the window's edge.
TEST(CommandPaletteView, APanelOfManyResultsKeepsItsFooterInTheWindow)
{
    CommandPaletteView::Inputs in;
    for (int i = 0; i < 8; ++i) {
        in.notes << makeDoc({.title = QStringLiteral("Plan %1").arg(i), .created = day(2024, 1, 1 + i)});
        in.folders << PaletteFolder {QStringLiteral("plan%1").arg(i), QStringLiteral("Plan %1").arg(i), 2};
    }
    for (const int height : {480, 560}) {
        QWidget parent;
        parent.resize(900, height);
        auto* view = new CommandPaletteView(in, &parent);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QTest::keyClicks(view->queryField(), "plan");
        ASSERT_GE(view->sections().size(), 2);
        QWidget* panel = view->queryField();
        while (panel->parentWidget() != view)
            panel = panel->parentWidget();
        EXPECT_LE(panel->geometry().y() + panel->height(), height - 16) << height;
    }
}

// A speed check on a generated vault of 10,000 notes with bodies; the bench gives the full figures.
TEST(CommandPaletteView, RanksATenThousandNoteVaultWithinItsBudget)
{
    VaultDocs docs;
    const QString filler = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit ").repeated(40);
    for (int i = 0; i < 10000; ++i)
        docs << makeDoc({.title = QStringLiteral("Note %1 about topic %2").arg(i).arg(i % 97),
            .folder = QStringLiteral("area%1").arg(i % 20),
            .body = filler + QString::number(i)});
    auto index = std::make_shared<PaletteIndex>(docs, 1, QList<SourcedTask> {}, QList<PaletteFolder> {});
    PaletteRanking::Input in;
    in.notes = docs;
    in.notesGeneration = 1;
    in.index = index;
    in.now = QDateTime::currentDateTimeUtc();
    in.query = "t";
    QElapsedTimer t;
    t.start();
    PaletteRanking::sections(in);
    const qint64 shallow = t.nsecsElapsed();
    index->ensureBodies();
    in.query = "topic";
    in.bodyScanLimit = 50000;
    t.restart();
    PaletteRanking::sections(in);
    const qint64 deep = t.nsecsElapsed();
    std::cout << "10,000 notes: first pass " << shallow / 1e6 << " ms, deep pass " << deep / 1e6 << " ms\n";
    // Loose bounds for a shared machine (the goals are 5 and 50 ms), stretched for a sanitizer build.
    EXPECT_LT(shallow / 1e6, 50.0 * test::timingScale());
    EXPECT_LT(deep / 1e6, 500.0 * test::timingScale());
}

// In dark the footer's "Search tips" was drawn in the toolkit's black button text on the dark panel.
TEST(CommandPaletteView, InDarkSearchTipsReadsOnThePanel)
{
    CommandPaletteView::Inputs in;
    in.notes = fixtureNotes();
    in.onSearchTips = [] {};
    CommandPaletteView view(std::move(in));
    view.setScheme(ColorScheme::dark);
    view.resize(1000, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QPushButton* tips = nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Search tips"))
            tips = b;
    ASSERT_NE(tips, nullptr);
    // As it stands on the panel: the flat button draws no face of its own.
    const QRect at(tips->mapTo(&view, QPoint(0, 0)), tips->size());
    const QImage shot = view.grab().toImage().copy(at);
    const int panel = shot.pixelColor(1, 1).lightness();
    int contrasting = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            contrasting += shot.pixelColor(x, y).lightness() > panel + 80;
    EXPECT_LT(panel, 80) << "the panel is dark";
    EXPECT_GT(contrasting, 20) << "the words do not stand out from the dark panel";
}

// At the window's default width the footer cut "open in new tab" to "open in n": every hint reads whole.
TEST(CommandPaletteView, FooterHintsReadWholeAtTheDefaultWindowWidth)
{
    for (const PaletteIntent intent : {PaletteIntent::open, PaletteIntent::pin}) {
        CommandPaletteView::Inputs in;
        in.notes = fixtureNotes();
        in.intent = intent;
        in.onSearchTips = [] {};
        CommandPaletteView view(std::move(in));
        view.resize(1000, 660);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect panel = view.panel()->rect();
        QStringList seen;
        for (QWidget* w : view.panel()->findChildren<QWidget*>()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w))
                text = label->text();
            else if (auto* button = qobject_cast<QPushButton*>(w))
                text = button->text();
            if (text.isEmpty() || !w->isVisible())
                continue;
            seen << text;
            const QRect at(w->mapTo(view.panel(), QPoint(0, 0)), w->size());
            EXPECT_GE(w->width(), w->sizeHint().width()) << text.toStdString() << " is cut";
            EXPECT_TRUE(panel.contains(at)) << text.toStdString() << " leaves the panel";
        }
        EXPECT_TRUE(seen.contains(QStringLiteral("Search tips")));
        EXPECT_TRUE(intent == PaletteIntent::pin || seen.contains(QStringLiteral("open in new tab")));
    }
}
