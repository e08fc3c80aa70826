#include "VaultCrypto/views/EncryptionSheetHost.h"
#include "VaultCrypto/VaultLockGateModel.h"
#include "VaultCrypto/views/EncryptionDisableSheet.h"
#include "VaultCrypto/views/EncryptionEnableSheet.h"


namespace tollvane {

bool EncryptionSheetHost::presentEnable(QWidget* parent, ColorScheme scheme)
{
    const auto root = VaultLockGateModel::configuredRoot();
    if (!root)
        return false;
    auto* sheet = new EncryptionEnableSheet(*root, scheme, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    return true;
}

bool EncryptionSheetHost::presentDisable(QWidget* parent, ColorScheme scheme)
{
    auto request = EncryptionExitRequest::make(VaultLockGateModel::configuredRoot());
    if (!request)
        return false;
    auto* sheet = new EncryptionDisableSheet(std::move(*request), {}, scheme, parent);
    // The host drops its request, closing the sheet, for any phase but decrypting.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    return true;
}

} // namespace tollvane
