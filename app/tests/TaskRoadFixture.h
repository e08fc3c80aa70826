// The task roads' ground: a temporary vault set as the standard defaults' vault of an onboarded user, and a rescan
// of a window's model waited for until it has published; the real main window in this process, over that vault,
// with an in-memory keychain, so a window in the test process never reaches the desktop's Secret Service.
#pragma once
#include "app/MainWindow.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/main/views/NotesBrowserView.h"

#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tollvane::road {

class TaskRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_shared<MemoryUserDefaults>();
        static std::vector<std::shared_ptr<MemoryUserDefaults>> kept; // stores made on first use keep theirs
        kept.push_back(defaults);
        UserDefaults::setStandard(defaults);
        // Services made on first use hold the keychain they found by reference: each one is kept.
        static std::vector<std::shared_ptr<MemoryKeychain>> keychains;
        keychains.push_back(std::make_shared<MemoryKeychain>());
        Keychain::setShared(keychains.back());
        vault = test::makeTempDir(QStringLiteral("vault"));
        defaults->set(QString::fromLatin1(PrefsKey::hasOnboarded), true);
        defaults->set(QString::fromLatin1(PrefsKey::vaultFolderPath), vault);
    }
    void TearDown() override
    {
        VaultBrowserModel::waitForFileWork();
        UserDefaults::setStandard(nullptr);
        Keychain::setShared(nullptr);
    }

    static bool rescanned(VaultBrowserModel& lib)
    {
        bool published = false;
        const QMetaObject::Connection c = QObject::connect(
            &lib, &VaultBrowserModel::reloadFinished, [&](qint64, bool done) { published = published || done; });
        lib.reload();
        const bool ok = test::waitFor([&] { return published && lib.reloadsInFlight() == 0; });
        QObject::disconnect(c);
        return ok;
    }

    std::shared_ptr<MemoryUserDefaults> defaults;
    QString vault;
};

class TaskWindowRoad : public TaskRoadTest {
protected:
    void TearDown() override
    {
        window.reset();
        TaskRoadTest::TearDown();
    }

    // The window shown and active (its keys are the active window's, as under a desktop's window manager), its
    // notes scanned.
    void launch(QSize size = QSize(1300, 800))
    {
        window = std::make_unique<MainWindow>(false);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(rescanned(lib()));
    }
    NotesBrowserView& browser() { return *window->browser(); }
    VaultBrowserModel& lib() { return browser().lib(); }

    std::unique_ptr<MainWindow> window;
};

} // namespace tollvane::road
