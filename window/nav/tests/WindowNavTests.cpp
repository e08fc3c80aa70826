#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/tests/VaultFixture.h"
#include "window/nav/WindowNav.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;
using Nav = WindowNav::Nav;

TEST(ProjectLayout, NavKindsCompareFoldersExactly)
{
    EXPECT_EQ(Nav::ofFolder(QStringLiteral("Work")), Nav::ofFolder(QStringLiteral("Work")));
    EXPECT_NE(Nav::ofFolder(QStringLiteral("Work")), Nav::ofFolder(QStringLiteral("work")));
    EXPECT_NE(Nav::of(Nav::Case::home), Nav::of(Nav::Case::all));
}

TEST(WindowNav, AFolderPageNarrowsTheListBeforeAnyoneHearsOfIt)
{
    test::FixtureVault vault;
    vault.write(QStringLiteral("Projects/Plan.md"), "# Plan\n");
    vault.write(QStringLiteral("Zeta.md"), "# Zeta\n");
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    VaultBrowserModel model;
    model.reload();
    ASSERT_TRUE(test::waitFor([&] { return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0; }));

    WindowNav nav(model);
    QList<qsizetype> seen;
    QObject::connect(&nav, &WindowNav::navChanged, [&] { seen << model.filtered().size(); });
    nav.setNav(Nav::ofFolder(QStringLiteral("Projects")));
    nav.setNav(Nav::ofFolder(QStringLiteral("Projects"))); // unchanged: no second word
    EXPECT_EQ(nav.title(), QStringLiteral("Projects"));
    nav.setNav(Nav::of(Nav::Case::tag));
    nav.showNotesPage();
    nav.showNotesPage(); // already a notes page
    EXPECT_EQ(nav.nav(), Nav::of(Nav::Case::all));
    EXPECT_EQ(seen, (QList<qsizetype> {1, 2, 2}));

    VaultBrowserModel::waitForFileWork();
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
}
