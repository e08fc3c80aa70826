// The copilot's answers on the notes road, in the real program on a private X server with an Ollama server on
// loopback: a formatted answer whose note link and citation chip open the Zürich note while its web link opens
// nothing (an "xdg-open" on PATH records any call), Copy puts the Markdown on the X clipboard, a question's choice
// dims once a plan waits, the approved plan writes both notes with their previews and ticks its steps, Undo restores
// one note byte for byte, and the trace opens to the search the agent made. Every click goes through XTest onto what
// the widget map says the row painted there.
#include "app/tests/CopilotRoadFixture.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using test::FakeHttpResponse;

namespace {

class CopilotAnswersRoad : public copilotroad::CopilotPanelRoad {
protected:
    // What a transcript row painted for a click: a link, chip, Copy, choice, Undo, the trace's toggle and lines.
    static std::function<bool(const Shown&)> part(const QString& object, const QString& text = {})
    {
        return [object, text](const Shown& s) {
            return s.kind == QLatin1String("part") && s.object == object && (text.isEmpty() || s.text == text);
        };
    }
    static std::function<bool(const Shown&)> enabledPart(const QString& object, const QString& text)
    {
        return [match = part(object, text)](const Shown& s) { return match(s) && !s.has("disabled"); };
    }
    bool selectedTab(const QString& title) const
    {
        return app->map()
            .first(
                [&](const Shown& s) { return s.kind == QLatin1String("tab") && s.name == title && s.has("selected"); })
            .has_value();
    }
    QString clipboard(const QString& selection = QStringLiteral("clipboard")) const
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-display", x->display(), "-selection", selection, "-o"});
        xclip.waitForFinished(test::scaledMs(10000));
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }
    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The wheel turned up one notch over `at`, as a hand scrolls.
    void scrollUp(QPoint at)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x->display());
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "4"});
        xdotool.waitForFinished(test::scaledMs(10000));
    }
    // Where the transcript's rows stand in the map now.
    QList<QRect> transcriptRows() const
    {
        QList<QRect> out;
        for (const Shown& s : app->map().all(row([](const Shown&) { return true; })))
            out << s.rect;
        return out;
    }
    // Scrolls the transcript up a notch at a time until `match` shows, each notch looked at once the map has it, so
    // a busy machine's late map never lets the wheel run past a row.
    bool scrollUntil(const std::function<bool(const Shown&)>& match)
    {
        for (int attempt = 0; attempt < 80 && !app->map().first(match); ++attempt) {
            const std::optional<Shown> list = app->map().first(object(QStringLiteral("copilotTranscript")));
            if (!list)
                return false;
            const QList<QRect> before = transcriptRows();
            scrollUp(list->center());
            if (!test::waitFor([&] { return transcriptRows() != before; }, uiBudget(2000)))
                break; // at the top
        }
        return app->map().first(match).has_value();
    }
    void replyWith(const QString& json) { server.enqueue("POST", "/api/chat", copilotroad::streamed({json}, 0)); }
};

} // namespace

