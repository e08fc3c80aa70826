#pragma once
#include <QString>

namespace tollvane {

// Why the keychain did not do what it was asked, in kinds a caller can act on; the store's own words ride along
// for the log.
struct KeychainError {
    enum class Code {
        locked, // the item or its collection is locked, and no unlock was offered
        denied, // the store or the user refused the request
        unavailable, // no store answers
        notImplemented, // the store cannot do this
        failure, // anything else
    };

    Code code = Code::failure;
    QString message;

    bool operator==(const KeychainError&) const = default;
    static QString toRaw(Code code); // "locked", "denied", …
    // "keychain locked: <message>", for log lines.
    QString describe() const { return QStringLiteral("keychain %1: %2").arg(toRaw(code), message); }
};

inline QString KeychainError::toRaw(Code code)
{
    switch (code) {
    case Code::locked:
        return QStringLiteral("locked");
    case Code::denied:
        return QStringLiteral("denied");
    case Code::unavailable:
        return QStringLiteral("unavailable");
    case Code::notImplemented:
        return QStringLiteral("not implemented");
    case Code::failure:
        break;
    }
    return QStringLiteral("failure");
}

} // namespace tollvane
