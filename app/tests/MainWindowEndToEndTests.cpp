// The notes road in the real program on a private X server with a window manager, driven as a person would:
// clicks and keys through XTest at the places the application's widget map gives, and every outcome read from
// outside (the files, the desktop trash, the log, the X server's windows and screenshots of the window).
#include "app/testbuild/WidgetMap.h"
#include "app/tests/WindowRoadDriver.h"
#include "graph/GraphExport.h"
#include "search/RetrievalIndex.h"
#include "testing/FakeSettingsPortal.h"
#include "testing/PrivateSecretService.h"
#include "testing/StoredImage.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

const QByteArray kPlan = "---\ntitle: Plan\ntags: [work]\n---\nThe plan for the quarter\n- [ ] call the team\n";
const QByteArray kKickoff = "---\ntitle: Kickoff\n---\nSee [[Plan]] first\n";
const QByteArray kNotes = "---\ntitle: Notes\n---\nLoose notes with [[Plan]]\nMore notes later\n";
// A meeting note as the finalizer writes it: notes, then the speaker turns, then the raw transcript.
const QByteArray kTranscriptSection
    = "\n\n## Transcript\n\nMe: Morning, let us start with the importer.\n"
      "Them: It is ready apart from one crash on large files.\n"
      "Speaker 2: I can take the crash today, after the café.\nMe: Great, then we ship on Friday.\n"
      "\n## Raw transcript\n\n<details>\n<summary>Raw transcript</summary>\n\n"
      "morning let us start with the importer\n</details>\n";
const QByteArray kStandup
    = "---\ntitle: Weekly standup\n---\n## Summary\nThe importer ships on Friday." + kTranscriptSection;

class NotesRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        x = std::make_unique<test::PrivateXServer>(test::PrivateXServer::Options {.windowManager = true});
        TOLLVANE_START_PRIVATE_X(*x);
        desk = std::make_unique<Desk>(x->display());
        ASSERT_TRUE(desk->ready()) << desk->error().toStdString();
        home = test::makeTempDir(QStringLiteral("home"));
        vault = test::makeTempDir(QStringLiteral("vault"));
        plan = vault + QStringLiteral("/Projects/Plan.md");
        kickoff = vault + QStringLiteral("/Projects/Alpha/Kickoff.md");
        notes = vault + QStringLiteral("/Notes.md");
        ASSERT_TRUE(writeText(plan, kPlan) && writeText(kickoff, kKickoff) && writeText(notes, kNotes));
        // Known ages, so the list's dates read the same on every run.
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto& [path, hours] : {std::pair {plan, 1}, std::pair {kickoff, 2}, std::pair {notes, 3}}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(now.addSecs(-3600 * hours), QFileDevice::FileModificationTime);
        }
    }

    void launch(const QStringList& arguments = {}, const QJsonObject& morePrefs = {}, const QString& bus = {})
    {
        QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"sidebarExpandedFolders", QStringLiteral("[\"Projects\"]")}};
        if (onSecondTextView())
            prefs.insert(QStringLiteral("editorTextView2"), true);
        for (auto it = morePrefs.begin(); it != morePrefs.end(); ++it)
            prefs.insert(it.key(), it.value());
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        if (!bus.isEmpty())
            app->setSessionBus(bus);
        app->start(arguments);
        ASSERT_TRUE(app->waitUntilShown()) << app->dump() << app->output().toStdString();
        // Placed by the window manager, and the map's places are where the X server has the window.
        ASSERT_TRUE(test::waitFor(
            [&] {
                const std::optional<Shown> w = app->mainWindow();
                const unsigned id = w ? w->window.toUInt(nullptr, 16) : 0;
                return w && desk->viewable(id) && desk->origin(id) == w->rect.topLeft();
            },
            10000))
            << app->dump();
    }

    // Clicks the middle of what `match` finds, once it shows.
    void clickOn(const std::function<bool(const Shown&)>& match, const char* what)
    {
        const std::optional<Shown> found = app->waitSettled(match);
        ASSERT_TRUE(found) << "not shown: " << what << "\n" << app->dump();
        desk->click(found->center());
    }
    // Clicks until `done` holds: a click can land while the page is being laid out again, as a person's can.
    void clickUntil(const std::function<bool(const Shown&)>& match, const std::function<bool()>& done, const char* what)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            clickOn(match, what);
            if (test::waitFor(done, uiBudget(2500)))
                return;
        }
        FAIL() << "nothing came of clicking " << what << "\n" << app->dump();
    }
    // Whether what `match` finds (or a part of it) has the keyboard.
    bool hasKeyboard(const std::function<bool(const Shown&)>& match)
    {
        const ShownMap m = app->map();
        const std::optional<Shown> field = m.first(match);
        // The X server's keyboard too: a window the window manager is still focusing misses keys.
        return field && desk->inputFocus() == field->window.toUInt(nullptr, 16)
            && m.first([&](const Shown& s) { return s.has("focus") && field->rect.contains(s.rect); }).has_value();
    }
    // Clicks into what `match` finds until it has the keyboard.
    void focusOn(const std::function<bool(const Shown&)>& match, const char* what)
    {
        clickUntil(
            match, [&] { return hasKeyboard(match); }, what);
    }
    static std::function<bool(const Shown&)> object(const QString& name)
    {
        return [name](const Shown& s) { return s.kind == QLatin1String("widget") && s.object == name; };
    }
    // A row of one of the sidebar's lists ("sidebarEntries", "sidebarPins", "sidebarNotebooks").
    static std::function<bool(const Shown&)> sidebarRow(const QString& list, const QString& name = {})
    {
        return [list, name](const Shown& s) {
            return s.kind == QLatin1String("item") && s.object == list && (name.isEmpty() || s.name == name);
        };
    }
    void showAllNotes()
    {
        clickUntil(
            sidebarRow(QStringLiteral("sidebarEntries"), QStringLiteral("All Notes")),
            [&] { return !app->map().all([](const Shown& s) { return s.kind == "row"; }).isEmpty(); }, "All Notes");
    }

    // The notes list in front, then a click on the note's row; true once the note is open in the editor.
    void openFromList(const QString& title)
    {
        desk->chord('l', {Desk::kControl, 0xffe9 /* Alt_L */});
        clickUntil(
            noteRow(title),
            [&] { return app->map().first([&](const Shown& s) { return noteTabShown(s, title); }).has_value(); },
            qPrintable(title));
        ASSERT_TRUE(app->waitSettled(editor())) << app->dump();
    }
    static bool noteTabShown(const Shown& s, const QString& title)
    {
        return s.kind == QLatin1String("tab") && s.name == title && s.has(QStringLiteral("selected"));
    }
    // The note page builds the second text view when the developer preference says so.
    virtual bool onSecondTextView() const { return false; }
    // The text view of either editor, and either editor with its text.
    static std::function<bool(const Shown&)> editor()
    {
        return [](const Shown& s) {
            return s.kind == QLatin1String("widget")
                && (s.cls == QLatin1String("DropAwareTextView")
                    || s.cls == QLatin1String("MarkdownTextView2HostTextView"));
        };
    }
    static bool editorText(const Shown& s)
    {
        return s.cls == QLatin1String("MarkdownTextView") || s.cls == QLatin1String("MarkdownTextView2");
    }
    static bool notePageEditor(const Shown& s)
    {
        return s.object == QLatin1String("noteEditor") || s.object == QLatin1String("noteEditor2");
    }
    // The desktop's settings portal on a private session bus, saying `colorScheme` (1 prefers dark, 2 light); the
    // bus's address, or none where no private bus can run (a failure in CI).
    static std::optional<QString> serveDesktopPortal(test::FakeSettingsPortal& portal, int colorScheme)
    {
        const test::PrivateSecretService& session = test::PrivateSecretService::start(false);
        if (!session.hasBus()) {
            if (test::requireServicesInCI())
                ADD_FAILURE() << "no private bus";
            return std::nullopt;
        }
        portal.colorScheme = colorScheme;
        if (!portal.serve(session.address())) {
            ADD_FAILURE() << "the settings portal did not start";
            return std::nullopt;
        }
        return session.address();
    }
    // The caret to the end of the open note, by a click into its text and Ctrl+End.
    // `onText`: the click goes into the note's first line, not the editor's middle. Below the last block a click
    // adds an empty line to the note, and whether the middle is below it depends on the column's width.
    void caretToEnd(bool onText = false)
    {
        if (onText) {
            for (int attempt = 0; attempt < 4 && !hasKeyboard(editor()); ++attempt) {
                const std::optional<Shown> found = app->waitSettled(editor());
                ASSERT_TRUE(found) << "not shown: the editor\n" << app->dump();
                desk->click(found->rect.topLeft() + QPoint(std::min(120, found->rect.width() / 2), 12));
                test::waitFor([&] { return hasKeyboard(editor()); }, uiBudget(2500));
            }
            ASSERT_TRUE(hasKeyboard(editor())) << "the editor never took the keyboard\n" << app->dump();
        } else {
            focusOn(editor(), "the editor");
        }
        waitForSettledEditor();
        desk->chord(Desk::kEnd, {Desk::kControl});
        // The second text view takes a click below the last block as a caret there, without the empty line the
        // default editor adds: Return gives it, and the marker of a list the Return continued is taken away.
        if (!onText && onSecondTextView()) {
            // The map shows the line breaks as spaces: the new line is a trailing space, a continued item its marker.
            static const QRegularExpression continued(QStringLiteral(" [-*] (\\[ \\] )?$"));
            // A note longer than the map shows has its end off the map: nothing there to wait for or read.
            const auto wholeOnMap = [](const Shown& s) { return s.text.size() < WidgetMap::kTextShown; };
            desk->chord(Desk::kReturn);
            const std::optional<Shown> after = app->waitShown(
                [&](const Shown& s) { return editorText(s) && (!wholeOnMap(s) || s.text.endsWith(u' ')); });
            if (after && wholeOnMap(*after) && after->text.contains(continued)) {
                desk->chord(Desk::kHome, {Desk::kShift});
                desk->chord(Desk::kBackSpace);
            }
        }
    }
    // A note just opened is still being put into its editor: the keys wait until the editor has kept the keyboard
    // and its text for half a second.
    void waitForSettledEditor()
    {
        QString before;
        test::waitFor(
            [&] {
                const ShownMap m = app->map();
                const bool focused = m.first([](const Shown& s) { return editor()(s) && s.has("focus"); }).has_value();
                const std::optional<Shown> text = m.first([](const Shown& s) { return editorText(s); });
                const QString now = focused && text ? text->text + text->object : QString();
                const bool settled = !now.isEmpty() && now == before;
                before = now;
                if (!settled)
                    test::waitFor([] { return false; }, 500);
                return settled;
            },
            10000);
    }

    // Types one of `words` into the open note, then, while that edit waits for its save, writes `change` of the note's
    // text into `path` as another program would; what it wrote. The keys must be in the editor before the file
    // changes, and the save half a second after them must not have come first (a loaded machine can be that slow
    // between two steps): then the next words are typed and the change waits for them.
    QByteArray typeThenChangeOnDisk(
        const QString& path, const QStringList& words, const std::function<QByteArray(const QByteArray&)>& change)
    {
        for (const QString& typed : words) {
            desk->type(typed);
            if (!app->waitShown([&](const Shown& s) { return editorText(s) && s.text.contains(typed); }))
                break;
            const QByteArray onDisk = readText(path).toUtf8();
            if (onDisk.contains(typed.toUtf8()))
                continue;
            const QByteArray changed = change(onDisk);
            return writeText(path, changed) ? changed : QByteArray();
        }
        ADD_FAILURE() << "the edit was saved before the change on disk every time\n" << app->dump();
        return {};
    }

    // A screenshot of the main window's inside once what it shows has stopped changing.
    QImage settledShot()
    {
        const std::optional<Shown> window = app->mainWindow();
        if (!window)
            return {};
        const unsigned id = window->window.toUInt(nullptr, 16);
        // The pointer off the window, so no hover look is in the shot.
        desk->moveTo(QPoint(0, 0));
        QImage shot;
        QImage previous;
        test::waitFor(
            [&] {
                previous = shot;
                shot = desk->shot(id);
                return !previous.isNull() && shot == previous;
            },
            5000);
        test::waitFor([] { return false; }, 300);
        return desk->shot(id);
    }
    // `showsEditor`: the note page's editor is in the picture, which the second text view has a picture of its own of.
    void expectLooksAsStored(const char* name, bool showsEditor = false)
    {
        const QImage shot = settledShot();
        ASSERT_FALSE(shot.isNull());
        const QString folder = showsEditor && onSecondTextView() ? QStringLiteral("app/tests/data/textview2/")
                                                                 : QStringLiteral("app/tests/data/");
        EXPECT_TRUE(test::matchesStoredImage(shot, folder + QString::fromLatin1(name), 0.03)) << name;
    }

    // The settings page's own colour, sampled from the X server's picture of the window.
    QColor settingsCanvasColor()
    {
        const ShownMap m = app->map();
        const std::optional<Shown> window = app->mainWindow();
        const std::optional<Shown> canvas = m.first(object(QStringLiteral("settingsPaneCanvas")));
        if (!window || !canvas)
            return {};
        const QImage shot = desk->shot(window->window.toUInt(nullptr, 16));
        const QPoint at = canvas->rect.bottomRight() - QPoint(12, 12) - window->rect.topLeft();
        return shot.isNull() ? QColor() : shot.pixelColor(at);
    }

    std::unique_ptr<test::PrivateXServer> x;
    std::unique_ptr<Desk> desk;
    std::unique_ptr<RoadApp> app;
    QString home, vault, plan, kickoff, notes;
};

