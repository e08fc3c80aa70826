// The notes road on a generated vault of 10,000 notes: the real program on a private X server, driven through
// XTest, while a watcher of the test's own pings the window (_NET_WM_PING, answered on the program's main thread)
// every 20 ms. A window that leaves a ping unanswered for long is frozen, whatever it shows.
#include "app/tests/WindowRoadDriver.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <random>

using namespace tollvane;
using namespace tollvane::road;

namespace {

constexpr int kLargeVaultNotes = 10000;

// Writes the vault: nested folders, frontmatter with tags, links to earlier notes, dated tasks, some non-ASCII
// text. One title ("Harbour ledger") is unique, for the search.
void writeLargeVault(const QString& root)
{
    static const char* const words[] = {"plan", "review", "budget", "design", "launch", "customer", "idea", "draft",
        "roadmap", "quarter", "team", "decision", "research", "release", "garden", "recipe", "café", "проект"};
    static const char* const tops[] = {"Projects", "Meetings", "Journal", "Ideas", "Reading", "Archive"};
    std::mt19937 rng(90210);
    const auto word = [&] { return QString::fromUtf8(words[rng() % std::size(words)]); };
    for (int i = 0; i < kLargeVaultNotes; ++i) {
        const QString title
            = i == 4321 ? QStringLiteral("Harbour ledger") : word() + u' ' + word() + u' ' + QString::number(i);
        const QString folder
            = QString::fromLatin1(tops[rng() % std::size(tops)]) + u'/' + word() + u' ' + QString::number(rng() % 12);
        QString text = QStringLiteral("---\ntitle: ") + title + QStringLiteral("\ntags: [") + word()
            + QStringLiteral("]\n---\n");
        for (int s = 0; s < 4 + int(rng() % 12); ++s)
            text += word() + u' ' + word() + u' ' + word() + QStringLiteral(". ");
        if (i > 0)
            text += QStringLiteral("\nSee [[") + word() + QStringLiteral("]] and note ") + QString::number(rng() % i);
        if (i % 7 == 0)
            text += QStringLiteral("\n- [ ] follow up by 2026-03-0") + QString::number(1 + i % 9);
        writeText(root + u'/' + folder + u'/' + title + QStringLiteral(".md"), text.toUtf8() + "\n");
    }
}

// Pings the window from a thread of its own and keeps the longest wait for an answer.
class FreezeWatch {
public:
    // `window` names the main window now: the program may make its window again (a new appearance).
    FreezeWatch(const QString& display, std::function<unsigned()> window)
        : m_windowNow(std::move(window))
    {
        m_x = X11Connection::open(display.toLatin1().constData(), &m_error);
        if (!m_x)
            return;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, &mask);
        m_protocols = m_x->atom("WM_PROTOCOLS");
        m_ping = m_x->atom("_NET_WM_PING");
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
    }
    ~FreezeWatch()
    {
        m_stop = true;
        if (m_thread)
            m_thread->wait();
    }
    bool ready() const { return m_x != nullptr; }
    // The longest the window has kept a ping unanswered so far, in ms.
    qint64 longest() const { return m_longest.load(); }
    qint64 answered() const { return m_answered.load(); }

private:
    void run()
    {
        xcb_connection_t* c = m_x->connection();
        QElapsedTimer clock;
        clock.start();
        uint32_t serial = 0;
        QMap<uint32_t, qint64> waiting; // serial -> when sent
        QSet<unsigned> gone; // the map may still name a window made again
        unsigned window = 0;
        qint64 sentAt = -1000;
        while (!m_stop) {
            if (!window || gone.contains(window)) {
                window = m_windowNow();
                QThread::usleep(5000);
                continue;
            }
            if (clock.elapsed() - sentAt >= 20) {
                xcb_client_message_event_t e {};
                e.response_type = XCB_CLIENT_MESSAGE;
                e.format = 32;
                e.window = window;
                e.type = m_protocols;
                e.data.data32[0] = m_ping;
                e.data.data32[1] = ++serial;
                e.data.data32[2] = window;
                xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
                xcb_flush(c);
                sentAt = clock.elapsed();
                waiting.insert(serial, sentAt);
            }
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                const auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
                if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE && cm->type == m_protocols
                    && cm->data.data32[0] == m_ping && waiting.contains(cm->data.data32[1])) {
                    // An answer settles its ping and every earlier one.
                    const auto last = waiting.find(cm->data.data32[1]);
                    m_longest = std::max(m_longest.load(), clock.elapsed() - *last);
                    waiting.erase(waiting.begin(), std::next(last));
                    ++m_answered;
                }
                // The window made again: the pings go to the new one, and those lost with the old are no wait.
                if ((ev->response_type & 0x7f) == XCB_DESTROY_NOTIFY
                    && reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == window) {
                    gone.insert(window);
                    window = 0;
                    waiting.clear();
                }
                std::free(ev);
            }
            if (!waiting.isEmpty())
                m_longest = std::max(m_longest.load(), clock.elapsed() - waiting.first());
            QThread::usleep(1000);
        }
    }

    std::function<unsigned()> m_windowNow;
    std::unique_ptr<X11Connection> m_x;
    QString m_error;
    unsigned m_protocols = 0;
    unsigned m_ping = 0;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_longest = 0;
    std::atomic<qint64> m_answered = 0;
};

