#include "platform/crypto/SecureBytes.h"

#include <openssl/crypto.h>

namespace tollvane {

void secureWipe(void* data, std::size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void secureWipe(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        secureWipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

bool SecureBytes::operator==(const SecureBytes& other) const
{
    if (m_bytes.size() != other.m_bytes.size())
        return false;
    return m_bytes.empty() || CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), m_bytes.size()) == 0;
}

} // namespace tollvane
