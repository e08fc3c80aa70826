#include "platform/crypto/SecureRandom.h"

#include <QtGlobal>
#include <climits>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace tollvane {

namespace {

[[noreturn]] void randomSourceFailed(unsigned long code)
{
    char reason[256] = {};
    ERR_error_string_n(code, reason, sizeof reason);
    qFatal("The secure random source failed (%s); stopping rather than use unfilled random bytes.", reason);
}

void fillFrom(int (*source)(unsigned char*, int), unsigned char* out, qsizetype count)
{
    Q_ASSERT(count >= 0);
    while (count > 0) {
        const int chunk = int(qMin<qsizetype>(count, INT_MAX));
        if (source(out, chunk) != 1)
            randomSourceFailed(ERR_get_error());
        out += chunk;
        count -= chunk;
    }
}

} // namespace

void SecureRandom::fill(void* out, qsizetype count)
{
    fillFrom(RAND_bytes, static_cast<unsigned char*>(out), count);
}

QByteArray SecureRandom::bytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    fill(out.data(), count);
    return out;
}

bool SecureRandom::tryFillSecret(void* out, qsizetype count)
{
    auto* bytes = static_cast<unsigned char*>(out);
    for (qsizetype done = 0; done < count;) {
        const int chunk = int(qMin<qsizetype>(count - done, INT_MAX));
        if (RAND_priv_bytes(bytes + done, chunk) != 1) {
            ERR_clear_error();
            secureWipe(out, std::size_t(count));
            return false;
        }
        done += chunk;
    }
    return true;
}

SecureBytes SecureRandom::secretBytes(qsizetype count)
{
    SecureBytes out(count);
    fillFrom(RAND_priv_bytes, out.data(), count);
    return out;
}

} // namespace tollvane