// The cases that type, find and click in the note page's text view run on both text views: the default one and the
// second, which a developer preference switches on.
class NotesRoadEditors : public NotesRoad, public ::testing::WithParamInterface<bool> {
protected:
    bool onSecondTextView() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Editors, NotesRoadEditors, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "TextView2" : "DefaultEditor"; });

// The relative luminance and contrast ratio of sRGB colours, as the web's accessibility guidelines define them.
double luminance(QRgb c)
{
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// The colour most of a region is painted in: its face.
QRgb face(const QImage& region)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x)
            ++counts[region.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}
// The ink of a region's text: of its pixels, the one that stands out most from its face.
QRgb strongestInk(const QImage& region, QRgb background)
{
    QRgb best = background;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x)
            if (const QRgb c = region.pixel(x, y) | 0xFF000000u; contrast(c, background) > contrast(best, background))
                best = c;
    return best;
}

} // namespace

TEST_P(NotesRoadEditors, ANoteOpenedFromOutsideTakesTheKeyboardIsAutosavedWhileOpenAndSavedAtQuit)
{
    launch({plan});
    // The note opens and takes the keyboard once the scan has found it.
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return editor()(s) && s.has("focus"); }, 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown([](const Shown& s) { return noteTabShown(s, QStringLiteral("Plan")); })) << app->dump();
    desk->chord(Desk::kEnd, {Desk::kControl});
    desk->type(QStringLiteral(" typed"));
    // The autosave writes it half a second after the last key, with the application still running.
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("call the team typed"); }, 3000))
        << readText(plan).toStdString();
    EXPECT_TRUE(app->running());
    desk->type(QStringLiteral(" more"));
    // Typed just before the quit, inside the pause: the termination flush writes it.
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return notePageEditor(s) && s.text.endsWith("typed more"); }))
        << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    EXPECT_TRUE(readText(plan).contains("call the team typed more")) << readText(plan).toStdString();
}

