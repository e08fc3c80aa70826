#include "platform/crypto/Sha256.h"

#include <QtGlobal>
#include <openssl/evp.h>

namespace tollvane {

QByteArray Sha256::hash(std::initializer_list<QByteArrayView> parts)
{
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    QByteArray out(digestLength, Qt::Uninitialized);
    EVP_MD_CTX* ctx = md ? EVP_MD_CTX_new() : nullptr;
    bool ok = ctx && EVP_DigestInit_ex2(ctx, md, nullptr) == 1;
    for (QByteArrayView part : parts)
        ok = ok && EVP_DigestUpdate(ctx, part.data(), std::size_t(part.size())) == 1;
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &length) == 1
        && length == digestLength;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        qFatal("SHA-256 failed inside the cryptography library");
    return out;
}

} // namespace tollvane
