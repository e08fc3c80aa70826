#pragma once
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "search/NotesSearchCache.h"
#include "testing/TestEnv.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/tests/VaultFixture.h"

#include <functional>
#include <memory>

namespace tollvane::test {

// `count` notes titled "Note <i>", each with that title as its file's stem and the body `body(i)`.
inline VaultDocs titledNotes(int count, const std::function<QString(int)>& body)
{
    VaultDocs notes;
    for (int i = 0; i < count; ++i) {
        VaultDoc d;
        d.title = QStringLiteral("Note %1").arg(i);
        d.filenameStem = d.title;
        d.setBodyText(body(i));
        notes << d;
    }
    return notes;
}

// A window's model whose scan reads `notes` (each put under a fixture vault's root by its title), with the list's
// search installed as the application installs it. `scanned()` waits for the first scan.
struct SearchedModel {
    explicit SearchedModel(const VaultDocs& notes)
    {
        model.setScanner([notes](const QString& root, const QSet<QString>&, const vaultcrypto::VaultLockState&, qint64,
                             std::optional<VaultScanMemo>) {
            VaultScanPass pass;
            for (VaultDoc d : notes) {
                d.path = root + u'/' + d.title + QStringLiteral(".md");
                pass.docs << d;
            }
            return pass;
        });
        auto owned = std::make_unique<NotesSearchCache>();
        cache = owned.get();
        model.installSearch(std::move(owned));
    }
    ~SearchedModel() { UserDefaults::standard().remove(QStringLiteral("vaultFolderPath")); }
    bool scanned()
    {
        model.reload();
        return waitFor([&] { return model.lastScanCompleted() && model.reloadsInFlight() == 0; });
    }

    FixtureVault vault;
    bool plaintext = [this] {
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
        return true;
    }();
    SidebarStateStore store {UserDefaults::standard()};
    VaultBrowserModel model {store};
    NotesSearchCache* cache = nullptr;
};

} // namespace tollvane::test