TEST_P(NotesRoadEditors, ALinkTypedAndAutosavedReachesTheGraphAndRetrievalFilesBesideTheNotes)
{
    const auto references = [&](const QString& fromFile) {
        const auto graph = GraphExport::decode(readText(vault + QStringLiteral("/.tollvane/graph.json")).toUtf8());
        return graph && std::any_of(graph->edges.begin(), graph->edges.end(), [&](const GraphEdge& e) {
            return e.relation == "references" && e.sourceFile == fromFile;
        });
    };
    launch({plan});
    // Written at launch: the links already in the notes.
    ASSERT_TRUE(test::waitFor([&] { return references("Notes.md"); }, 20000)) << app->dump();
    EXPECT_FALSE(references("Projects/Plan.md"));
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return editor()(s) && s.has("focus"); }, 20000)) << app->dump();
    desk->chord(Desk::kEnd, {Desk::kControl});
    desk->type(QStringLiteral(" see [[Notes]]"));
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("see [[Notes]]"); }, 5000))
        << readText(plan).toStdString();
    EXPECT_TRUE(test::waitFor([&] { return references("Projects/Plan.md"); }, 5000))
        << readText(vault + QStringLiteral("/.tollvane/graph.json")).toStdString();
    // The copilot's digests follow the same rebuild: one per note, the edited one with the new link's term.
    const auto digests = [&] {
        QStringList paths;
        if (const auto index
            = RetrievalIndex::decode(readText(vault + QStringLiteral("/.tollvane/retrieval.json")).toUtf8()))
            for (const NoteDigest& d : index->digests)
                paths << d.path + (d.terms.contains(QStringLiteral("notes")) ? QStringLiteral(" +notes") : QString());
        return paths;
    };
    EXPECT_TRUE(test::waitFor(
        [&] {
            return digests() == QStringList {"Notes.md +notes", "Projects/Alpha/Kickoff.md", "Projects/Plan.md +notes"};
        },
        5000))
        << digests().join(", ").toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// "/" on an empty line at the note's end and a click on the menu's "Heading 2" row: the line becomes a heading and the
// keys typed next go into it, in either text view. The click closed the menu with the slash left in the text and
// the keyboard nowhere.
TEST_P(NotesRoadEditors, AClickOnASlashMenuRowAppliesItAndTheKeysTypedNextGoIntoTheNote)
{
    launch({plan});
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return editor()(s) && s.has("focus"); }, 20000)) << app->dump();
    desk->chord(Desk::kEnd, {Desk::kControl});
    // A new task item, then out of the list onto an empty line.
    desk->chord(Desk::kReturn);
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("/"));
    const auto headingRow = [](const Shown& s) {
        return s.kind == QLatin1String("widget") && s.object == QLatin1String("rowLabel")
            && s.text == QLatin1String("Heading 2");
    };
    const std::optional<Shown> row = app->waitSettled(headingRow);
    ASSERT_TRUE(row) << app->dump();
    desk->click(row->center());
    ASSERT_TRUE(app->waitGone(headingRow)) << app->dump();
    desk->type(QStringLiteral("Beans"));
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("call the team\n\n## Beans"); }, 8000))
        << readText(plan).toStdString() << app->dump();
    EXPECT_FALSE(readText(plan).contains(QLatin1Char('/'))) << readText(plan).toStdString();
    EXPECT_TRUE(hasKeyboard(editor())) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// The list's search folds accents: "zurich" typed into its field finds the "Zürich" note with the line it matched.
// The footer counts the notes linking to the open one, and its popover lists them from the graph.
TEST_F(NotesRoad, ATypedSearchFindsAccentedNotesAndTheFooterCountsAndListsBacklinks)
{
    const QString zurich = vault + QStringLiteral("/Travel/Zürich.md");
    ASSERT_TRUE(writeText(zurich, "---\ntitle: Zürich\n---\nTrip notes for the Zürich office visit\n"));
    launch({plan});
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return editor()(s) && s.has("focus"); }, 20000)) << app->dump();
    EXPECT_TRUE(app->waitShown(widgetWithText(QStringLiteral("2 backlinks")), 10000)) << app->dump();
    clickOn(object(QStringLiteral("backlinksButton")), "the backlinks entry");
    QStringList linking;
    EXPECT_TRUE(test::waitFor(
        [&] {
            linking.clear();
            for (const Shown& s : app->map().all([](const Shown& s) { return s.object == "backlinkRow"; }))
                linking << s.text.section(QLatin1Char(' '), 0, 0); // the title, then its notebook
            linking.sort();
            return linking == QStringList {"Kickoff", "Notes"};
        },
        10000))
        << linking.join(", ").toStdString() << app->dump();
    desk->chord(Desk::kEscape);

    showAllNotes();
    // The top row's search button (the sidebar has one of the same name further left, for the palette).
    const auto searchButton = [](const Shown& s) { return s.cls == "ShellIconButton" && s.name == "Search notes"; };
    const auto listSearch = [](const Shown& s) { return s.cls == "QLineEdit" && s.text == "Search"; };
    // Again until the field shows: under load the first click can land while the popover above still closes.
    for (int attempt = 0; attempt < 4 && !app->map().first(listSearch); ++attempt) {
        ASSERT_TRUE(app->waitShown(searchButton)) << app->dump();
        QList<Shown> buttons = app->map().all(searchButton);
        std::sort(
            buttons.begin(), buttons.end(), [](const Shown& a, const Shown& b) { return a.rect.x() < b.rect.x(); });
        desk->click(buttons.last().center());
        app->waitShown(listSearch, 3000);
    }
    focusOn(listSearch, "the list's search field");
    desk->type(QStringLiteral("zurich"));
    const auto context = [&](const Shown& s) {
        return s.kind == QLatin1String("rowContext") && s.name == QStringLiteral("Zürich")
            && s.text.contains(QStringLiteral("Trip notes for the Zürich office visit"));
    };
    EXPECT_TRUE(app->waitShown(context, 10000)) << app->dump();
    // The search answers off the main thread: the rows it leaves out go once its answer is drawn.
    EXPECT_TRUE(test::waitFor([&] { return !app->map().first(noteRow(QStringLiteral("Kickoff"))).has_value(); }, 10000))
        << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_P(NotesRoadEditors, ANoteClickedOpenIsEditedSavedAndNeverWrittenOverAnOutsideChange)
{
    launch();
    // The window as the X server and its window manager see it.
    const unsigned window = app->mainWindow()->window.toUInt(nullptr, 16);
    ASSERT_TRUE(test::waitFor([&] { return desk->clientWindows().contains(window) && desk->viewable(window); }))
        << app->dump();
    EXPECT_EQ(desk->windowTitle(window), QStringLiteral("Tollvane"));

    // The sidebar's notebooks: the core folders, then Projects with Alpha beneath it, expanded as stored.
    QStringList notebooks;
    test::waitFor([&] {
        notebooks.clear();
        for (const Shown& s : app->map().all(sidebarRow(QStringLiteral("sidebarNotebooks"))))
            if (QStringList {"Dictations", "Meetings", "Projects", "Alpha"}.contains(s.name))
                notebooks << s.name;
        return notebooks.size() == 4;
    });
    EXPECT_EQ(notebooks, (QStringList {"Dictations", "Meetings", "Projects", "Alpha"})) << app->dump();

    // All the notes, newest first.
    showAllNotes();
    ASSERT_TRUE(test::waitFor([&] {
        return app->map().all([](const Shown& s) { return s.kind == "row"; }).size() == 3;
    })) << app->dump();
    QStringList listed;
    for (const Shown& s : app->map().all([](const Shown& s) { return s.kind == "row"; }))
        listed << s.name;
    listed.sort();
    EXPECT_EQ(listed, (QStringList {"Kickoff", "Notes", "Plan"}));
    // The list's tab is titled by the page it now shows.
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.kind == "tab" && s.has("selected") && s.text == "All Notes";
    })) << app->dump();
    expectLooksAsStored("road-list.png");

    // A click opens the note in a tab of its own; typing edits it and the pause after typing saves it.
    openFromList(QStringLiteral("Plan"));
    // The log names the opened note by its place in the vault only.
    EXPECT_TRUE(app->log().contains(QStringLiteral("note opened: Projects/Plan.md [note]")))
        << app->log().toStdString();
    expectLooksAsStored("road-note.png", true);
    caretToEnd();
    desk->type(QStringLiteral("typed"));
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("call the team\ntyped"); }, 5000))
        << readText(plan).toStdString() << app->dump();
    EXPECT_TRUE(readText(plan).contains("\ntags: [work]\n"));

    // Typing and going straight to another note saves what was typed.
    desk->type(QStringLiteral(" switched"));
    openFromList(QStringLiteral("Notes"));
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("call the team\ntyped switched"); }, 5000))
        << readText(plan).toStdString();
    EXPECT_EQ(readText(notes), QString::fromUtf8(kNotes));

    // A change made outside while the note is open wins: the autosave is refused and the refusal shows.
    openFromList(QStringLiteral("Plan"));
    caretToEnd();
    const QByteArray outside = "---\ntitle: Plan\ntags: [work]\n---\nChanged outside, the plan stays\n";
    ASSERT_EQ(
        typeThenChangeOnDisk(plan, {QStringLiteral(" mine"), QStringLiteral(" minetoo"), QStringLiteral(" minethree")},
            [&](const QByteArray&) { return outside; }),
        outside);
    const QString refusal = QStringLiteral("Your edits to “Plan” were not saved: the note changed on disk since you "
                                           "opened it, so the newer version was kept.");
    EXPECT_TRUE(app->waitShown(widgetWithText(refusal))) << app->dump();
    EXPECT_EQ(readText(plan), QString::fromUtf8(outside)) << readText(plan).toStdString() << app->log().toStdString();
    // Leaving the note keeps the typing in a note of its own beside it, and the outside change stays.
    openFromList(QStringLiteral("Notes"));
    const QString kept = vault + QStringLiteral("/Projects/Plan (unsaved edits).md");
    EXPECT_TRUE(test::waitFor([&] { return readText(kept).contains("mine"); }, 5000))
        << filesUnder(vault).join(' ').toStdString();
    EXPECT_EQ(readText(plan), QString::fromUtf8(outside));

    // Pinned, the note gets a row of its own in the sidebar and the star offers to unpin it.
    openFromList(QStringLiteral("Plan"));
    clickOn(widgetNamed(QStringLiteral("Pin to sidebar")), "the pin star");
    EXPECT_TRUE(app->waitShown(widgetNamed(QStringLiteral("Unpin from sidebar")))) << app->dump();
    EXPECT_TRUE(app->waitShown(sidebarRow(QStringLiteral("sidebarPins"), QStringLiteral("Plan")))) << app->dump();

    // Popped out after an edit: the edit is saved first, the note opens in a window of its own, and what is typed
    // there is saved when that window is closed from its frame.
    caretToEnd();
    desk->type(QStringLiteral("before"));
    // The typing's autosave lays the page out again: a click may land where the button stood before.
    const auto popOut = [](const Shown& s) { return s.kind == "window" && s.cls == "NotePopOutWindow"; };
    ASSERT_NO_FATAL_FAILURE(clickUntil(
        widgetNamed(QStringLiteral("Pop out")), [&] { return app->map().first(popOut).has_value(); }, "Pop out"));
    const std::optional<Shown> pop = app->waitShown(popOut);
    ASSERT_TRUE(pop) << app->dump();
    const unsigned popWindow = pop->window.toUInt(nullptr, 16);
    // The window manager maps it; on a loaded machine that may take a while.
    EXPECT_TRUE(
        test::waitFor([&] { return desk->clientWindows().contains(popWindow) && desk->viewable(popWindow); }, 30000));
    EXPECT_TRUE(test::waitFor([&] { return readText(plan).contains("the plan stays\nbefore"); }, 5000))
        << readText(plan).toStdString();
    // The pop-out edits in the note page's Markdown editor.
    const auto popEditor
        = [&](const Shown& s) { return s.window == pop->window && s.kind == "widget" && s.cls == "DropAwareTextView"; };
    focusOn(popEditor, "the pop-out's editor");
    desk->chord(Desk::kEnd, {Desk::kControl});
    desk->type(QStringLiteral(" popped"));
    ASSERT_TRUE(app->waitShown([&](const Shown& s) {
        return s.window == pop->window && editorText(s) && s.text.endsWith(" popped");
    })) << app->dump();
    desk->closeWindow(popWindow);
    EXPECT_TRUE(app->waitGone([](const Shown& s) { return s.kind == "window" && s.cls == "NotePopOutWindow"; }));
    EXPECT_TRUE(
        test::waitFor([&] { return readText(plan).contains("\nbefore") && readText(plan).contains("popped"); }, 5000))
        << readText(plan).toStdString();

    // Twice in a hundred runs on a machine loaded past its cores the quit had not ended 20 s after the signal; the
    // log says how far the termination got.
    EXPECT_TRUE(app->quit()) << app->output().toStdString() << app->log().right(3000).toStdString();
}

