#pragma once
#include "foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace tollvane {

// Why an accounts-backend call failed. typeName() is what reports may carry: it names the kind of failure and
// never holds server text or user data.
struct AccountsBackendError {
    enum class Kind {
        notConfigured, // no backend address is set
        transport, // no HTTP answer: connection, time-out, TLS
        httpStatus, // an answer outside 2xx
    };
    Kind kind = Kind::transport;
    int status = 0; // httpStatus
    QByteArray body; // httpStatus: the answer's body, for callers that decode it
    QString detail; // transport: the client's description

    static AccountsBackendError notConfigured() { return {Kind::notConfigured, 0, {}, {}}; }
    static AccountsBackendError transport(QString detail) { return {Kind::transport, 0, {}, std::move(detail)}; }
    static AccountsBackendError httpStatus(int status, QByteArray body)
    {
        return {Kind::httpStatus, status, std::move(body), {}};
    }

    QString typeName() const;
    // For reports: the kind and the status, never the answer's body or a request's query.
    QString description() const;
};

// The hosted accounts backend, with the calls the application makes of it: table rows so far. Calls may start
// on any thread; completions run on the backend's owner thread (the main thread), never inside the call.
class AccountsBackend {
public:
    using Completion = std::function<void(Result<void, AccountsBackendError>)>;

    virtual ~AccountsBackend() = default;

    // Inserts one JSON object as a row of `table`; nothing is read back.
    virtual void insert(const QString& table, const QByteArray& jsonRow, Completion done) = 0;
    // Sets the fields of the JSON object on the rows of `table` whose `column` equals `value`; nothing is read back.
    virtual void update(const QString& table, const QString& column, const QString& value, const QByteArray& jsonFields,
        Completion done)
        = 0;
};

} // namespace tollvane
