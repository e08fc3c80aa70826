#pragma once
#include "cleanup/claude/ClaudeCLI.h"
#include "packages/TollvaneAPIClient/CloudGrantsClient.h"

#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tollvane {

// The outside AI apps the Connect AI pane offers, and how each is handed the cloud's MCP address and a key.
struct ConnectClient {
    enum class Group { oneClick, copyPaste, comingSoon };
    enum class Kind { deepLink, command, paste, oauth, soon };
    QString id;
    QString name;
    Group group = Group::copyPaste;
    Kind kind = Kind::paste;
    bool operator==(const ConnectClient&) const = default;

    static const QList<ConnectClient>& all();
    static std::optional<ConnectClient> client(const QString& id);
};

// What a key lets an app do, in the order of the key form's choices.
enum class ConnectAccess { read, create, full };

struct ConnectAccessText {
    static apiclient::CloudGrantsClient::Scope scope(ConnectAccess access);
    static QString label(ConnectAccess access);
    static QString help(ConnectAccess access);
};

// A Connect AI text: "settings.connect." and the short key in the table "Settings", with its English default.
struct ConnectText {
    static QString get(const char* shortKey, const char* english);
};

// The paste instructions of a client. A block's text usually holds the key: no textual form shows it.
struct ConnectSnippets {
    struct Block {
        QString title;
        QString text;
        std::optional<QString> copyLabel;
        bool operator==(const Block&) const = default;
        QString description() const; // "Block(title: <title>, text: <redacted>)"
    };
    static QList<Block> setup(const ConnectClient& client, const QString& mcpURL, const QString& key);
};

struct ConnectDeepLinks {
    static constexpr const char* cursorHost = "anysphere.cursor-deeplink";
    // The install link of a deep-link client, key inside; none for any other client or an empty address or key.
    static std::optional<QUrl> link(const ConnectClient& client, const QString& mcpURL, const QString& key);
};

struct ClaudeMCPAdd {
    static QStringList arguments(const QString& mcpURL, const QString& key);
};

struct ConnectClaudeRunner {
    // The fixed start of every access key the cloud service issues.
    static constexpr const char* keyPrefix = "tvak1_";
    struct Outcome {
        enum class Case { ran, claudeNotFound, commandFailed };
        Case kind = Case::claudeNotFound;
        QString message; // commandFailed: its first error line, every key masked
        bool operator==(const Outcome&) const = default;
    };
    static QString shellCommand(const QString& mcpURL, const QString& key);
    static QStringList candidates(
        const QString& claudePath, const QString& nodeBinDir, const QStringList& standard, const QStringList& nvm);
    static Outcome outcome(const std::optional<ClaudeCLI::RunResult>& result, const QString& key);
};

struct ConnectedAppRow {
    QString id;
    QString name;
    ConnectAccess access = ConnectAccess::read;
    std::optional<QDateTime> lastUsed;
    QDateTime expiresAt;
    bool operator==(const ConnectedAppRow&) const = default;
};

struct ConnectedApps {
    using Grant = apiclient::CloudGrantsClient::Grant;
    static bool isActive(const Grant& grant, const QDateTime& now);
    static QString appName(const Grant& grant, const QMap<QString, QString>& appMap);
    // The active grants, newest creation first (equal times keep their order).
    static QList<ConnectedAppRow> rows(const QList<Grant>& grants, const QMap<QString, QString>& appMap, const QDateTime& now);
    static int activeCount(const QList<Grant>& grants, const QDateTime& now);
};

struct ConnectAIErrorCopy {
    static QString create(const apiclient::CloudGrantsError& error);
};

QDebug operator<<(QDebug debug, const ConnectSnippets::Block& block);

} // namespace tollvane