TEST_P(NotesRoadEditors, ANoteIsFoundInRenamedTaggedMovedExportedAndDeletedToTheTrash)
{
    launch();
    showAllNotes();
    openFromList(QStringLiteral("Notes"));
    caretToEnd();
    desk->type(QStringLiteral("today"));
    ASSERT_TRUE(test::waitFor([&] { return readText(notes).contains("More notes later\ntoday"); }, 5000))
        << readText(notes).toStdString() << app->dump();

    // Find in the note: the counter counts the matches, Return steps to the next, Escape closes the bar.
    desk->chord('f', {Desk::kControl});
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.cls == "QLineEdit" && s.text == "Find in note" && s.has("focus");
    })) << app->dump();
    desk->type(QStringLiteral("notes"));
    EXPECT_TRUE(app->waitShown(widgetWithText(QStringLiteral("1 of 2")))) << app->dump();
    desk->chord(Desk::kReturn);
    EXPECT_TRUE(app->waitShown(widgetWithText(QStringLiteral("2 of 2")))) << app->dump();
    desk->chord(Desk::kEscape);
    EXPECT_TRUE(app->waitGone([](const Shown& s) { return s.cls == "QLineEdit" && s.name == "Find in note"; }))
        << app->dump();

    // Renamed in the title field: the file keeps its name and gets the new title.
    focusOn(object(QStringLiteral("noteTitleEditor")), "the title field");
    desk->chord('a', {Desk::kControl});
    desk->type(QStringLiteral("Loose ends"));
    EXPECT_TRUE(test::waitFor([&] { return readText(notes).contains("title: \"Loose ends\""); }, 5000))
        << readText(notes).toStdString();
    EXPECT_TRUE(app->waitShown([](const Shown& s) { return s.object == "noteCrumb" && s.text == "Loose ends"; }))
        << app->dump();

    // Tagged through the tags field.
    focusOn([](const Shown& s) { return s.cls == "QLineEdit" && s.text == "Add a tag"; }, "the tags field");
    desk->type(QStringLiteral("garden"));
    desk->chord(Desk::kReturn);
    EXPECT_TRUE(test::waitFor([&] { return readText(notes).contains("tags: [garden]"); }, 5000))
        << readText(notes).toStdString();
    EXPECT_TRUE(readText(notes).contains("More notes later\ntoday"));

    // Moved through the Move menu into the dictations, where the file is named after the title.
    clickOn(widgetNamed(QStringLiteral("Move to")), "the Move menu");
    clickOn(menuEntry(QStringLiteral("Dictations")), "Dictations in the Move menu");
    const QString moved = vault + QStringLiteral("/dictations/Loose ends.md");
    EXPECT_TRUE(test::waitFor([&] { return QFile::exists(moved) && !QFile::exists(notes); }, 5000))
        << filesUnder(vault).join(' ').toStdString();
    EXPECT_TRUE(readText(moved).contains("garden"));

    // Exported as PDF where the save panel is told.
    const QString pdf = test::makeTempDir(QStringLiteral("export")) + QStringLiteral("/Loose ends.pdf");
    clickOn(widgetNamed(QStringLiteral("Export note")), "the Export menu");
    clickOn(menuEntry(QStringLiteral("Export as PDF…")), "Export as PDF");
    // The panel proposes the title as the file's name; the folder is typed over it.
    EXPECT_TRUE(app->waitShown([](const Shown& s) { return s.object == "fileNameEdit" && s.text == "Loose ends.pdf"; }))
        << app->dump();
    focusOn(object(QStringLiteral("fileNameEdit")), "the file name field");
    // Keys sent while the window manager still hands the new panel the keyboard can miss it: type again then.
    for (int attempt = 0;
         attempt < 3 && !app->map().first([&](const Shown& s) { return s.object == "fileNameEdit" && s.text == pdf; });
         ++attempt) {
        desk->chord('a', {Desk::kControl});
        desk->type(pdf);
        app->waitShown([&](const Shown& s) { return s.object == "fileNameEdit" && s.text == pdf; }, 2000);
    }
    ASSERT_TRUE(app->waitShown([&](const Shown& s) { return s.object == "fileNameEdit" && s.text == pdf; }))
        << app->dump();
    // Return, as the panel's button can keep the "Open" it showed while the folder part was being typed. A Return
    // can be taken by the name field's completion list closing late: press it again while the panel stays.
    const auto exportPanel = [](const Shown& s) { return s.kind == "window" && s.cls == "QFileDialog"; };
    for (int attempt = 0; attempt < 3; ++attempt) {
        desk->chord(Desk::kReturn);
        if (app->waitGone(exportPanel, 5000))
            break;
    }
    EXPECT_TRUE(test::waitFor([&] { return readText(pdf).startsWith("%PDF-"); }, 10000)) << app->dump();

    // Deleted after the question: into the desktop trash with its record, as a file manager can put it back.
    clickOn(widgetNamed(QStringLiteral("Delete")), "Delete");
    ASSERT_TRUE(app->waitShown(widgetWithText(QStringLiteral("Delete this note?")))) << app->dump();
    clickOn([](const Shown& s) { return s.cls == "QPushButton" && s.text == "Delete"; }, "the Delete button");
    EXPECT_TRUE(test::waitFor([&] { return !QFile::exists(moved); }, 5000));
    EXPECT_TRUE(readText(app->trashDir() + QStringLiteral("/files/Loose ends.md")).contains("More notes later\ntoday"))
        << filesUnder(app->trashDir()).join(' ').toStdString();
    const QString info = readText(app->trashDir() + QStringLiteral("/info/Loose ends.md.trashinfo"));
    EXPECT_TRUE(info.startsWith(
        QStringLiteral("[Trash Info]\nPath=") + QString::fromLatin1(QUrl::toPercentEncoding(moved, "/"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\nDeletionDate=20"))) << info.toStdString();
    EXPECT_TRUE(app->waitGone(noteRow(QStringLiteral("Loose ends"))));

    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(NotesRoad, ANewNoteIsComposedAndSavedAndADraftOutlivesAKill)
{
    launch();
    const auto notesHolding = [&](const char* text) {
        QStringList out;
        for (const QString& f : filesUnder(vault, QStringLiteral("*.md")))
            if (readText(vault + QLatin1Char('/') + f).contains(QString::fromUtf8(text)))
                out << f;
        return out;
    };
    // A composer whose title reads `title` (a fresh one's shows its placeholder), from one press: the keys can come
    // while the note just saved is still being filed, and the new composer must not offer that note's words again.
    const auto composer = [&](const QString& title = QStringLiteral("Untitled")) {
        desk->chord('n', {Desk::kControl});
        return app->waitShown([&](const Shown& s) { return s.object == "newNoteTitle" && s.text == title; })
            && app->waitShown(widgetWithText(QStringLiteral("Save note")));
    };
    const auto into = [&](const char* name, const QString& text) {
        focusOn(object(QString::fromLatin1(name)), name);
        desk->type(text);
    };

    // Composed and saved: the note reaches the vault.
    ASSERT_TRUE(composer()) << app->dump();
    into("newNoteTitle", QStringLiteral("Seed order"));
    into("newNoteEditor", QStringLiteral("Tomatoes and basil"));
    desk->chord(Desk::kReturn, {Desk::kControl});
    // One note holds the body and its title. Read once per look: the saved note can still be renamed after its
    // title between two listings.
    const auto savedWith = [&](const char* body, const char* title) {
        QStringList holding;
        return test::waitFor(
                   [&] {
                       holding = notesHolding(body);
                       return holding.size() == 1
                           && readText(vault + QLatin1Char('/') + holding.first()).contains(title);
                   },
                   20000)
            ? ::testing::AssertionSuccess()
            : ::testing::AssertionFailure() << holding.join(QLatin1Char(' ')).toStdString() << "\n"
                                            << app->dump();
    };
    ASSERT_TRUE(savedWith("Tomatoes and basil", "Seed order"));

    // A second one, killed while it is typed: its draft is on disk half a second after the last key.
    ASSERT_TRUE(composer()) << app->dump();
    into("newNoteTitle", QStringLiteral("Garden plan"));
    into("newNoteEditor", QStringLiteral("Beans by the fence"));
    const QString draftsDir = app->dataDir() + QStringLiteral("/new-note-drafts");
    const auto drafts = [&] {
        QString out;
        for (const QString& f : filesUnder(draftsDir, QStringLiteral("new-note-draft.json")))
            out += readText(draftsDir + QLatin1Char('/') + f);
        return out;
    };
    ASSERT_TRUE(test::waitFor([&] { return drafts().contains("Beans by the fence"); }, 5000)) << drafts().toStdString();
    app->killHard();
    EXPECT_TRUE(notesHolding("Beans by the fence").isEmpty());

    // The next launch's composer brings it back, and saving it files it.
    launch();
    ASSERT_TRUE(composer(QStringLiteral("Garden plan"))) << app->dump();
    into("newNoteEditor", QString());
    desk->chord(Desk::kReturn, {Desk::kControl});
    EXPECT_TRUE(savedWith("Beans by the fence", "Garden plan"));
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(NotesRoad, AToggleFoldsAndOpensByItsChevronAndFoldingNeverWritesTheNote)
{
    const QString toggles = vault + QStringLiteral("/Toggles.md");
    const QByteArray text
        = "---\ntitle: Toggles\n---\nBefore the toggle\n<details>\n<summary>Steps</summary>\nthe hidden "
          "step\nand another\n</details>\nAfter the toggle\n";
    ASSERT_TRUE(writeText(toggles, text));
    launch();
    openFromList(QStringLiteral("Toggles"));
    const auto chevron = [](const Shown& s) { return s.kind == QLatin1String("chevron"); };
    const std::optional<Shown> first = app->waitSettled(chevron);
    ASSERT_TRUE(first) << app->dump();
    const unsigned window = app->mainWindow()->window.toUInt(nullptr, 16);
    // The editor as drawn, the pointer off it (no hover look) and the turn of the chevron over.
    const auto look = [&] {
        desk->moveTo(QPoint(0, 0));
        test::waitFor([] { return false; }, 600);
        return desk->shot(window);
    };
    // Pixels apart between two looks: a blinking caret is a few dozen, a line of text hidden or shown many more.
    const auto apart = [](const QImage& a, const QImage& b) {
        return test::differingShare(a, b, 0) * double(a.width()) * double(a.height());
    };
    const auto flipped = [&](const QString& from) {
        return [&, from] {
            const std::optional<Shown> c = app->map().first(chevron);
            return c && !c->has(from);
        };
    };
    const QString before = first->has(QStringLiteral("open")) ? QStringLiteral("open") : QStringLiteral("folded");
    const QImage asOpened = look();

    // A click on the chevron turns the toggle over: its body is hidden or shown.
    clickUntil(chevron, flipped(before), "the toggle's chevron");
    const QImage turned = look();
    EXPECT_GT(apart(asOpened, turned), 400);
    // Again, and the note looks as it opened.
    clickUntil(
        chevron, [&] { return !flipped(before)(); }, "the toggle's chevron, again");
    EXPECT_LT(apart(asOpened, look()), 200);

    // Fold all / unfold all from the keyboard turns it too. The chevron's clicks gave the editor the keyboard; a
    // click into its middle could land below the note's last block, which adds a line to the note.
    if (!hasKeyboard(editor()))
        focusOn(editor(), "the editor");
    desk->chord('t', {Desk::kControl, 0xffe9 /* Alt_L */});
    EXPECT_TRUE(test::waitFor(flipped(before), 5000)) << app->dump();
    EXPECT_GT(apart(asOpened, look()), 400);

    // Folding is how the note is shown, not what it holds: the file is never written.
    test::waitFor([] { return false; }, 1500);
    EXPECT_EQ(readText(toggles), QString::fromUtf8(text)) << readText(toggles).toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
    EXPECT_EQ(readText(toggles), QString::fromUtf8(text)) << readText(toggles).toStdString();
}

TEST_P(NotesRoadEditors, AMeetingNoteEditsItsNotesFindsInItsTurnsAndSavesItsTranscriptUnchanged)
{
    const QString standup = vault + QStringLiteral("/meetings/Standup.md");
    ASSERT_TRUE(writeText(standup, kStandup));
    launch();
    showAllNotes();
    openFromList(QStringLiteral("Weekly standup"));
    // The log names it a meeting whose transcript reads as speaker turns.
    EXPECT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("note opened: meetings/Standup.md [meeting_bubbles]")); },
        uiBudget(5000)))
        << app->log().toStdString();
    // The editor holds the notes only; the transcript is set apart.
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return editorText(s) && s.text.contains("ships on Friday") && !s.text.contains("Transcript");
    })) << app->dump();

    // The transcript panel shows the turns.
    clickUntil(
        widgetNamed(QStringLiteral("Transcript")),
        [&] { return app->map().first(object(QStringLiteral("noteTranscript"))).has_value(); }, "Transcript");
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == "noteTranscript" && s.text.startsWith("Me: Morning, let us start with the importer.");
    })) << app->dump();

    // Find in the note finds a word inside a turn, case and accents ignored, and marks it in the transcript.
    desk->chord('f', {Desk::kControl});
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.cls == "QLineEdit" && s.text == "Find in note" && s.has("focus");
    })) << app->dump();
    desk->type(QStringLiteral("CAFE"));
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == "noteTranscript" && s.name == "Transcript, 1 match";
    })) << app->dump();
    desk->chord(Desk::kEscape);

    // An edit of the summary autosaves; the transcript and raw transcript are written back byte for byte.
    caretToEnd(true);
    desk->type(QStringLiteral(" Bo fixes the crash."));
    EXPECT_TRUE(test::waitFor([&] { return readText(standup).contains("Bo fixes the crash."); }, 5000))
        << readText(standup).toStdString() << app->dump();
    const QByteArray written = readText(standup).toUtf8();
    EXPECT_TRUE(written.endsWith(kTranscriptSection)) << written.toStdString();
    EXPECT_TRUE(written.contains("## Summary\nThe importer ships on Friday. Bo fixes the crash.\n\n## Transcript"))
        << written.toStdString();

    // A transcript polished on disk meanwhile is never overwritten by the tail the page set apart at opening.
    // An edit is pending when the polish lands.
    const QByteArray polished = typeThenChangeOnDisk(standup,
        {QStringLiteral(" More."), QStringLiteral(" Again."), QStringLiteral(" Once more.")},
        [](const QByteArray& text) { return QByteArray(text).replace("one crash", "one rare crash"); });
    ASSERT_TRUE(polished.contains("one rare crash"));
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.kind == "widget" && s.text.contains("were not saved") && s.text.contains("Weekly standup");
    })) << app->dump();
    EXPECT_EQ(readText(standup).toUtf8(), polished);

    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// Settings as a user reaches them: Ctrl+, opens the page at the stored pane, the arrows walk the rail, Back to app
