// The notes road with the developer preference "editorTextView2" set: the note page builds the second text view,
// which opens a 10,000-line note styled at its end and inside a 3,000-line stretch without a blank line, ticks a
// task into the file, converts a block from the slash menu, leaves "/usr" as typed, restyles a typed line and opens
// a wikilink's note. The real program on a private X server, its notes in a temporary vault.
#include "app/tests/VaultRoadFixture.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

constexpr unsigned kPageUp = 0xff55;

// Cycles of headings, prose, lists, tasks, callouts, fences and quotes, then 3,000 lines of lists, tasks and
// prose with no blank line between them.
QByteArray longNote()
{
    const QStringList cycle {QStringLiteral("# Heading %1"),
        QStringLiteral("A paragraph with **bold words** and a [[Other]] link in it, %1."),
        QStringLiteral("- A list item %1"), QStringLiteral("- [ ] A task to do %1"), QStringLiteral("- [x] A task done %1"),
        QString(), QStringLiteral("> [!note] A callout %1"), QStringLiteral("> with a body line"), QString(),
        QStringLiteral("```"), QStringLiteral("let value = %1;"), QStringLiteral("```"), QStringLiteral("> A quote %1"),
        QStringLiteral("1. First numbered"), QStringLiteral("2. Second numbered"), QString()};
    QStringList lines;
    for (int i = 0; i < 7000; ++i) {
        const QString& line = cycle[i % cycle.size()];
        lines << (line.contains(u'%') ? line.arg(i / cycle.size()) : line);
    }
    for (int i = 0; i < 3000; ++i)
        lines << (i % 2 == 0 ? QStringLiteral("- [ ] A task in the long stretch %1").arg(i)
                             : QStringLiteral("- An item in the long stretch %1 with **bold**").arg(i));
    return lines.join(u'\n').toUtf8();
}

class TextView2Road : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        writeText(vault + QStringLiteral("/Other.md"), "# Other\n\nThe other note.\n");
    }

    // The program opens the note from outside with the second text view switched on.
    void open(const QString& note)
    {
        const QJsonObject prefs {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true},
            {"editorTextView2", true}};
        app = std::make_unique<RoadApp>(home, x->display(), prefs);
        app->start({note});
        ASSERT_TRUE(app->waitUntilShown()) << app->dump() << app->output().toStdString();
        ASSERT_TRUE(app->waitShown([](const Shown& s) { return textView(s) && s.has("focus"); }, 30000))
            << app->dump();
    }

    static bool textView(const Shown& s)
    {
        return s.kind == QLatin1String("widget") && s.cls == QLatin1String("MarkdownTextView2HostTextView");
    }
    // A task box the chrome painted: its line was styled (the marker concealed).
    std::function<bool(const Shown&)> taskBox(const QString& lineText) const
    {
        return [lineText](const Shown& s) {
            return s.kind == QLatin1String("checkbox") && s.cls == QLatin1String("TaskBox") && s.text.contains(lineText);
        };
    }
    // The task lines of the long stretch on screen all show a painted box: the tasks are every other line, so the
    // numbers run in steps of two between the first and the last shown. A line left raw breaks the run.
    bool stretchStyledOnScreen(int timeoutMs)
    {
        static const QRegularExpression number(QStringLiteral("long stretch (\\d+)$"));
        QList<int> shown;
        const bool ok = test::waitFor(
            [&] {
                shown.clear();
                for (const Shown& s : app->map().all(taskBox(QStringLiteral("long stretch"))))
                    if (const auto m = number.match(s.text); m.hasMatch())
                        shown << m.captured(1).toInt();
                std::sort(shown.begin(), shown.end());
                if (shown.size() < 5)
                    return false;
                for (int i = 1; i < shown.size(); ++i)
                    if (shown[i] != shown[i - 1] + 2)
                        return false;
                return true;
            },
            timeoutMs);
        if (!ok) {
            QStringList numbers;
            for (int n : shown)
                numbers << QString::number(n);
            ADD_FAILURE() << "task boxes on screen: " << numbers.join(u' ').toStdString();
        }
        return ok;
    }
    bool fileHas(const QString& path, const QString& text, int timeoutMs = 8000)
    {
        return test::waitFor([&] { return readText(path).contains(text); }, timeoutMs);
    }

    QString vault;
};

