// The copilot panel open, then expanded, beside every page of the real main window at its first size, in this
// process, over a vault with a note and the Second Brain set up: the window keeps its size, nothing scrolls sideways,
// and every control of the page and of the panel lies inside the window, in both schemes; in a wider window the
// expanded panel takes the room the note leaves. Read from the widgets; with TOLLVANE_SCREENSHOTS set, each page is
// saved there.
#include "app/CopilotSurface.h"
#include "app/MainWindow.h"
#include "app/tests/TaskRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "copilot/panel/CopilotPanelController.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "secondbrain/SecondBrainTree.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"
#include "window/chrome/views/TabStripView.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/main/views/WindowTopRowView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;

namespace {

class CopilotPanelFitRoad : public TaskWindowRoad {
protected:
    // What lies outside the window sideways: a control reaching past either edge, a scroll area that scrolls
    // sideways.
    QStringList outside() const
    {
        QStringList found;
        const int width = window->width();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)
                || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
            const QString name = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()),
                w->objectName().isEmpty() ? w->accessibleName() : w->objectName());
            if (control) {
                const int left = w->mapTo(window.get(), QPoint()).x();
                if (left < 0 || left + w->width() > width)
                    found << QStringLiteral("%1 at %2+%3").arg(name).arg(left).arg(w->width());
            }
            // A label narrower than its one line of text is cut at its sides (its hint rounds the text up by a
            // pixel).
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && !label->text().isEmpty()
                && !label->visibleRegion().isEmpty() && label->minimumSizeHint().width() > label->width() + 1)
                found << QStringLiteral("%1 \"%2\" cut: %3 in %4")
                             .arg(name, label->text())
                             .arg(label->minimumSizeHint().width())
                             .arg(label->width());
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area->horizontalScrollBar()->maximum() > 0)
                found << QStringLiteral("%1 scrolls sideways by %2").arg(name).arg(area->horizontalScrollBar()->maximum());
        }
        return found;
    }
    // The layouts carried out, also those a row's change of direction asks for again, and the widgets a page
    // built again let go.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(CopilotPanelFitRoad, OpenOrExpandedItFitsBesideEveryPageAtTheWindowsFirstSize)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Trips/Zürich.md"),
        "# Zürich\n\nWe decided to take the night train to Vienna and to book the hotel by the lake.\n"));
    // The Second Brain set up, so its page shows its status and its tree rather than the offer to set it up.
    ASSERT_EQ(SecondBrainScaffolder::execute(SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault)), vault,
                  vaultcrypto::VaultLockState::plaintext())
                  .kind,
        SecondBrainScaffolder::Result::Case::created);
    defaults->set(QString::fromLatin1(CopilotSurface::enabledKey), true);
    using Case = WindowNav::Case;
    const std::vector<std::pair<const char*, Case>> pages {{"home", Case::home}, {"notes", Case::all},
        {"note", Case::all}, {"new-note", Case::newNote}, {"action-items", Case::actionItems}, {"graph", Case::graph},
        {"second-brain", Case::secondBrain}, {"phone-notes", Case::phoneNotes}, {"ask", Case::chat},
        {"help", Case::help}, {"settings", Case::settings}};
    const QSize first(MainWindow::defaultWidth, MainWindow::defaultHeight);
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        defaults->set(QString::fromLatin1(PrefsKey::appearance), QString::fromLatin1(scheme));
        launch(first);
        CopilotPanelController& controller = window->copilot().controller();
        for (const auto& [name, page] : pages) {
            SCOPED_TRACE(name);
            browser().navigate(WindowNav::Nav::of(page));
            if (QLatin1String(name) == QLatin1String("note"))
                browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
            if (!controller.panel().isVisible()) {
                auto* launcher = browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"));
                ASSERT_NE(launcher, nullptr);
                launcher->click();
            }
            QWidget* panel = nullptr;
            ASSERT_TRUE(test::waitFor([&] {
                panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
                return panel && panel->isVisible();
            }));
            using Presentation = CopilotPanelState::Presentation;
            for (const Presentation presentation : {Presentation::open, Presentation::expanded}) {
                const QLatin1String shown(presentation == Presentation::open ? "open" : "expanded");
                SCOPED_TRACE(shown.data());
                if (controller.panel().presentation != presentation) {
                    auto* expand = panel->findChild<QToolButton*>(QStringLiteral("copilotExpand"));
                    ASSERT_NE(expand, nullptr);
                    expand->click();
                }
                ASSERT_EQ(controller.panel().presentation, presentation);
                settle();
                EXPECT_EQ(window->size(), first);
                const QStringList out = outside();
                EXPECT_TRUE(out.isEmpty()) << out.join(QStringLiteral("\n")).toStdString();
                if (const QString dir = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !dir.isEmpty())
                    window->grab().save(QStringLiteral("%1/copilot-%2-%3-%4.png")
                            .arg(dir, shown, QLatin1String(name), QLatin1String(scheme)));
            }
        }
        window.reset();
    }

    // In a wider window, expanding gives the panel room the note leaves it.
    launch(QSize(1560, 940));
    browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
    browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"))->click();
    QWidget* panel = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
        return panel && panel->isVisible();
    }));
    settle();
    const int open = panel->width();
    panel->findChild<QToolButton*>(QStringLiteral("copilotExpand"))->click();
    settle();
    EXPECT_GT(panel->width(), open + 200);
    const QStringList out = outside();
    EXPECT_TRUE(out.isEmpty()) << out.join(QStringLiteral("\n")).toStdString();
}

// "Open as tab" shows the chat in a tab named as the chat, and the tab follows a rename.
TEST_F(CopilotPanelFitRoad, TheChatsTabIsNamedAsTheChat)
{
    ASSERT_TRUE(writeText(vault + QStringLiteral("/Trips/Zürich.md"), "# Zürich\n\nThe night train.\n"));
    defaults->set(QString::fromLatin1(CopilotSurface::enabledKey), true);
    launch(QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    CopilotPanelController& controller = window->copilot().controller();
    browser().openNote(vault + QStringLiteral("/Trips/Zürich.md"), false);
    browser().findChild<QAbstractButton*>(QStringLiteral("copilotLauncher"))->click();
    QWidget* panel = nullptr;
    ASSERT_TRUE(test::waitFor([&] {
        panel = browser().findChild<QWidget*>(QStringLiteral("copilotPanel"));
        return panel && panel->isVisible();
    }));
    controller.renameSession(controller.session().id, QStringLiteral("Night train to Vienna"));
    panel->findChild<QToolButton*>(QStringLiteral("copilotOpenAsTab"))->click();
    const auto chatTab = [&] {
        const NoteTabs& tabs = browser().noteTabs();
        return tabs.active().kind == NoteTabs::Kind::chat ? browser().tabTitle(tabs.active()) : QString();
    };
    ASSERT_TRUE(test::waitFor([&] { return chatTab() == QStringLiteral("Night train to Vienna"); })) << chatTab().toStdString();
    controller.renameSession(controller.session().id, QStringLiteral("Trip home"));
    EXPECT_EQ(chatTab(), QStringLiteral("Trip home"));
    // The strip shows it too.
    settle();
    auto* strip = browser().topRow()->findChild<TabStripView*>();
    ASSERT_NE(strip, nullptr);
    QStringList titles;
    for (const TabStripView::Item& item : strip->items())
        titles << item.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("Trip home"))) << titles.join(QStringLiteral(" | ")).toStdString();
}
