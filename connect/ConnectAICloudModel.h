#pragma once
#include "cleanup/claude/ClaudeCLI.h"
#include "connect/ChatGPTConnect.h"
#include "connect/CloudMCPProbe.h"
#include "connect/ConnectCatalog.h"
#include "packages/TollvaneAPIClient/CloudGrantsClient.h"

#include <QDebug>
#include <QMap>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace tollvane {

// The model behind Settings → Connect AI's cloud pane: whether the pane can work, the cloud vault's grants, the
// screens of the set-up flow, the key shown once, the one-click install and the connection test, revoking, and the
// ChatGPT connector's wait. Every outside effect goes through `Deps`. Asynchronous results land only while what
// started them is current: the set-up flow's token, the refresh's own number (only the newest refresh writes, and
// a sign-out makes every earlier one stale), the ChatGPT poll token. The secret is held in memory only and no
// textual form shows it. Main thread; `changed` follows every change.
class ConnectAICloudModel : public QObject {
    Q_OBJECT
public:
    using Client = apiclient::CloudGrantsClient;
    using Grant = Client::Grant;
    using Error = apiclient::CloudGrantsError;
    template<typename T> using Done = std::function<void(const Client::Outcome<T>&)>;

    struct Deps {
        std::function<void(Done<Client::VaultLookup>)> vault;
        std::function<void(const QString& vault, const QList<Client::Scope>&, Client::Expiry, Done<Client::CreatedKey>)>
            createKey;
        std::function<void(const QString& vault, const std::optional<QString>& after, Done<Client::GrantPage>)> listGrants;
        std::function<void(const QString& vault, const QString& grant, std::function<void(const Result<void, Error>&)>)>
            revoke;
        std::function<void(const QString& mcpURL, const QString& key, std::function<void(CloudMCPProbe::Result)>)> probe;
        std::function<bool(const QUrl&)> openURL;
        std::function<std::optional<QString>()> resolveClaude;
        std::function<void(const QString& path, const QStringList& arguments, std::function<void(ClaudeCLI::RunResult)>)>
            runClaude;
        std::function<void(const QString&)> copy;
        std::function<QMap<QString, QString>()> loadAppMap;
        std::function<void(const QMap<QString, QString>&)> saveAppMap;
        std::function<QDateTime()> now;
        std::function<void(const QString& vault, const std::optional<QString>& cursor, Done<Client::ActivityPage>)>
            listActivity;
        std::function<void(double seconds, std::function<void()>)> sleep;

        static constexpr const char* appMapKey = "connectAIGrantApps";
        // The cloud at `origin`, the user's Claude Code, the desktop's handlers, the pasteboard, the preferences.
        static Deps live(const QString& origin);
    };

    enum class PaneState { loading, signedOut, vaultOff, notConfigured, error, ready };

    struct Screen {
        enum class Case { picker, setup, reveal, soon, chatgpt };
        Case kind = Case::picker;
        std::optional<ConnectClient> client;
        bool operator==(const Screen&) const = default;
    };
    struct ProbeState {
        enum class Case { idle, testing, done };
        Case kind = Case::idle;
        CloudMCPProbe::Result result = CloudMCPProbe::Result::unexpected;
        bool operator==(const ProbeState&) const = default;
    };
    struct OneClickStatus {
        enum class Case { opened, openFailed, ran, claudeNotFound, commandFailed };
        Case kind = Case::openFailed;
        QString message;
        bool operator==(const OneClickStatus&) const = default;
    };
    struct Revealed {
        ConnectClient client;
        QString secret;
        QString grantID;
        ConnectAccess access = ConnectAccess::read;
        Client::Expiry expiry = Client::Expiry::days90;
        bool operator==(const Revealed&) const = default;
        QString description() const; // the secret as "<redacted>"
    };
    struct RevealBlock {
        QString id;
        QString title;
        QString text;
        QString copyLabel;
        bool operator==(const RevealBlock&) const = default;
        QString description() const; // the text as "<redacted>"
    };
    struct RevokeDialog {
        QString grantID, title, message, confirmTitle, cancelTitle;
        bool operator==(const RevokeDialog&) const = default;
    };
    struct ChatGPTCall {
        QString grantID;
        QDateTime at;
        bool operator==(const ChatGPTCall&) const = default;
    };
    enum class ChatGPTCopyTarget { serverURL, testPrompt };

    static constexpr int maxKeys = 50;
    // The cloud web app, where the user turns the cloud vault on.
    static const QUrl& cloudVaultWebURL();
    static constexpr int maxGrantPages = 20;

    ConnectAICloudModel(const QString& origin, Deps deps, QObject* parent = nullptr);

    const Deps& deps() const { return m_deps; }

    // State.
    PaneState state() const;
    const std::optional<QString>& mcpURL() const { return m_mcpURL; }
    bool signedIn() const { return m_signedIn; }
    const std::optional<QString>& vaultID() const { return m_vaultID; }
    std::optional<bool> vaultEnrolled() const { return m_vaultEnrolled; }
    bool loadFailed() const { return m_loadFailed; }
    const QList<Grant>& grants() const { return m_grants; }
    const QMap<QString, QString>& appMap() const { return m_appMap; }
    const Screen& screen() const { return m_screen; }
    ConnectAccess access() const { return m_access; }
    Client::Expiry expiry() const { return m_expiry; }
    void setAccess(ConnectAccess access);
    void setExpiry(Client::Expiry expiry);
    bool isCreating() const { return m_isCreating; }
    const std::optional<QString>& createError() const { return m_createError; }
    const std::optional<Revealed>& revealed() const { return m_revealed; }
    const QSet<QString>& copiedIDs() const { return m_copiedIDs; }
    const std::optional<OneClickStatus>& oneClick() const { return m_oneClick; }
    const ProbeState& probe() const { return m_probe; }
    const std::optional<QString>& confirmRevokeID() const { return m_confirmRevokeID; }
    const std::optional<QString>& revokeError() const { return m_revokeError; }
    const std::optional<Client::ChatGPTConnection>& chatGPTConnection() const { return m_chatGPTConnection; }
    const QSet<QString>& revokedIDs() const { return m_revokedIDs; }
    bool isRevoking() const { return m_isRevoking; }
    const std::optional<QString>& chatGPTRevokeNotice() const { return m_chatGPTRevokeNotice; }
    int flowToken() const { return m_flowToken; }