TEST_F(TextView2Road, ALongNoteOpensStyledAtItsEndAndInsideTheStretchWithoutBlankLines)
{
    const QString note = vault + QStringLiteral("/Long.md");
    writeText(note, longNote());
    open(note);
    EXPECT_TRUE(app->waitShown(taskBox(QStringLiteral("A task to do 0")))) << app->dump();
    // The note opens with the caret at its end: to the top and back, as a reader would.
    desk->chord(Desk::kHome, {Desk::kControl});
    desk->chord(Desk::kEnd, {Desk::kControl});
    EXPECT_TRUE(app->waitShown(taskBox(QStringLiteral("long stretch 2998")), 20000)) << app->dump();
    EXPECT_TRUE(stretchStyledOnScreen(20000)) << app->dump();
    // Well inside the stretch, thousands of lines from the nearest blank line.
    for (int i = 0; i < 40; ++i)
        desk->chord(kPageUp);
    EXPECT_TRUE(app->waitShown(
        [](const Shown& s) {
            return s.kind == QLatin1String("checkbox") && s.text.contains(QStringLiteral("long stretch"))
                && !s.text.contains(QStringLiteral("long stretch 29"));
        },
        20000))
        << app->dump();
    EXPECT_TRUE(stretchStyledOnScreen(20000)) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

TEST_F(TextView2Road, TasksSlashMenuTypingAndWikilinksWorkAsInTheDefaultEditor)
{
    const QString plan = vault + QStringLiteral("/Plan.md");
    writeText(plan, "# Plan\n\nSee [[Other]] for more.\n\n- [ ] First task\n- [ ] Second task\n\nEnd line");
    open(plan);
    ASSERT_TRUE(app->waitShown(taskBox(QStringLiteral("Second task")))) << app->dump();

    // "/" and the Heading 1 row convert the new line; the query typed after the slash goes with it.
    desk->chord(Desk::kEnd, {Desk::kControl});
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("/"));
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return s.object == QLatin1String("textView2SlashMenu"); }))
        << app->dump();
    desk->type(QStringLiteral("heading 1"));
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("Big"));
    EXPECT_TRUE(fileHas(plan, QStringLiteral("End line\n# Big"))) << readText(plan).toStdString();

    // "/usr" matches no row: Return closes the menu and changes nothing.
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("/usr"));
    desk->chord(Desk::kReturn);
    EXPECT_TRUE(fileHas(plan, QStringLiteral("# Big\n/usr"))) << readText(plan).toStdString();
    EXPECT_TRUE(test::waitFor(
        [&] { return !app->map().first([](const Shown& s) { return s.object == QLatin1String("textView2SlashMenu"); }); },
        5000))
        << app->dump();

    // "[[" and part of a title, then Return: the link to that note is completed, the line not broken.
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("See [[Oth"));
    ASSERT_TRUE(app->waitShown([](const Shown& s) { return s.object == QLatin1String("textView2NoteLinkMenu"); }))
        << app->dump();
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral(" too"));
    EXPECT_TRUE(fileHas(plan, QStringLiteral("\nSee [[Other]] too"))) << readText(plan).toStdString();

    // A typed line restyles at once: its task marker turns into a painted box.
    desk->chord(Desk::kEnd, {Desk::kControl});
    desk->chord(Desk::kReturn);
    desk->type(QStringLiteral("- [ ] Typed task"));
    EXPECT_TRUE(app->waitShown(taskBox(QStringLiteral("Typed task")))) << app->dump();

    // A click on a task's box ticks it in the file.
    const auto box = app->waitSettled(taskBox(QStringLiteral("Second task")));
    ASSERT_TRUE(box) << app->dump();
    desk->click(box->center());
    EXPECT_TRUE(fileHas(plan, QStringLiteral("- [x] Second task"))) << readText(plan).toStdString();
    EXPECT_TRUE(readText(plan).contains(QStringLiteral("- [ ] First task")));

    // Off the caret's line a wikilink opens its note.
    desk->chord(Desk::kHome, {Desk::kControl});
    clickOn(
        [](const Shown& s) { return s.kind == QLatin1String("wikilink") && s.name == QLatin1String("Other"); },
        "the wikilink");
    EXPECT_TRUE(app->waitShown([](const Shown& s) {
        return s.kind == QLatin1String("tab") && s.name == QLatin1String("Other") && s.has(QStringLiteral("selected"));
    })) << app->dump();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

} // namespace
