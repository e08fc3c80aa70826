#include "secondbrain/views/SecondBrainPageView.h"

#include "platform/settings/UserDefaults.h"
#include "secondbrain/SecondBrainCompileService.h"
#include "secondbrain/SecondBrainTree.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"
#include "vault/tests/VaultFixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace tollvane {
namespace {

using vaultcrypto::VaultLockState;

// A page over a real temporary vault: its notes are the vault's files as a rescan reads them.
class SecondBrainPageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().set(QString::fromLatin1(PrefsKey::useClaude), true);
        UserDefaults::standard().set(QString::fromLatin1(PrefsKey::cleanupProvider), QStringLiteral("ollama"));
    }

    std::unique_ptr<SecondBrainPageView> page(std::optional<QString> root)
    {
        SecondBrainPageView::Inputs in;
        in.generation = [this] { return generation; };
        in.docs = [this] { return docs; };
        in.vaultRoot = [root] { return root; };
        in.lockState = [this] { return lock; };
        in.reload = [this] { rescan(); };
        in.copyAgentPrompt = [this] { ++promptCopies; };
        in.emptyState = [](const QString&, const QString&, const QString& action, std::function<void()> onAction, QWidget* parent) {
            auto* button = new QPushButton(action, parent);
            button->setObjectName(QStringLiteral("setUp"));
            QObject::connect(button, &QPushButton::clicked, onAction);
            return button;
        };
        return std::make_unique<SecondBrainPageView>(ColorScheme::light, std::move(in));
    }

    void rescan()
    {
        ++reloads;
        docs.clear();
        for (QDirIterator it(vault.root, {QStringLiteral("*.md")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            VaultDoc doc;
            doc.path = it.next();
            QFile f(doc.path);
            if (f.open(QIODevice::ReadOnly))
                doc.setBodyText(QString::fromUtf8(f.readAll()));
            docs << doc;
        }
        ++generation;
    }

    template<typename T>
    static T* child(QWidget& w, const char* name)
    {
        return w.findChild<T*>(QString::fromLatin1(name));
    }

    test::FixtureVault vault;
    VaultDocs docs;
    qint64 generation = 1;
    int reloads = 0;
    int promptCopies = 0;
    VaultLockState lock = VaultLockState::plaintext();
};

TEST_F(SecondBrainPageViewTest, SetUpCreatesTheTreeUnlessThereIsNoRootOrTheVaultIsLocked)
{
    auto none = page(std::nullopt);
    EXPECT_FALSE(none->showsDashboard());
    none->setUpSecondBrain();
    EXPECT_EQ(reloads, 0);

    lock = VaultLockState::locked();
    auto locked = page(vault.root);
    locked->setUpSecondBrain();
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(locked->showsDashboard());
    EXPECT_FALSE(QFile::exists(vault.path(SecondBrainPaths::root)));

    // A tree that lacks one seed file is not set up; set-up writes just that file.
    lock = VaultLockState::plaintext();
    SecondBrainScaffolder::execute(SecondBrainScaffold::plan({}), vault.root, lock);
    QFile::remove(vault.path(SecondBrainPaths::schema));
    const QByteArray index = "# my own index\n";
    vault.write(SecondBrainPaths::index, index);
    rescan();
    auto view = page(vault.root);
    EXPECT_FALSE(view->showsDashboard());
    child<QPushButton>(*view, "setUp")->click();
    EXPECT_TRUE(view->showsDashboard());
    EXPECT_TRUE(QFile::exists(vault.path(SecondBrainPaths::schema)));
    QFile kept(vault.path(SecondBrainPaths::index));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), index);
    // The same generation reads the memo, a receipt redraws without a rebuild.
    const int builds = view->memo().builds;
    view->refresh();
    SecondBrainReceiptStore::shared().record({{QStringLiteral("second-brain/inbox/x.md"), {}, {}, std::nullopt}});
    EXPECT_EQ(view->memo().builds, builds);
}