    // Loading.
    void refresh(bool signedIn, std::function<void()> done = {});
    void reloadGrants(const QString& vault, std::function<void(const std::optional<Error>&)> done);

    // The set-up flow.
    void choose(const ConnectClient& client);
    void clearReveal();
    // The pane's way back to the catalogue (and the window's when the pane goes).
    void backToPicker();
    std::optional<QString> stepLabel() const;
    QString countLine() const;
    void createKey(std::function<void()> done = {});
    QList<RevealBlock> revealBlocks() const;
    void copy(const RevealBlock& block);
    void testConnection(std::function<void()> done = {});

    // Revoking.
    void askToRevoke(const QString& grantID);
    std::optional<RevokeDialog> revokeDialog() const;
    void cancelRevoke();
    void startRevoke();

    // ChatGPT.
    const std::optional<QDateTime>& chatGPTWaitingSince() const { return m_chatGPTWaitingSince; }
    const std::optional<ChatGPTCall>& chatGPTCall() const { return m_chatGPTCall; }
    bool chatGPTLoadFailed() const { return m_chatGPTLoadFailed; }
    bool chatGPTRechecking() const { return m_chatGPTRechecking; }
    const QSet<ChatGPTCopyTarget>& chatGPTCopied() const { return m_chatGPTCopied; }
    int chatGPTPollToken() const { return m_chatGPTPollToken; }
    bool chatGPTPolling() const { return m_chatGPTPollRunning; }
    ChatGPTConnect::Phase chatGPTPhase() const;
    QList<ChatGPTConnect::Row> chatGPTRows() const;
    std::optional<QDateTime> chatGPTToolCall() const;
    bool chatGPTShouldPoll() const;
    void copyChatGPT(ChatGPTCopyTarget target);
    void startChatGPTSetup();
    void startChatGPTPolling();
    void stopChatGPTWait();
    void recheckChatGPT(std::function<void()> done = {});
    void reloadQuietly(std::function<void()> done = {});

Q_SIGNALS:
    void changed();

private:
    template<typename T> void assign(T& field, T value);
    void runOneClick(const ConnectClient& client, const QString& mcpURL, const QString& key, int token,
        std::function<void()> done);
    void performRevoke(const QString& vault, const QString& grant);
    void markRevoked(const QString& id);
    void removeGrant(const QString& id);
    void fetchGrantPages(const QString& vault, std::optional<QString> cursor, std::optional<QString> previous, int pages,
        QList<Grant> collected, std::optional<Client::ChatGPTConnection> connection,
        std::function<void(const std::optional<Error>&)> done);
    void runChatGPTPolling(int token);
    void loadChatGPT(int token, std::function<void()> done);
    void readToolCall(const QString& vault, const Grant& grant, int token, std::optional<QString> cursor,
        QSet<QString> seen, int pages, std::function<void(std::optional<QDateTime>)> done);

    std::optional<QString> m_mcpURL;
    Deps m_deps;
    bool m_signedIn = false;
    std::optional<QString> m_vaultID;
    std::optional<bool> m_vaultEnrolled;
    bool m_loadFailed = false;
    QList<Grant> m_grants;
    QMap<QString, QString> m_appMap;
    Screen m_screen;
    ConnectAccess m_access = ConnectAccess::read;
    Client::Expiry m_expiry = Client::Expiry::days90;
    bool m_isCreating = false;
    std::optional<QString> m_createError;
    std::optional<Revealed> m_revealed;
    QSet<QString> m_copiedIDs;
    std::optional<OneClickStatus> m_oneClick;
    ProbeState m_probe;
    std::optional<QString> m_confirmRevokeID;
    std::optional<QString> m_revokeError;
    int m_flowToken = 0;
    int m_refreshToken = 0;
    std::optional<Client::ChatGPTConnection> m_chatGPTConnection;
    QSet<QString> m_revokedIDs;
    bool m_isRevoking = false;
    std::optional<QString> m_chatGPTRevokeNotice;

    std::optional<QDateTime> m_chatGPTWaitingSince;
    std::optional<ChatGPTCall> m_chatGPTCall;
    bool m_chatGPTLoadFailed = false;
    bool m_chatGPTRechecking = false;
    QSet<ChatGPTCopyTarget> m_chatGPTCopied;
    int m_chatGPTPollToken = 0;
    bool m_chatGPTPollRunning = false;
    std::optional<QDateTime> m_chatGPTPollSince;
    int m_chatGPTCopyToken = 0;
};

// Debug printing shows no secret: the texts as "<redacted>".
QDebug operator<<(QDebug debug, const ConnectAICloudModel::Revealed& revealed);
QDebug operator<<(QDebug debug, const ConnectAICloudModel::RevealBlock& block);

} // namespace tollvane
