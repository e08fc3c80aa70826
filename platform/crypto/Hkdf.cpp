#include "platform/crypto/Hkdf.h"

#include <QtGlobal>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace tollvane {

namespace {

EVP_KDF* hkdf()
{
    static EVP_KDF* fetched = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    return fetched;
}

void* bytesOf(QByteArrayView v)
{
    // OpenSSL wants a non-const pointer and a non-null one even for zero bytes.
    static char empty = 0;
    return v.isEmpty() ? &empty : const_cast<char*>(v.data());
}

} // namespace

SecureBytes Hkdf::sha256(
    QByteArrayView inputKeyMaterial, QByteArrayView salt, QByteArrayView info, qsizetype outputLength)
{
    if (outputLength < 1 || outputLength > maxOutputLength)
        qFatal("HKDF-SHA256 asked for %lld bytes of output", static_cast<long long>(outputLength));
    SecureBytes out(outputLength);
    EVP_KDF_CTX* ctx = hkdf() ? EVP_KDF_CTX_new(hkdf()) : nullptr;
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, bytesOf(inputKeyMaterial), std::size_t(inputKeyMaterial.size()));
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, bytesOf(salt), std::size_t(salt.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, bytesOf(info), std::size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    const bool ok = ctx && EVP_KDF_derive(ctx, out.data(), std::size_t(outputLength), params) == 1;
    EVP_KDF_CTX_free(ctx);
    if (!ok)
        qFatal("HKDF-SHA256 failed inside the cryptography library");
    return out;
}

} // namespace tollvane