TEST_F(SecondBrainPageViewTest, ARunFromOneWindowDisablesCompileNowInEveryWindow)
{
    SecondBrainScaffolder::execute(SecondBrainScaffold::plan({}), vault.root, lock);
    vault.write(QStringLiteral("second-brain/inbox/a.md"), "alpha\n");
    rescan();
    auto first = page(vault.root);
    auto second = page(vault.root);
    QPushButton* one = child<QPushButton>(*first, "secondBrainCompileNow");
    QPushButton* two = child<QPushButton>(*second, "secondBrainCompileNow");
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->isEnabled());
    EXPECT_TRUE(two->isEnabled());

    std::atomic<bool> release = false;
    std::atomic<int> calls = 0;
    SecondBrainMaintainerRunner::Hooks hooks;
    hooks.complete = [&](const QString&, const QString&) -> std::optional<QString> {
        ++calls;
        while (!release)
            std::this_thread::yield();
        return std::nullopt;
    };
    ASSERT_TRUE(SecondBrainCompileService::shared().start(vault.root, hooks));
    EXPECT_FALSE(one->isEnabled());
    EXPECT_FALSE(two->isEnabled());
    // The other window's compile-now starts nothing while the run goes on.
    second->runSecondBrainCompileNow();
    QLabel* status = child<QLabel>(*first, "secondBrainInboxStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QString::fromUtf8("compiling…"));
    release = true;
    ASSERT_TRUE(test::waitFor([&] { return !SecondBrainCompileService::shared().isRunning(); }, test::scaledMs(20000)));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(one->isEnabled());
    EXPECT_TRUE(two->isEnabled());

    UserDefaults::standard().set(QString::fromLatin1(PrefsKey::useClaude), false);
    first->refresh();
    EXPECT_FALSE(one->isEnabled());
    EXPECT_EQ(child<QLabel>(*first, "secondBrainStatusPill")->text(), "Paused: cleanup is off");
}

TEST_F(SecondBrainPageViewTest, PagesSearchFoldersAndTheBackfillLine)
{
    SecondBrainScaffolder::execute(SecondBrainScaffold::plan({}), vault.root, lock);
    vault.write(QStringLiteral("second-brain/wiki/concepts/Café.md"), "A page.\n");
    vault.write(QStringLiteral("notes/old.md"), "Before the wiki.\n");
    rescan();
    auto view = page(vault.root);
    const auto pageNames = [&] {
        QStringList out;
        for (QLabel* l : view->findChildren<QLabel*>(QStringLiteral("secondBrainPageName")))
            if (l->isVisibleTo(view.get()))
                out << l->accessibleName();
        return out;
    };
    QApplication::processEvents();
    EXPECT_EQ(pageNames(), QStringList {"second-brain/wiki/concepts/Café.md"});
    auto* search = view->findChild<QLineEdit*>(QStringLiteral("secondBrainPagesSearch"));
    ASSERT_TRUE(search);
    search->setText(QStringLiteral("nothing like it"));
    QApplication::processEvents();
    EXPECT_TRUE(child<QLabel>(*view, "secondBrainPagesSearchEmpty")->isVisibleTo(view.get()));
    search->setText(QStringLiteral("CAFE"));
    QApplication::processEvents();
    EXPECT_FALSE(child<QLabel>(*view, "secondBrainPagesSearchEmpty")->isVisibleTo(view.get()));
    EXPECT_EQ(pageNames(), QStringList {"second-brain/wiki/concepts/Café.md"});
    search->clear();
    view->toggleFolder(QStringLiteral("second-brain/wiki/concepts"));
    QApplication::processEvents();
    EXPECT_TRUE(pageNames().isEmpty());

    // Sync existing notes walks the one eligible note and ends with one log line.
    view->startWikiFeedBackfillSync(true);
    ASSERT_TRUE(test::waitFor([&] { return reloads >= 2; }, test::scaledMs(10000)));
    QFile log(vault.path(SecondBrainPaths::log));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("[wiki-feed-backfill] fed 0, skipped 1, of 1 notes\n"));
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("wikiFeedBackfillCursor")), 1);
    // The run fed nothing: the card no longer offers the note as not yet synced, it says what the run found.
    EXPECT_EQ(child<QLabel>(*view, "wikiFeedBackfillTitle")->text(), "Existing notes checked");
    EXPECT_TRUE(child<QLabel>(*view, "wikiFeedBackfillSubtitle")->text().startsWith("1 notes checked, none new"));
    EXPECT_FALSE(child<QPushButton>(*view, "wikiFeedBackfillButton")->isEnabled());
    // After a restart the page knows the run only by its cursor: still checked, not offered as not yet synced.
    view.reset();
    auto again = page(vault.root);
    EXPECT_EQ(child<QLabel>(*again, "wikiFeedBackfillTitle")->text(), "Existing notes checked");
}

} // namespace
} // namespace tollvane