// returns to the note tab that was in front, the Dark tile turns the open window dark, and a second vault typed into
// Essentials is read once it is committed (and never for the partial paths on the way).
TEST_F(NotesRoad, SettingsOpenAtTheStoredPaneRestyleAtOnceAndTakeATypedVaultOnlyWhenCommitted)
{
    const QString second = test::makeTempDir(QStringLiteral("second"));
    ASSERT_TRUE(
        writeText(second + QStringLiteral("/Elsewhere.md"), "---\ntitle: Elsewhere\n---\nIn the second vault\n"));
    launch({}, QJsonObject {{"settingsSelectedSection", "appearance"}, {"appearance", "light"}});
    ASSERT_NO_FATAL_FAILURE(openFromList(QStringLiteral("Plan")));

    const auto paneTitle = [](const QString& title) {
        return [title](const Shown& s) { return s.object == QLatin1String("settingsPaneTitle") && s.text == title; };
    };
    desk->chord(',', {Desk::kControl});
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();
    const unsigned kDown = 0xff54, kUp = 0xff52;
    desk->chord(kDown);
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Dictation")))) << app->dump();
    desk->chord(kUp);
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return noteTabShown(s, QStringLiteral("Plan")); })) << app->dump();
    EXPECT_FALSE(app->map().first(paneTitle(QStringLiteral("Appearance"))));

    // Note statuses: a status added in the pane is one the note's status menu offers, and choosing it writes it
    // into the note. The rail goes back to Appearance, the pane the road goes on with.
    const auto railRow = [](const QString& text) {
        return [text](const Shown& s) { return s.kind == QLatin1String("item") && s.text == text; };
    };
    desk->chord(',', {Desk::kControl});
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();
    clickOn(railRow(QStringLiteral("Note statuses")), "the Note statuses row");
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Note statuses")))) << app->dump();
    focusOn(object(QStringLiteral("noteStatusNewName")), "the new status field");
    desk->type(QStringLiteral("Waiting on legal"));
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("noteStatusNewName") && s.text == QLatin1String("Waiting on legal");
    })) << app->dump();
    const auto added = [](const Shown& s) {
        return s.object == QLatin1String("noteStatusName") && s.text == QLatin1String("Waiting on legal");
    };
    clickUntil(
        object(QStringLiteral("noteStatusAdd")), [&] { return app->map().first(added).has_value(); }, "Add status");
    clickOn(railRow(QStringLiteral("Appearance")), "the Appearance row");
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return noteTabShown(s, QStringLiteral("Plan")); })) << app->dump();
    clickUntil(
        widgetNamed(QStringLiteral("Properties")),
        [&] { return app->map().first(object(QStringLiteral("noteStatus"))).has_value(); }, "Properties");
    // The status row offers the vault's statuses as the entries of its menu.
    const auto offered = [](const Shown& s) {
        return s.kind == QLatin1String("action") && s.text == QLatin1String("Waiting on legal");
    };
    clickUntil(
        object(QStringLiteral("noteStatus")), [&] { return app->map().first(offered).has_value(); }, "the status menu");
    clickOn(offered, "the new status");
    EXPECT_TRUE(
        test::waitFor([&] { return readText(plan).contains(QStringLiteral("status: Waiting on legal")); }, 5000))
        << readText(plan).toStdString();
    // Opened again: the same stored pane.
    desk->chord(',', {Desk::kControl});
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();

    const auto canvasColor = [&] { return settingsCanvasColor(); };
    desk->moveTo(QPoint(0, 0));
    ASSERT_TRUE(test::waitFor([&] { return canvasColor().lightness() > 200; }, 5000))
        << canvasColor().name().toStdString();
    clickUntil(
        object(QStringLiteral("appearanceTile.dark")),
        [&] { return app->log().contains(QStringLiteral("main window: appearance dark")); }, "the Dark tile");
    desk->moveTo(QPoint(0, 0));
    EXPECT_TRUE(test::waitFor([&] { return canvasColor().lightness() < 60; }, 5000))
        << canvasColor().name().toStdString();
    EXPECT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();
    // The window made anew in the dark keeps its tabs and the place settings return to.
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return noteTabShown(s, QStringLiteral("Plan")); })) << app->dump();
    desk->chord(',', {Desk::kControl});
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Appearance")))) << app->dump();

    // Essentials: the second vault typed key by key, then Return.
    clickOn([](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QLatin1String("Essentials"); },
        "the Essentials row");
    ASSERT_TRUE(app->waitShown(paneTitle(QStringLiteral("Essentials")))) << app->dump();
    focusOn(object(QStringLiteral("vaultFolderField")), "the folder field");
    desk->chord('a', {Desk::kControl});
    desk->type(second);
    desk->chord(Desk::kReturn);
    ASSERT_TRUE(
        test::waitFor([&] { return app->log().contains(QStringLiteral("reading and watching ") + second); }, 5000))
        << app->log().toStdString();
    const QStringList reads
        = app->log().split(QLatin1Char('\n')).filter(QStringLiteral("vault folder: reading and watching"));
    EXPECT_EQ(reads.size(), 1) << reads.join(QLatin1Char('\n')).toStdString();

    // Back to app, and the notes are the second vault's.
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    desk->chord('l', {Desk::kControl, 0xffe9 /* Alt_L */});
    EXPECT_TRUE(app->waitShown(noteRow(QStringLiteral("Elsewhere")))) << app->dump();
}

