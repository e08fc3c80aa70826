#include "VaultCrypto/views/EncryptionSheetHost.h"
#include "VaultCrypto/VaultLockGateModel.h"
#include "VaultCrypto/views/EncryptionDisableSheet.h"
#include "VaultCrypto/views/EncryptionEnableSheet.h"
#include "vault/VaultSessionEvents.h"

namespace tollvane {

QDialog* EncryptionSheetHost::presentEnable(QWidget* parent, ColorScheme scheme)
{
    const auto root = VaultLockGateModel::configuredRoot();
    if (!root)
        return nullptr;
    auto* sheet = new EncryptionEnableSheet(*root, scheme, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    return sheet;
}

QDialog* EncryptionSheetHost::presentDisable(QWidget* parent, ColorScheme scheme)
{
    auto request = EncryptionExitRequest::make(VaultLockGateModel::configuredRoot());
    if (!request)
        return nullptr;
    auto* sheet = new EncryptionDisableSheet(std::move(*request), {}, scheme, parent);
    // The host drops its request, closing the sheet, for any phase but decrypting.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The request holds a copy of the master key: a relock must not leave it behind for whoever comes back to the
    // screen. Deleting the sheet wipes it; only a running decryption keeps it, as it needs the key to finish.
    QObject::connect(&VaultSessionEvents::shared(), &VaultSessionEvents::relocked, sheet, [sheet] {
        if (sheet->flow().phase().kind != VaultDisableFlow::Phase::Kind::decrypting)
            delete sheet;
    });
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    return sheet;
}

} // namespace tollvane
