#include "app/PhoneNotesWiring.h"

#include "app/LaunchDeferredWork.h"
#include "vault/VaultLocation.h"
#include "vault/ingest/IngestService.h"
#include "vault/ingest/VaultImportSweep.h"
#include "vault/ingest/VaultMirror.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/main/views/WindowMainColumn.h"
#include "window/sidebar/views/LibraryPages.h"
#include "window/sidebar/views/SidebarViews.h"

#include <QPointer>

namespace tollvane {

void PhoneNotesWiring::attach(NotesBrowserView& browser)
{
    IngestService* service = IngestService::shared();
    if (!service)
        return;
    const auto publish = [browser = QPointer<NotesBrowserView>(&browser), service = QPointer<IngestService>(service)] {
        if (!browser || !service)
            return;
        if (WindowMainColumn* column = browser->mainColumn()) {
            if (PhoneNotesPage* page = column->phonePage())
                page->setIngest(service->health(), service->ledgerVaultPaths());
            column->setLedgerVaultPaths(service->ledgerVaultPaths());
        }
        if (SidebarView* sidebar = browser->sidebarView())
            sidebar->setIngestHealth(service->health());
    };
    if (WindowMainColumn* column = browser.mainColumn())
        if (PhoneNotesPage* page = column->phonePage())
            page->setSyncNow([service = QPointer<IngestService>(service)] {
                if (service)
                    service->syncNow();
            });
    publish();
    QObject::connect(service, &IngestService::changed, &browser, publish);
}

void PhoneNotesWiring::queueLaunchJobs()
{
    LaunchDeferredWork::shared().afterFirstScan([] {
        if (IngestService* service = IngestService::shared())
            service->startIfEnabled();
        if (const std::optional<QString> root = VaultLocation::root()) {
            VaultMirror::backfillAsync(*root);
            VaultImportSweep::sweepAsync(*root);
        }
    });
}

} // namespace tollvane