// The window is made anew in the other appearance, by the desktop or in settings; the open note came back at its top
// with the caret at its start.
TEST_P(NotesRoadEditors, AnAppearanceSwitchKeepsTheOpenNotesScrollAndCaret)
{
    test::FakeSettingsPortal portal;
    const std::optional<QString> bus = serveDesktopPortal(portal, 1);
    if (!bus)
        GTEST_SKIP() << "no private bus";
    QByteArray body = "---\ntitle: Long\n---\n";
    for (int i = 1; i <= 80; ++i)
        body += "Line " + QByteArray::number(i) + (i == 76 ? " of the [[Plan]]" : "") + "\n\n";
    const QString longNote = vault + QStringLiteral("/Long.md");
    ASSERT_TRUE(writeText(longNote, body));
    launch({}, QJsonObject {{"settingsSelectedSection", "appearance"}, {"appearance", "auto"}}, *bus);
    ASSERT_NO_FATAL_FAILURE(openFromList(QStringLiteral("Long")));
    // At the foot of the note, the caret a few lines up: what is typed there shows where it stands.
    caretToEnd();
    const unsigned kUp = 0xff52;
    for (int i = 0; i < 4; ++i)
        desk->chord(kUp);
    desk->type(QStringLiteral("A"));
    ASSERT_TRUE(test::waitFor([&] { return readText(longNote).contains(QStringLiteral("A")); }, 5000))
        << readText(longNote).toStdString();
    const auto link = [](const Shown& s) { return s.kind == QLatin1String("wikilink") && s.name == "Plan"; };
    std::optional<Shown> before = app->waitSettled(link);
    ASSERT_TRUE(before) << app->dump();
    const auto linkStays = [&] {
        return test::waitFor(
            [&] {
                const std::optional<Shown> after = app->map().first(link);
                return after && after->rect == before->rect;
            },
            5000);
    };

    // The desktop turns light while the note is in front: the link stands where it stood, and typing goes on
    // after what was typed before.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("main window: appearance light")); }))
        << app->log().toStdString();
    EXPECT_TRUE(linkStays()) << app->dump();
    waitForSettledEditor();
    desk->type(QStringLiteral("B"));
    EXPECT_TRUE(test::waitFor([&] { return readText(longNote).contains(QStringLiteral("AB")); }, 5000))
        << readText(longNote).toStdString();

    // Dark chosen in settings: back in the note, the link is where it was.
    before = app->waitSettled(link);
    ASSERT_TRUE(before) << app->dump();
    desk->chord(',', {Desk::kControl});
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("settingsPaneTitle") && s.text == QLatin1String("Appearance");
    })) << app->dump();
    // The desktop's dark of the launch logged the first one.
    const auto darkSwitches = [&] { return app->log().count(QStringLiteral("main window: appearance dark")); };
    const qsizetype darkBefore = darkSwitches();
    clickUntil(
        object(QStringLiteral("appearanceTile.dark")), [&] { return darkSwitches() > darkBefore; }, "the Dark tile");
    clickOn(widgetNamed(QStringLiteral("Back to app")), "Back to app");
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return noteTabShown(s, QStringLiteral("Long")); })) << app->dump();
    EXPECT_TRUE(linkStays()) << app->dump();
}

