#pragma once
#include "packages/TollvaneAPIClient/CloudGrantsClient.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The ChatGPT connector's rules: which grants are ChatGPT's, the set-up's phase, a grant's row, whether the cloud
// is ready for ChatGPT, the address to paste into it, its first tool call, and every text of its screen. The clock,
// the locale and the time zone are always passed in. Pure.
struct ChatGPTConnect {
    using Grant = apiclient::CloudGrantsClient::Grant;
    using Connection = apiclient::CloudGrantsClient::ChatGPTConnection;
    using ActivityEntry = apiclient::CloudGrantsClient::ActivityEntry;

    static const QString grantKind; // "oauth_access"
    // ChatGPT's OAuth client document; compared exactly.
    static const QString clientID;
    static const QUrl& guideURL();

    struct Phase {
        enum class Case { waiting, connected, revoked, idle };
        Case kind = Case::idle;
        bool tooLong = false; // waiting only
        std::optional<Grant> grant; // connected and revoked
        bool operator==(const Phase&) const = default;
    };
    enum class Readiness { ready, unknown, unavailable };
    enum class RowStatus { connected, revoked, expired, unavailable };
    struct Row {
        QString id;
        QString label;
        RowStatus status = RowStatus::connected;
        QString statusText;
        QString hint;
        bool canRevoke = false;
        bool operator==(const Row&) const = default;
    };
    struct ActivityStep {
        enum class Case { found, next, stop };
        Case kind = Case::stop;
        QDateTime at; // found
        QString cursor; // next
        bool operator==(const ActivityStep&) const = default;
    };

    static constexpr double tooLongSeconds = 300;

    static bool isChatGPTGrant(const Grant& grant);
    // ChatGPT's grants, newest creation first; equal times keep their order.
    static QList<Grant> chatGPTGrants(const QList<Grant>& grants);
    static Phase phase(const QList<Grant>& grants, const QSet<QString>& revokedIDs,
        const std::optional<QDateTime>& waitingSince, const QDateTime& now);
    // The latest time of the grant's recorded activity, any action.
    static std::optional<QDateTime> toolCall(const QList<ActivityEntry>& entries, const Grant& grant);
    static Readiness readiness(const std::optional<Connection>& connection, const std::optional<QString>& macMCPURL);
    static std::optional<QString> serverURL(
        const std::optional<Connection>& connection, const std::optional<QString>& macMCPURL);
    static Row row(const Grant& grant, const QSet<QString>& revokedIDs, const QDateTime& now, Readiness readiness,
        const QLocale& locale, const QTimeZone& timeZone);

    static QString phaseText(const Phase& phase);
    static QString tooLongText();
    static QString authLine();
    static QString loadErrorText();
    static QString testPrompt();
    static QString vaultName();
    static QString readinessText(Readiness readiness);
    static QString statusText(RowStatus status);
    static QString scopeText(const QStringList& scopes);
    static QString vaultLine(const QStringList& scopes);
    static QString hint(const Grant& grant, const QDateTime& now, const QLocale& locale, const QTimeZone& timeZone);
    static QString testLine(const std::optional<QDateTime>& toolCall, const QDateTime& now, const QLocale& locale);
    // The earlier of `date` and now, relative to now, in short units ("5 min. ago").
    static QString relative(const QDateTime& date, const QDateTime& now, const QLocale& locale);
};

} // namespace tollvane