namespace tollvane {
namespace {

TEST_F(SecondBrainPageViewTest, ALockedVaultShowsTheLockedBackfillFaceAndStartsNothing)
{
    SecondBrainScaffolder::execute(SecondBrainScaffold::plan({}), vault.root, lock);
    vault.write(QStringLiteral("notes/old.md"), "Before the wiki.\n");
    rescan();
    lock = VaultLockState::locked();
    auto view = page(vault.root);
    EXPECT_EQ(child<QLabel>(*view, "wikiFeedBackfillTitle")->text(), "Unlock your vault to sync existing notes");
    QPushButton* button = child<QPushButton>(*view, "wikiFeedBackfillButton");
    EXPECT_FALSE(button->isEnabled());
    UserDefaults::standard().set(QStringLiteral("wikiFeedBackfillCursor"), 7);
    view->startWikiFeedBackfillSync(true);
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("wikiFeedBackfillCursor")), 7);
    EXPECT_FALSE(QFile(vault.path(SecondBrainPaths::log)).readAll().contains("wiki-feed-backfill"));
}

TEST_F(SecondBrainPageViewTest, TheAgentPromptCopiesFromTheEmptyStateAndTheHeader)
{
    auto empty = page(vault.root);
    empty->refresh();
    auto* fromEmpty = child<QPushButton>(*empty, "secondBrainCopyAgentPrompt");
    ASSERT_NE(fromEmpty, nullptr);
    EXPECT_EQ(fromEmpty->text(), "Copy agent prompt");
    fromEmpty->click();
    fromEmpty->click();
    EXPECT_EQ(promptCopies, 2);
    EXPECT_EQ(fromEmpty->text(), "Copied to clipboard. See How this works below.");
    EXPECT_TRUE(test::waitFor([&] { return fromEmpty->text() == "Copy agent prompt"; }, test::scaledMs(5000)));

    SecondBrainScaffolder::execute(SecondBrainScaffold::plan({}), vault.root, lock);
    rescan();
    auto dashboard = page(vault.root);
    dashboard->refresh();
    ASSERT_TRUE(dashboard->showsDashboard());
    child<QPushButton>(*dashboard, "secondBrainCopyAgentPrompt")->click();
    EXPECT_EQ(promptCopies, 3);
    auto* toggle = child<QPushButton>(*dashboard, "secondBrainExplainerToggle");
    auto* content = child<QWidget>(*dashboard, "secondBrainExplainerContent");
    ASSERT_TRUE(toggle && content);
    EXPECT_TRUE(content->isHidden());
    toggle->click();
    EXPECT_FALSE(content->isHidden());
}

} // namespace
} // namespace tollvane

namespace tollvane {
namespace {

// Beside an open panel the page is narrow: the counters go on more lines rather than cut their labels.
TEST_F(SecondBrainPageViewTest, TheCountersKeepTheirLabelsWholeInANarrowPage)
{
    SecondBrainScaffolder::execute(SecondBrainScaffold::plan({}), vault.root, lock);
    rescan();
    auto view = page(vault.root);
    for (const int width : {1200, 448}) {
        SCOPED_TRACE(width);
        view->resize(width, 900);
        view->show();
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        const QList<QLabel*> labels = view->findChildren<QLabel*>(QStringLiteral("secondBrainStatLabel"));
        ASSERT_EQ(labels.size(), 5);
        for (QLabel* label : labels) {
            EXPECT_EQ(label->text().toStdString(), label->accessibleName().toStdString());
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->accessibleName()));
            EXPECT_LE(label->mapTo(view.get(), QPoint(label->width(), 0)).x(), view->width());
        }
    }
}

} // namespace
} // namespace tollvane