// System follows the desktop while the program runs: the settings portal on the test's bus says "prefer dark", then
// announces light.
TEST_F(NotesRoad, SystemAppearanceFollowsTheDesktopPortalWithoutARestart)
{
    test::FakeSettingsPortal portal;
    const std::optional<QString> bus = serveDesktopPortal(portal, 1);
    if (!bus)
        GTEST_SKIP() << "no private bus";
    launch({}, QJsonObject {{"settingsSelectedSection", "appearance"}, {"appearance", "auto"}}, *bus);
    desk->chord(',', {Desk::kControl});
    ASSERT_TRUE(app->waitShown([](const Shown& s) {
        return s.object == QLatin1String("settingsPaneTitle") && s.text == QLatin1String("Appearance");
    })) << app->dump();
    desk->moveTo(QPoint(0, 0));
    EXPECT_TRUE(test::waitFor([&] { return settingsCanvasColor().lightness() < 60; }, 5000))
        << settingsCanvasColor().name().toStdString() << app->log().toStdString();
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    EXPECT_TRUE(test::waitFor([&] { return settingsCanvasColor().lightness() > 200; }, 5000))
        << settingsCanvasColor().name().toStdString() << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("main window: appearance light")));
}

TEST_F(NotesRoad, InTheDarkAppearanceANoteReadsLightOnDarkWithItsTagFieldOfThePage)
{
    launch({}, QJsonObject {{"appearance", "dark"}});
    showAllNotes();
    openFromList(QStringLiteral("Plan"));
    const std::optional<Shown> window = app->mainWindow();
    const std::optional<Shown> text = app->waitSettled(editor());
    const std::optional<Shown> tags = app->waitSettled(widgetOfClass(QStringLiteral("TagTokenField")));
    ASSERT_TRUE(window && text && tags) << app->dump();
    // The editor's first lines hold the body text; the whole editor's face is the page behind it.
    const QImage shot = settledShot();
    const QPoint at = window->rect.topLeft();
    const QRgb background = face(shot.copy(text->rect.translated(-at)));
    const QImage body = shot.copy(QRect(text->rect.topLeft() - at, QSize(text->rect.width(), 80)));
    const QRgb ink = strongestInk(body, background);
    EXPECT_LT(luminance(background), 0.1) << "the page is not dark: " << QColor(background).name().toStdString();
    EXPECT_GE(contrast(ink, background), 4.5)
        << "body text " << QColor(ink).name().toStdString() << " on " << QColor(background).name().toStdString();
    // The tag field is a part of the page, not a white box on it.
    const QRgb field = face(shot.copy(tags->rect.translated(-at)));
    EXPECT_LT(contrast(field, background), 1.5)
        << "tag field " << QColor(field).name().toStdString() << " on " << QColor(background).name().toStdString();
    // The menu bar across the window's top is dark too, not a light strip over the dark page.
    const QRgb bar = face(shot.copy(QRect(QPoint(0, 0), QSize(window->rect.width(), 16))));
    EXPECT_LT(luminance(bar), 0.1) << "menu bar " << QColor(bar).name().toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// A picture of the vault's attachments, linked from a note in a folder by its path from there, shows in the note
// as the user opens it: the window's picture holds its colour over most of its area.
TEST_F(NotesRoad, ANotesPictureFromTheVaultsAttachmentsShowsInTheOpenNote)
{
    const QColor plot(200, 40, 160);
    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(plot);
    QDir(vault).mkpath(QStringLiteral("attachments"));
    ASSERT_TRUE(picture.save(vault + QStringLiteral("/attachments/plot.png")));
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Projects/Garden.md"),
        "---\ntitle: Garden\n---\nThe beds this spring\n\n![Plot](../attachments/plot.png)\n\nMore after it\n"));
    launch();
    showAllNotes();
    openFromList(QStringLiteral("Garden"));
    const auto plotPixels = [&] {
        const QImage shot = settledShot();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += (shot.pixel(x, y) | 0xFF000000u) == plot.rgb();
        return n;
    };
    // Drawn at its size or fitted to the column, never under a third of it.
    EXPECT_TRUE(test::waitFor([&] { return plotPixels() > 240 * 120 / 3; }, 10000)) << plotPixels();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// A click on a link opens its note in the tab, a Ctrl+click in a tab of its own; a link by title, by the piped
