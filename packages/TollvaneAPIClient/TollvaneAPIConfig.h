#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QUrl;

namespace apiclient {

// Which base URL the cloud calls go to. An override may point only at the service's own hosts over https, or,
// when the caller allows it, at the loopback interface.
struct TollvaneAPIConfig {
    // Deployment settings of the service: change them here, the rules below hold for any values.
    static const QString defaultBaseURL;
    static const QStringList allowedHosts;
    static const QStringList subdomainAllowedHosts;

    struct OverrideDecision {
        enum class Kind { accepted, rejected, useDefault };
        Kind kind = Kind::useDefault;
        // accepted: the override to use (trimmed); rejected: the host as written, or "" when there is none.
        QString value;

        static OverrideDecision accepted(QString url) { return {Kind::accepted, std::move(url)}; }
        static OverrideDecision rejected(QString host) { return {Kind::rejected, std::move(host)}; }
        static OverrideDecision useDefault() { return {Kind::useDefault, {}}; }
        bool operator==(const OverrideDecision&) const = default;
    };

    static OverrideDecision overrideDecision(const QString& override, bool allowLoopback);
    static QString baseURL(const QString& override, bool allowLoopback);
    static bool isAllowedHost(const QString& host);
    static bool isLoopbackHost(const QString& host);

    // The override to use ahead of the default when it names this machine: only while the accounts backend that
    // issues the token is on this machine too (a development pair), so no real account's token goes to a local
    // listener. Empty otherwise.
    static QString loopbackOverride(const QString& override, const QString& accountsBackendURL);
    // Whether a request to `url` may carry the access token: https, or plain http to a loopback host.
    static bool acceptsBearerToken(const QUrl& url);
    // The host of a URL text as it is written there (not lowercased), or "" when it has none.
    static QString hostAsWritten(const QString& urlText);
};

} // namespace apiclient
