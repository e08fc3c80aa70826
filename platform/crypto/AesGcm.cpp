#include "platform/crypto/AesGcm.h"

#include "platform/crypto/SecureRandom.h"

#include <climits>
#include <memory>
#include <openssl/evp.h>

namespace tollvane {

namespace {

const EVP_CIPHER* cipher()
{
    // Fetched once; a fetched cipher may be shared by every thread.
    static EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return fetched;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// EVP lengths are int: feed large inputs in pieces.
constexpr qsizetype kChunk = qsizetype(1) << 30;

bool sizesAreValid(const SecureBytes& key, QByteArrayView nonce)
{
    return key.size() == AesGcm::keyLength && nonce.size() == AesGcm::nonceLength && cipher();
}

Ctx begin(const SecureBytes& key, QByteArrayView nonce, bool encrypt)
{
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return nullptr;
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
    const int ok = encrypt ? EVP_EncryptInit_ex2(ctx.get(), cipher(), key.data(), iv, nullptr)
                           : EVP_DecryptInit_ex2(ctx.get(), cipher(), key.data(), iv, nullptr);
    return ok == 1 ? std::move(ctx) : nullptr;
}

bool feedAad(EVP_CIPHER_CTX* ctx, QByteArrayView aad, bool encrypt)
{
    for (qsizetype at = 0; at < aad.size(); at += kChunk) {
        int unused = 0;
        const int n = int(qMin(kChunk, aad.size() - at));
        const auto* in = reinterpret_cast<const unsigned char*>(aad.data() + at);
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &unused, in, n)
                               : EVP_DecryptUpdate(ctx, nullptr, &unused, in, n);
        if (ok != 1)
            return false;
    }
    return true;
}

bool feed(EVP_CIPHER_CTX* ctx, QByteArrayView in, char* out, bool encrypt)
{
    for (qsizetype at = 0; at < in.size(); at += kChunk) {
        int written = 0;
        const int n = int(qMin(kChunk, in.size() - at));
        auto* dst = reinterpret_cast<unsigned char*>(out + at);
        const auto* src = reinterpret_cast<const unsigned char*>(in.data() + at);
        const int ok
            = encrypt ? EVP_EncryptUpdate(ctx, dst, &written, src, n) : EVP_DecryptUpdate(ctx, dst, &written, src, n);
        if (ok != 1 || written != n)
            return false;
    }
    return true;
}

} // namespace

bool AesGcm::seal(const SecureBytes& key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext,
    char* ciphertext, char* tag)
{
    if (!sizesAreValid(key, nonce))
        return false;
    Ctx ctx = begin(key, nonce, true);
    if (!ctx || !feedAad(ctx.get(), aad, true) || !feed(ctx.get(), plaintext, ciphertext, true))
        return false;
    int tail = 0;
    unsigned char end[16];
    if (EVP_EncryptFinal_ex(ctx.get(), end, &tail) != 1 || tail != 0)
        return false;
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagLength), tag) == 1;
}

bool AesGcm::open(const SecureBytes& key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView ciphertext,
    QByteArrayView tag, char* plaintext)
{
    if (!sizesAreValid(key, nonce) || tag.size() != tagLength)
        return false;
    bool ok = false;
    if (Ctx ctx = begin(key, nonce, false)) {
        ok = feedAad(ctx.get(), aad, false) && feed(ctx.get(), ciphertext, plaintext, false)
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength), const_cast<char*>(tag.data())) == 1;
        unsigned char end[16];
        int tail = 0;
        ok = ok && EVP_DecryptFinal_ex(ctx.get(), end, &tail) == 1 && tail == 0;
    }
    if (!ok)
        secureWipe(plaintext, std::size_t(ciphertext.size()));
    return ok;
}

std::optional<QByteArray> AesGcm::sealCombined(const SecureBytes& key, QByteArrayView plaintext, QByteArrayView aad)
{
    QByteArray out(nonceLength + plaintext.size() + tagLength, Qt::Uninitialized);
    SecureRandom::fill(out.data(), nonceLength);
    if (!seal(key, QByteArrayView(out.constData(), nonceLength), aad, plaintext, out.data() + nonceLength,
            out.data() + nonceLength + plaintext.size()))
        return std::nullopt;
    return out;
}

std::optional<SecureBytes> AesGcm::openCombined(const SecureBytes& key, QByteArrayView combined, QByteArrayView aad)
{
    if (combined.size() < nonceLength + tagLength)
        return std::nullopt;
    const qsizetype bodyLength = combined.size() - nonceLength - tagLength;
    SecureBytes out(bodyLength);
    if (!open(key, combined.first(nonceLength), aad, combined.sliced(nonceLength, bodyLength), combined.last(tagLength),
            out.charData()))
        return std::nullopt;
    return out;
}

} // namespace tollvane