// label form, by path and by a note's alias all open the note they name.
TEST_P(NotesRoadEditors, AClickOnAWikilinkOpensItsNoteAndACtrlClickOpensItInANewTab)
{
    const QString links = vault + QStringLiteral("/Links.md");
    const QString quarter = vault + QStringLiteral("/Reading/Quarter.md");
    ASSERT_TRUE(writeText(quarter, "---\ntitle: Quarter review\naliases: [Q3 review]\n---\nHow the quarter went\n"));
    ASSERT_TRUE(writeText(links,
        "---\ntitle: Links\n---\nThe links of the week\n\nFirst [[Plan]] to read\n\nThen [[Kickoff|the kickoff]] "
        "after\n\nBy path [[Projects/Alpha/Kickoff]] too\n\nLast [[Q3 review]] for the quarter\n"));
    launch();
    showAllNotes();
    const auto link = [](const QString& inner) {
        return [inner](const Shown& s) { return s.kind == QLatin1String("wikilink") && s.object == inner; };
    };
    const auto activeTab = [&](const QString& title) {
        return app->map().first([&](const Shown& s) { return noteTabShown(s, title); }).has_value();
    };
    const auto tabCount = [&] { return app->map().all([](const Shown& s) { return s.kind == "tab"; }).size(); };
    // Ctrl+click: the linked note in a new tab beside, the note with the link kept in its own.
    openFromList(QStringLiteral("Links"));
    const qsizetype before = tabCount();
    const std::optional<Shown> plain = app->waitSettled(link(QStringLiteral("Plan")));
    ASSERT_TRUE(plain) << app->dump();
    desk->clickHolding(plain->center(), Desk::kControl);
    EXPECT_TRUE(test::waitFor([&] { return activeTab(QStringLiteral("Plan")); }, 5000)) << app->dump();
    EXPECT_EQ(tabCount(), before + 1) << app->dump();
    EXPECT_TRUE(app->map().first([](const Shown& s) { return s.kind == "tab" && s.name == "Links"; }).has_value())
        << app->dump();

    struct Case {
        const char* inner;
        const char* opens;
    } cases[] = {{"Kickoff|the kickoff", "Kickoff"}, {"Projects/Alpha/Kickoff", "Kickoff"},
        {"Q3 review", "Quarter review"}, {"Plan", "Plan"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        openFromList(QStringLiteral("Links"));
        const qsizetype tabs = tabCount();
        clickUntil(
            link(QString::fromUtf8(c.inner)), [&] { return activeTab(QString::fromUtf8(c.opens)); }, c.inner);
        // The link opened in the tab the note had: no tab more.
        EXPECT_LE(tabCount(), tabs) << app->dump();
        EXPECT_TRUE(app->waitSettled(editor())) << app->dump();
    }
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// At the first launch the note the application writes is selected in the list; a click on it showed an empty
// "Select a note to read it here." page instead of the note.
TEST_F(NotesRoad, AtTheFirstLaunchTheWelcomeNoteClickedInTheListOpens)
{
    for (const QString& path : {plan, kickoff, notes})
        ASSERT_TRUE(QFile::remove(path));
    launch({}, QJsonObject {{"firstRunNoteWritten", false}});
    showAllNotes();
    const QString title = QStringLiteral("How to use Tollvane");
    ASSERT_TRUE(app->waitShown(noteRow(title), 20000)) << app->dump();
    clickUntil(
        noteRow(title),
        [&] { return app->map().first([&](const Shown& s) { return noteTabShown(s, title); }).has_value(); },
        "the welcome note");
    EXPECT_TRUE(app->waitSettled(editor())) << app->dump();
    EXPECT_FALSE(app->map().first(widgetWithText(QStringLiteral("Select a note to read it here."))).has_value())
        << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// The window opened at its default size with the list alone every time: the size it was left at and the note tabs
// that were open come back at the next start.
TEST_F(NotesRoad, TheWindowSizeAndOpenTabsComeBackAtTheNextStart)
{
    launch();
    showAllNotes();
    openFromList(QStringLiteral("Notes"));
    openFromList(QStringLiteral("Plan"));
    const unsigned first = app->mainWindow()->window.toUInt(nullptr, 16);
    desk->resizeWindow(first, QSize(1100, 700));
    ASSERT_TRUE(test::waitFor([&] { return app->mainWindow()->rect.size() == QSize(1100, 700); }, 5000)) << app->dump();
    QStringList before;
    for (const Shown& s : app->map().all([](const Shown& s) { return s.kind == "tab"; }))
        before << s.name + (s.has("selected") ? "*" : "");
    ASSERT_TRUE(app->quit()) << app->output().toStdString();

    // The next start with the preferences the first left.
    QFile stored(home + QStringLiteral("/.config/Marrowbeck/preferences.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QJsonObject left = QJsonDocument::fromJson(stored.readAll()).object();
    EXPECT_TRUE(left.contains(QStringLiteral("mainWindowGeometry")));
    launch({}, left);
    EXPECT_TRUE(test::waitFor([&] { return app->mainWindow()->rect.size() == QSize(1100, 700); }, 5000)) << app->dump();
    QStringList after;
    test::waitFor([&] {
        after.clear();
        for (const Shown& s : app->map().all([](const Shown& s) { return s.kind == "tab"; }))
            after << s.name + (s.has("selected") ? "*" : "");
        return after == before;
    });
    EXPECT_EQ(after, before) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

// In the dark appearance the composer's tag field was a white box and its "Save to" picker listed its folders on
// one, their light names unreadable.
TEST_F(NotesRoad, InTheDarkAppearanceTheComposersTagFieldAndSaveToPickerAreDark)
{
    launch({}, QJsonObject {{"appearance", "dark"}});
    showAllNotes();
    desk->chord('n', {Desk::kControl});
    const std::optional<Shown> tagField = app->waitSettled(
        [](const Shown& s) { return s.kind == "widget" && s.cls == "QLineEdit" && s.text == "Add a tag"; });
    ASSERT_TRUE(tagField) << app->dump();
    {
        const QImage page = settledShot();
        const QPoint at = app->mainWindow()->rect.topLeft();
        const QRgb field = face(page.copy(tagField->rect.translated(-at)));
        EXPECT_LT(luminance(field), 0.1) << "tag field " << QColor(field).name().toStdString();
    }
    clickOn(object(QStringLiteral("newNoteDestination")), "the destination button");
    const std::optional<Shown> picker = app->waitSettled(object(QStringLiteral("folderSavePicker")));
    ASSERT_TRUE(picker) << app->dump();
    const std::optional<Shown> list = app->waitSettled(
        [&](const Shown& s) { return s.kind == "widget" && s.cls == "QScrollArea" && picker->rect.contains(s.rect); });
    ASSERT_TRUE(list) << app->dump();
    // The picker is a window of its own: its picture from the X server, with the pointer left on it.
    const unsigned pickerWindow = picker->window.toUInt(nullptr, 16);
    const std::optional<Shown> pickerTop
        = app->waitShown([&](const Shown& s) { return s.kind == "window" && s.window == picker->window; });
    ASSERT_TRUE(pickerTop) << app->dump();
    test::waitFor([] { return false; }, 300);
    const QImage shot = desk->shot(pickerWindow);
    const QRgb listFace = face(shot.copy(list->rect.translated(-pickerTop->rect.topLeft())));
    EXPECT_LT(luminance(listFace), 0.1) << QColor(listFace).name().toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}