TEST_F(CopilotAnswersRoad, AnswersOpenTheirNotesPlansWriteAndOneChangeIsUndone)
{
    // A recording opener first on PATH: nothing in an answer may reach it.
    const QString bin = test::makeTempDir(QStringLiteral("bin"));
    const QString opened = bin + QStringLiteral("/opened.txt");
    ASSERT_TRUE(writeText(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\necho \"$@\" >> '" + opened.toUtf8() + "'\n"));
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    launch(true);
    qputenv("PATH", path);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();

    // A search, a read, and a formatted answer.
    const QString markdown = QStringLiteral("## Where we go\n- [Zürich](Trips/Zürich) is where we go\n"
                                            "- [timetable](https://example.com/trains) lists the trains\n"
                                            "- We take the **night train**");
    replyWith(QStringLiteral("{\"tool\": \"search_vault\", \"arguments\": {\"query\": \"Zürich\"}}"));
    replyWith(QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"Trips/Zürich.md\"}}"));
    replyWith(QString::fromUtf8(QJsonDocument(QJsonObject {{"answer", markdown}}).toJson(QJsonDocument::Compact)));
    ask(QStringLiteral("Where do we go?"));
    const std::optional<Shown> link
        = app->waitSettled(part(QStringLiteral("copilotLink"), QStringLiteral("Zürich")), 40000);
    ASSERT_TRUE(link) << app->dump();
    EXPECT_EQ(link->name, QStringLiteral("Trips/Zürich.md"));
    ASSERT_TRUE(app->waitShown(part(QStringLiteral("copilotCitation"), QStringLiteral("Zürich")))) << app->dump();
    // The row's text is the Markdown as the model wrote it (the map writes line breaks as blanks).
    EXPECT_TRUE(app->map().first(rowText(QString(markdown).replace(u'\n', u' ')))) << app->dump();
    EXPECT_FALSE(app->map().first(part(QStringLiteral("copilotLink"), QStringLiteral("timetable"))));

    desk->click(link->center());
    ASSERT_TRUE(test::waitFor([&] { return selectedTab(QStringLiteral("Zürich")); }, uiBudget(10000))) << app->dump();

    // Back on Groceries: the web link, one line under the note link, opens nothing; the chip opens Zürich again.
    openNote(QStringLiteral("Groceries"));
    const std::optional<Shown> again = app->waitSettled(part(QStringLiteral("copilotLink"), QStringLiteral("Zürich")));
    ASSERT_TRUE(again) << app->dump();
    desk->click(QPoint(again->rect.left() + 12, again->center().y() + again->rect.height() + 7));
    clickOn(part(QStringLiteral("copilotCitation"), QStringLiteral("Zürich")), "the citation chip");
    ASSERT_TRUE(test::waitFor([&] { return selectedTab(QStringLiteral("Zürich")); }, uiBudget(10000))) << app->dump();
    EXPECT_FALSE(QFile::exists(opened)) << readText(opened).toStdString();

    clickOn(part(QStringLiteral("copilotCopy"), QStringLiteral("Copy")), "Copy");
    ASSERT_TRUE(app->waitShown(part(QStringLiteral("copilotCopy"), QStringLiteral("Copied")))) << app->dump();
    EXPECT_EQ(clipboard(), markdown);
    EXPECT_TRUE(app->waitShown(part(QStringLiteral("copilotCopy"), QStringLiteral("Copy")))) << app->dump();

    // A question with choices, then a plan for two notes: once the plan waits, the question's choice is spent.
    const QString zurich = vault + QStringLiteral("/Trips/Zürich.md");
    const QString groceries = vault + QStringLiteral("/Groceries.md");
    const QByteArray groceriesBefore = bytes(groceries);
    replyWith(QStringLiteral("{\"tool\": \"ask_user\", \"arguments\": {\"question\": \"Which notes?\", "
                             "\"options\": [\"Trip and shopping\", \"Only the trip\"]}}"));
    replyWith(QStringLiteral(
        "{\"tool\": \"propose_plan\", \"arguments\": {\"steps\": [{\"action\": \"add the nights\", "
        "\"target\": \"Trips/Zürich.md\"}, {\"action\": \"add cheese\", \"target\": \"Groceries.md\"}]}}"));
    replyWith(QStringLiteral(
        "{\"tool\": \"edit_note\", \"arguments\": {\"relative_path\": \"Trips/Zürich.md\", \"old_text\": "
        "\"by the lake\", \"new_text\": \"by the lake for two nights\"}}"));
    replyWith(
        QStringLiteral("{\"tool\": \"edit_note\", \"arguments\": {\"relative_path\": \"Groceries.md\", \"old_text\": "
                       "\"Milk, bread.\", \"new_text\": \"Milk, bread, cheese.\"}}"));
    replyWith(QStringLiteral("{\"answer\": \"Added the nights and the cheese.\"}"));
    ask(QStringLiteral("Note the plan"));
    clickOn(enabledPart(QStringLiteral("copilotChoice"), QStringLiteral("Trip and shopping")), "the question's choice");
    ASSERT_TRUE(app->waitShown(enabledPart(QStringLiteral("copilotChoice"), QStringLiteral("Approve")), 30000))
        << app->dump();
    const std::optional<Shown> spent
        = app->map().first(part(QStringLiteral("copilotChoice"), QStringLiteral("Trip and shopping")));
    ASSERT_TRUE(spent) << app->dump();
    EXPECT_TRUE(spent->has("disabled"));
    EXPECT_EQ(bytes(groceries), groceriesBefore); // nothing is written while the plan waits
    clickOn(enabledPart(QStringLiteral("copilotChoice"), QStringLiteral("Approve")), "Approve");
    ASSERT_TRUE(app->waitShown(rowText(QStringLiteral("Added the nights and the cheese.")), 40000)) << app->dump();
    EXPECT_TRUE(bytes(zurich).contains("by the lake for two nights"));
    EXPECT_TRUE(bytes(groceries).contains("Milk, bread, cheese."));
    QStringList previews;
    for (const Shown& s : app->map().all(part(QStringLiteral("copilotPreview"))))
        previews << s.text;
    EXPECT_EQ(previews.size(), 2) << app->dump();

    // Undo the groceries change: the file is as it was, byte for byte, and its Undo dims.
    // The thread may still be settling under the new rows: the click goes where the last Undo stands once it
    // stands still, and again where it stands then if the first came to nothing.
    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        QList<Shown> undos;
        ASSERT_TRUE(test::waitFor(
            [&] {
                const QList<Shown> before = undos;
                undos = app->map().all(enabledPart(QStringLiteral("copilotUndo"), QStringLiteral("Undo")));
                return undos.size() == 2 && before.size() == 2 && before.last().rect == undos.last().rect;
            },
            uiBudget(10000)))
            << app->dump();
        desk->click(undos.last().center());
        undone = test::waitFor([&] { return bytes(groceries) == groceriesBefore; }, uiBudget(5000));
    }
    ASSERT_TRUE(undone) << bytes(groceries).toStdString();
    ASSERT_TRUE(app->waitShown([&](const Shown& s) {
        return part(QStringLiteral("copilotUndo"))(s) && s.has("disabled") && s.name == QStringLiteral("Undone");
    })) << app->dump();
    EXPECT_TRUE(bytes(zurich).contains("by the lake for two nights"));

    ASSERT_TRUE(
        scrollUntil(part(QStringLiteral("copilotPlanStep"), QStringLiteral("1. add the nights: Trips/Zürich.md"))))
        << app->dump();
    QStringList steps;
    for (const Shown& s : app->map().all(part(QStringLiteral("copilotPlanStep"))))
        steps << s.text + u'|' + s.state.join(u',');
    EXPECT_EQ(steps, (QStringList {"1. add the nights: Trips/Zürich.md|done", "2. add cheese: Groceries.md|done"}));

    // The first reply's trace, the topmost, opens to the search it made.
    ASSERT_TRUE(scrollUntil(rowText(QStringLiteral("Where do we go?")))) << app->dump();
    const auto firstTrace = part(QStringLiteral("copilotTraceToggle"));
    clickOn(firstTrace, "the first trace");
    ASSERT_TRUE(
        app->waitShown(part(QStringLiteral("copilotTraceLine"), QStringLiteral("Searching notes for Zürich 1 result"))))
        << app->dump();
}

