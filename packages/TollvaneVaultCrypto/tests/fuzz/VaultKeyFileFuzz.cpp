// Fuzz entry for the vault's key file as a hostile or damaged vault holds it: any bytes at
// .tollvane/vault-master-key.enc are read and opened with a password; the result is a key or a refusal, never a
// crash, and the key-derivation settings the file declares are held to a small ceiling here so each input runs fast
// (above it the file is refused before any derivation).
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKDF.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <unistd.h>

using namespace vaultcrypto;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString root = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/tollvane-keyfile-fuzz-%1").arg(::getpid());
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(VaultKeyFile::directoryName));
        return dir;
    }();
    QFile file(VaultKeyFile::url(root));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    const std::optional<QByteArray> blob = VaultKeyFile::read(root);
    require(blob.has_value() && blob->size() == qsizetype(size), "the key file reads back whole");
    (void)VaultCryptoEnvelope::metadata(*blob);
    constexpr VaultKDFFloor cheap {8, 1, 1, 64, 2, 1};
    (void)VaultCryptoEnvelope::openPasswordWrappedSecret(*blob, "correct horse", cheap);
    return 0;
}
