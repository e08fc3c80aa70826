#pragma once
#include "providers/TollvaneAPIProvider.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// Polish of one meeting-transcript window by the cloud text service (task "polish"): the service's answer, and
// whether the service itself gave up and sent the window back unpolished ("polish_fallback"). Pure apart from
// send() and productionSend(), which complete once, on the thread the transport answered on.
struct TollvaneCloudPolish {
    struct Reply {
        TollvaneAPIProvider::Result result;
        bool serverKeptRaw = false;
        friend bool operator==(const Reply&, const Reply&) = default;
    };

    static constexpr double timeoutSeconds = 30;

    // Compact with sorted keys; the glossary only when something of it is left after sanitizing; empty when the
    // window cannot be encoded.
    static QByteArray body(const QString& window, const QStringList& glossary);
    static bool serverKeptRaw(const std::optional<QByteArray>& responseBody);

    // Through `provider`'s client header and failure log. After a token refresh the client sends twice: the last
    // response's body is the one read for the fallback flag.
    static void send(const TollvaneAPIProvider& provider, const QByteArray& body, const std::optional<QString>& token,
        apiclient::TokenRefresher refresher, const QString& baseURL, double timeout, apiclient::Transport transport,
        std::function<void(Reply)> done);
    // The shared session's token, the base URL with the user's override, the shared transport, 30 seconds.
    static void productionSend(const QByteArray& body, std::function<void(Reply)> done);
};

} // namespace tollvane