// An answer's words are selected with the mouse and copied with Ctrl+C, and Ctrl+A takes the whole answer; the
// composer's note chip follows the note open now, which is the one a send attaches.
TEST_F(CopilotAnswersRoad, AnAnswersTextIsSelectedAndCopiedAndTheChipFollowsTheOpenNote)
{
    launch(true);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    const auto chip = [&](const QString& text) {
        return
            [text](const Shown& s) { return s.object == QLatin1String("copilotContextChip") && s.name.endsWith(text); };
    };
    ASSERT_TRUE(app->waitShown(chip(QStringLiteral("Groceries.md")))) << app->dump();
    openNote(QStringLiteral("Zürich"));
    ASSERT_TRUE(app->waitShown(chip(QStringLiteral("Trips/Zürich.md")))) << app->dump();

    const QString answer = QStringLiteral("We take the night train to Vienna and book the hotel by the lake.");
    replyWith(QString::fromUtf8(QJsonDocument(QJsonObject {{"answer", answer}}).toJson(QJsonDocument::Compact)));
    ask(QStringLiteral("How do we go?"));
    const std::optional<Shown> row = app->waitSettled(rowText(answer), 40000);
    ASSERT_TRUE(row) << app->dump();
    ASSERT_TRUE(replyEnded()) << app->dump();
    EXPECT_TRUE(test::waitFor([&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(server.requests().first().body.contains("attached page: Trips/Zürich.md"));

    // From the answer's first letter across its first words.
    const std::optional<Shown> settled = app->waitSettled(rowText(answer));
    ASSERT_TRUE(settled);
    const QPoint from(settled->rect.left() + 2, settled->rect.top() + 14);
    desk->drag(from, from + QPoint(std::min(160, settled->rect.width() / 2), 0));
    desk->chord('c', {Desk::kControl});
    QString copied;
    test::waitFor([&] { return !(copied = clipboard()).isEmpty(); }, uiBudget(5000));
    EXPECT_FALSE(copied.isEmpty()) << app->dump();
    EXPECT_TRUE(answer.startsWith(copied) || answer.contains(copied)) << copied.toStdString();
    EXPECT_LT(copied.size(), answer.size()) << copied.toStdString();
    // The drag offered the same words as the X11 primary selection.
    EXPECT_TRUE(test::waitFor([&] { return clipboard(QStringLiteral("primary")) == copied; }, uiBudget(5000)))
        << clipboard(QStringLiteral("primary")).toStdString();

    desk->chord('a', {Desk::kControl});
    desk->chord('c', {Desk::kControl});
    EXPECT_TRUE(test::waitFor([&] { return clipboard() == answer; }, uiBudget(5000))) << clipboard().toStdString();
    // Ctrl+A offers the whole answer as the primary selection too, as a text view does.
    EXPECT_TRUE(test::waitFor([&] { return clipboard(QStringLiteral("primary")) == answer; }, uiBudget(5000)))
        << clipboard(QStringLiteral("primary")).toStdString();
}

// A citation or link brings its note to the front in its tab from every page, whether or not the note is the one
// selected: from Home for another note, then for the note already selected from Home, from Settings and from the
// chat's own tab (its link and its chip), where only a change of selection used to move the tabs.
TEST_F(CopilotAnswersRoad, ACitationShowsItsNoteFromEveryPageSelectedOrNot)
{
    launch(true);
    openNote(QStringLiteral("Groceries"));
    clickOn(object(QStringLiteral("copilotLauncher")), "the strip's button");
    ASSERT_TRUE(app->waitShown(object(QStringLiteral("copilotPanel")))) << app->dump();
    replyWith(QStringLiteral("{\"tool\": \"search_vault\", \"arguments\": {\"query\": \"Zürich\"}}"));
    replyWith(QStringLiteral("{\"tool\": \"read_note\", \"arguments\": {\"relative_path\": \"Trips/Zürich.md\"}}"));
    replyWith(QStringLiteral("{\"answer\": \"[Zürich](Trips/Zürich.md) says we take the night train.\"}"));
    ask(QStringLiteral("What did we decide in Zürich?"));
    const auto citation = part(QStringLiteral("copilotCitation"), QStringLiteral("Zürich"));
    const auto link = part(QStringLiteral("copilotLink"), QStringLiteral("Zürich"));
    ASSERT_TRUE(app->waitShown(citation, 40000)) << app->dump();
    const auto inFront = [&](const std::function<bool(const Shown&)>& page, const char* from) {
        EXPECT_TRUE(test::waitFor([&] { return selectedTab(QStringLiteral("Zürich")); }, uiBudget(10000)))
            << "from " << from << "\n" << app->dump();
        EXPECT_TRUE(app->waitGone(page)) << "the note stayed behind " << from << "\n" << app->dump();
    };

    const auto homeRow = [](const Shown& s) { return s.kind == QLatin1String("item") && s.text == QStringLiteral("Home"); };
    const auto homePage = widgetOfClass(QStringLiteral("HomeTodayView"));
    clickOn(homeRow, "Home");
    ASSERT_TRUE(app->waitShown(homePage)) << app->dump();
    clickOn(citation, "the citation chip");
    inFront(homePage, "Home, another note");

    // Zürich is the selected note now.
    clickOn(homeRow, "Home");
    ASSERT_TRUE(app->waitShown(homePage)) << app->dump();
    clickOn(citation, "the citation chip");
    inFront(homePage, "Home");

    const auto settingsPage = object(QStringLiteral("settingsPaneTitle"));
    clickOn([](const Shown& s) {
        return s.cls.endsWith(QLatin1String("SidebarNavRow")) && s.name == QLatin1String("Settings") && !s.rect.isEmpty();
    }, "Settings");
    ASSERT_TRUE(app->waitShown(settingsPage)) << app->dump();
    clickOn(citation, "the citation chip");
    inFront(settingsPage, "Settings");

    // The chat in a tab of its own: its link and its chip each bring the note's tab back to the front.
    clickOn(object(QStringLiteral("copilotOpenAsTab")), "Open as tab");
    const auto chatTab = object(QStringLiteral("copilotChatTab"));
    ASSERT_TRUE(app->waitShown(chatTab)) << app->dump();
    clickOn(link, "the note link");
    inFront(chatTab, "the chat tab's link");
    // Back to the chat's tab through the panel, as the tab strip may have moved it under its badge.
    desk->chord('k', {Desk::kControl, 0xffe9 /* Alt_L */});
    clickOn(object(QStringLiteral("copilotOpenAsTab")), "Open as tab");
    ASSERT_TRUE(app->waitShown(chatTab)) << app->dump();
    clickOn(citation, "the citation chip");
    inFront(chatTab, "the chat tab's chip");
}