std::function<bool(const Shown&)> largeVaultObject(const QString& name)
{
    return
        [name](const Shown& s) { return s.kind == QLatin1String("widget") && s.object == name && !s.rect.isEmpty(); };
}

} // namespace

TEST(LargeVaultRoad, TenThousandNotesOpenAreEditedAndSearchedWithoutAFrozenWindow)
{
    // No window manager: it would hold the root's redirection, and the window's answers to pings would go to it
    // alone.
    test::PrivateXServer x({.windowManager = false});
    TOLLVANE_START_PRIVATE_X(x);
    Desk desk(x.display());
    ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    writeLargeVault(vault);
    RoadApp app(home, x.display(),
        QJsonObject {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true}});
    app.start();
    ASSERT_TRUE(test::waitFor([&] { return app.mainWindow().has_value(); }, uiBudget(30000))) << app.dump();
    // Read from the map's file on the watch's thread.
    FreezeWatch watch(x.display(), [mapPath = app.mapPath()]() -> unsigned {
        for (const QString& line : readText(mapPath).split(u'\n'))
            if (line.startsWith(QLatin1String("window\t")) && line.section(u'\t', 3, 3) == QLatin1String("main"))
                return line.section(u'\t', 1, 1).toUInt(nullptr, 16);
        return 0;
    });
    ASSERT_TRUE(watch.ready());
    // Busy machines stall a program now and then; a frozen window is one that stops answering for seconds.
    const qint64 frozen = uiBudget(1500);

    // All Notes lists the whole vault.
    const auto allNotes = [](const Shown& s) {
        return s.kind == QLatin1String("item") && s.object == QLatin1String("sidebarEntries") && s.name == "All Notes";
    };
    // A vault still being read is not an empty one: the first-note invitation never shows on the way.
    bool invited = false;
    const auto counted = [&](int n) {
        const ShownMap shown = app.map();
        invited = invited || shown.first(largeVaultObject(QStringLiteral("emptyVault"))).has_value();
        const auto count = shown.first(largeVaultObject(QStringLiteral("notesListCount")));
        return count && count->text == QString::number(n);
    };
    for (int attempt = 0; attempt < 10 && !counted(kLargeVaultNotes); ++attempt) {
        if (const auto entry = app.waitShown(allNotes))
            desk.click(entry->center());
        test::waitFor([&] { return counted(kLargeVaultNotes); }, uiBudget(3000));
    }
    ASSERT_TRUE(counted(kLargeVaultNotes)) << app.dump();
    EXPECT_FALSE(invited) << "the empty vault's page showed while the vault was read";
    EXPECT_LT(watch.longest(), frozen) << "launch";

    // A note written from outside as the count lands, while the window may still be walking the vault again for the
    // watcher, joins the list as one written later does, and leaves it when taken away.
    const QString early = vault + QStringLiteral("/Inbox/Right after the count.md");
    ASSERT_TRUE(writeText(early, "---\ntitle: Right after the count\n---\nWritten outside.\n"));
    EXPECT_TRUE(test::waitFor([&] { return counted(kLargeVaultNotes + 1); }, uiBudget(10000))) << app.dump();
    ASSERT_TRUE(QFile::remove(early));
    EXPECT_TRUE(test::waitFor([&] { return counted(kLargeVaultNotes); }, uiBudget(10000))) << app.dump();

    // A note opened from the list takes typing, and the autosave writes it.
    const auto row = app.waitSettled([](const Shown& s) { return s.kind == QLatin1String("row"); });
    ASSERT_TRUE(row) << app.dump();
    const QString notePath = row->object;
    desk.click(row->center());
    const auto editor = app.waitSettled([](const Shown& s) {
        return s.kind == QLatin1String("widget") && s.cls == QLatin1String("DropAwareTextView");
    });
    ASSERT_TRUE(editor) << app.dump();
    desk.click(editor->rect.topLeft() + QPoint(editor->rect.width() / 2, 12));
    desk.chord(Desk::kEnd, {Desk::kControl});
    desk.type(QStringLiteral(" typed on the road"));
    EXPECT_TRUE(test::waitFor(
        [&] { return readText(notePath).contains(QStringLiteral("typed on the road")); }, uiBudget(10000)))
        << readText(notePath).toStdString();
    EXPECT_LT(watch.longest(), frozen) << "typing";

    // A note written from outside that links to the open note counts in its footer, and joins the list.
    const auto backlinks = [&]() -> std::optional<int> {
        const auto entry = app.map().first([](const Shown& s) {
            return s.kind == QLatin1String("widget") && !s.rect.isEmpty()
                && (s.text.endsWith(QLatin1String(" backlinks")) || s.text.endsWith(QLatin1String(" backlink")));
        });
        return entry ? std::optional(entry->text.section(u' ', 0, 0).toInt()) : std::nullopt;
    };
    ASSERT_TRUE(test::waitFor([&] { return backlinks().has_value(); }, uiBudget(20000))) << app.dump();
    const int linkedBefore = *backlinks();
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Inbox/From outside.md"),
        ("---\ntitle: From outside\n---\nHello, see [[" + row->name + "]]\n").toUtf8()));
    EXPECT_TRUE(test::waitFor([&] { return backlinks() == linkedBefore + 1; }, uiBudget(15000))) << app.dump();
    desk.chord('l', {Desk::kControl, 0xffe9 /* Alt_L */});
    if (const auto entry = app.waitShown(allNotes))
        desk.click(entry->center());
    EXPECT_TRUE(test::waitFor([&] { return counted(kLargeVaultNotes + 1); }, uiBudget(15000))) << app.dump();
    EXPECT_LT(watch.longest(), frozen) << "outside change";

    // The list's search finds the one note of that title.
    const auto searchButton = [](const Shown& s) { return s.cls == "ShellIconButton" && s.name == "Search notes"; };
    const auto listSearch = [](const Shown& s) { return s.cls == "QLineEdit" && s.text == "Search"; };
    for (int attempt = 0; attempt < 4 && !app.map().first(listSearch); ++attempt) {
        QList<Shown> buttons = app.map().all(searchButton);
        ASSERT_FALSE(buttons.isEmpty()) << app.dump();
        std::sort(
            buttons.begin(), buttons.end(), [](const Shown& a, const Shown& b) { return a.rect.x() < b.rect.x(); });
        desk.click(buttons.last().center());
        app.waitShown(listSearch, 3000);
    }
    const auto field = app.waitSettled(listSearch);
    ASSERT_TRUE(field) << app.dump();
    desk.click(field->center());
    desk.type(QStringLiteral("harbour ledger"));
    EXPECT_TRUE(app.waitShown(noteRow(QStringLiteral("Harbour ledger")), 10000)) << app.dump();
    EXPECT_TRUE(test::waitFor([&] { return counted(1); }, uiBudget(10000))) << app.dump();
    EXPECT_LT(watch.longest(), frozen) << "search";
    // Cleared, the search gives back the list of every note at once, and a row of it opens.
    desk.chord('a', {Desk::kControl});
    desk.chord(Desk::kBackSpace);
    EXPECT_TRUE(test::waitFor([&] { return counted(kLargeVaultNotes + 1); }, uiBudget(10000))) << app.dump();
    const auto again = app.waitSettled(
        [&](const Shown& s) { return s.kind == QLatin1String("row") && s.object != notePath; });
    ASSERT_TRUE(again) << app.dump();
    desk.click(again->center());
    EXPECT_TRUE(app.waitSettled([](const Shown& s) {
        return s.kind == QLatin1String("widget") && s.cls == QLatin1String("DropAwareTextView") && !s.rect.isEmpty();
    })) << app.dump();
    EXPECT_LT(watch.longest(), frozen) << "search cleared";
    // Only that the watch pinged the right window: how many it answered follows how long the road took.
    EXPECT_GT(watch.answered(), 10);
    ::testing::Test::RecordProperty("longestUnansweredPingMs", int(watch.longest()));
    ::testing::Test::RecordProperty("answeredPings", int(watch.answered()));

    // Quit with the key and start again at once: the copy on its way out must not take the start as its own, and
    // the new one reads the vault again with nothing saying meanwhile that it is empty or a note has no words.
    const QString oldWindow = app.mainWindow().value_or(Shown {}).window;
    desk.chord('q', {Desk::kControl});
    ASSERT_TRUE(app.startAgainWhileLeaving()) << "the first copy did not quit cleanly: " << app.dump();
    QStringList misstated;
    const auto noteWidgetSays = [](const ShownMap& shown, const QString& text) {
        return shown.first([&](const Shown& s) { return s.kind == QLatin1String("widget") && s.text.startsWith(text); })
            .has_value();
    };
    const auto upAgain = [&] {
        const ShownMap shown = app.map();
        for (const QString& falsehood : {QStringLiteral("0 words"), QStringLiteral("No notes yet")})
            if (noteWidgetSays(shown, falsehood))
                misstated << falsehood;
        const auto window = shown.first(
            [](const Shown& s) { return s.kind == QLatin1String("window") && s.object == QLatin1String("main"); });
        return window && window->window != oldWindow && shown.first(allNotes);
    };
    ASSERT_TRUE(test::waitFor(upAgain, uiBudget(30000))) << "the second start showed no window: " << app.dump();
    for (int attempt = 0; attempt < 10 && !counted(kLargeVaultNotes + 1); ++attempt) {
        if (const auto entry = app.waitShown(allNotes))
            desk.click(entry->center());
        test::waitFor([&] { return counted(kLargeVaultNotes + 1); }, uiBudget(3000));
    }
    EXPECT_TRUE(counted(kLargeVaultNotes + 1)) << app.dump();
    EXPECT_TRUE(misstated.isEmpty()) << misstated.join(u',').toStdString();
    EXPECT_TRUE(app.quit()) << app.output().toStdString();
}
