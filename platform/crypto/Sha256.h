#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>

namespace tollvane {

// SHA-256 over OpenSSL 3. Stateless; any thread.
struct Sha256 {
    static constexpr qsizetype digestLength = 32;

    static QByteArray hash(QByteArrayView data) { return hash({data}); }
    // The digest of the parts one after another, without joining them into a copy first (parts may be secret).
    static QByteArray hash(std::initializer_list<QByteArrayView> parts);
};

} // namespace tollvane
