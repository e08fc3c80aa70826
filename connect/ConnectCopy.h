#pragma once
#include "connect/ConnectCatalog.h"
#include "design/L10n.h"

#include <QHash>
#include <QLocale>

namespace tollvane {

// Every text of the Connect AI cloud pane: "settings.connect." and a short key in the table "Settings", with the
// English default of `english()`; a short key it does not hold shows as itself.
struct ConnectCopy {
    static const QHash<QString, QString>& english();
    static QString text(const QString& shortKey);
    static QString format(const QString& shortKey, const QList<L10n::Arg>& args);

    static QString chooseTitle() { return text(QStringLiteral("choose_title")); }
    static QString chooseHelp() { return text(QStringLiteral("choose_help")); }
    static QString connectedTitle() { return text(QStringLiteral("connected_title")); }
    static QString privacyTitle() { return text(QStringLiteral("privacy_title")); }
    static QString privacyLead() { return text(QStringLiteral("privacy_lead")); }
    static QString paneSubtitle() { return text(QStringLiteral("pane_subtitle")); }
    static QStringList privacyPoints();

    // "steps.<id>.1" up to the number of such keys the defaults hold.
    static QStringList clientSteps(const ConnectClient& client);
    static std::optional<QString> clientNote(const ConnectClient& client);
    static QString clientDescription(const ConnectClient& client);
    static QString soonDetail(const ConnectClient& client);
};

// The picker's three sections, in the order of `ConnectClient::Group`, even when one is empty.
struct ConnectPicker {
    struct Group {
        ConnectClient::Group group = ConnectClient::Group::oneClick;
        QString title;
        QList<ConnectClient> clients;
        bool operator==(const Group&) const = default;
    };
    static QList<Group> groups(const QList<ConnectClient>& clients);
};

// The card that stands for the whole cloud pane while it cannot work.
struct ConnectAIBlockedCard {
    enum class Action { signIn, openCloudVault, retry };
    QString title;
    QString body;
    QString actionTitle;
    Action action = Action::retry;
    std::optional<QString> caption;
    bool operator==(const ConnectAIBlockedCard&) const = default;

    enum class State { signedOut, notConfigured, loadFailed, loading, vaultOff, ready };
    static std::optional<ConnectAIBlockedCard> card(State state);
};

struct ConnectedAppDetail {
    // "Read notes · Last used: 2 hours ago · Expires Apr 1, 2099".
    static QString detail(const ConnectedAppRow& row, const QDateTime& now, const QLocale& locale);
    // A past moment against now in whole units ("3 days ago"); "now" under a second.
    static QString relativeFull(const QDateTime& date, const QDateTime& now, const QLocale& locale);
};

} // namespace tollvane
