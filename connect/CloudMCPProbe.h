#pragma once
#include "platform/http/HttpRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The connection test of a new access key: one MCP "initialize" call to the cloud's MCP server with the key as a
// bearer credential, and what its answer (plain JSON or a server-sent event stream) says. Pure.
struct CloudMCPProbe {
    enum class Result { ok, badKey, unreachable, unexpected };

    struct Copy {
        QString title;
        QString help;
        bool ok = false;
        bool operator==(const Copy&) const = default;
    };

    static constexpr const char* serverName = "tollvane-cloud";

    // None for a blank key, or an address that is not http(s) with a host.
    static std::optional<HttpRequest> request(const QString& mcpURL, const QString& key);
    static Result parse(int status, const QByteArray& data);
    // The JSON objects of a body: the body itself when it is one, else the "data:" lines of an event stream.
    static QList<QJsonObject> jsonObjects(const QByteArray& data);
    static Copy copy(Result result);
};

} // namespace tollvane
