#include "connect/ConnectAICloudModel.h"
#include "connect/ConnectCopy.h"

#include <QDebug>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

ConnectClient copyClient(const char* id)
{
    return *ConnectClient::client(QString::fromLatin1(id));
}

QString copyDebug(const auto& value)
{
    QString out;
    QDebug(&out) << value;
    return out;
}

} // namespace

TEST(ConnectCopy, EveryTextHasItsDefaultAndAMissingKeyShowsItself)
{
    EXPECT_EQ(ConnectCopy::english().size(), 184);
    EXPECT_EQ(ConnectCopy::text("no_such_key"), "no_such_key");
    EXPECT_EQ(ConnectCopy::format("count_line", {qint64(3), qint64(50)}), "3 of 50 keys. Each app has its own key.");
    EXPECT_EQ(ConnectCopy::format("expiry_days", {qint64(365)}), "365 days");
    // A name is an argument, never part of the pattern.
    EXPECT_EQ(ConnectCopy::format("open_failed", {QString("100% App")}), "Tollvane could not open 100% App.");
    EXPECT_EQ(ConnectCopy::privacyPoints().size(), 3);
}

TEST(ConnectCopy, PerClientStepsNotesDescriptionsAndComingSoon)
{
    struct Case {
        const char* id;
        int steps;
        bool note;
        const char* description;
    };
    const Case cases[] = {
        {"cursor", 0, false, "Opens Cursor"},
        {"claudecode", 0, false, "Runs the command for you"},
        {"claude", 4, true, "claude.ai and Claude Desktop"},
        {"chatgpt", 5, true, "OAuth sign-in"},
        {"zed", 3, false, "settings.json"},
        {"codex", 3, true, "Uses an environment variable"},
        {"msty", 4, false, "Msty Studio"},
        {"other", 4, false, "Any app with MCP support"},
        {"grok", 0, false, "Not available yet"},
    };
    for (const Case& c : cases) {
        const ConnectClient client = copyClient(c.id);
        const QStringList steps = ConnectCopy::clientSteps(client);
        EXPECT_EQ(steps.size(), c.steps) << c.id;
        for (const QString& step : steps)
            EXPECT_FALSE(step.startsWith("steps.")) << c.id;
        EXPECT_EQ(ConnectCopy::clientNote(client).has_value(), c.note) << c.id;
        EXPECT_EQ(ConnectCopy::clientDescription(client), c.description) << c.id;
    }
    EXPECT_TRUE(ConnectCopy::clientNote(copyClient("codex"))->contains("TOLLVANE_API_KEY"));
    EXPECT_EQ(ConnectCopy::soonDetail(copyClient("grok")),
        "Grok is not ready yet. It cannot connect to custom servers yet. Tollvane will show it here when it is ready.");
}

TEST(ConnectPicker, ThreeSectionsInOrderEvenWhenEmpty)
{
    const auto groups = ConnectPicker::groups(ConnectClient::all());
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].title, "One click");
    EXPECT_EQ(groups[0].clients.size(), 4);
    EXPECT_EQ(groups[1].title, "Copy and paste");
    EXPECT_EQ(groups[1].clients.size(), 11);
    EXPECT_EQ(groups[1].clients.first().id, "claude");
    EXPECT_EQ(groups[2].clients, QList<ConnectClient> {copyClient("grok")});
    const auto none = ConnectPicker::groups({});
    ASSERT_EQ(none.size(), 3);
    for (const auto& g : none)
        EXPECT_TRUE(g.clients.isEmpty());
}

TEST(ConnectAIBlockedCard, OneCardPerStateThatCannotWork)
{
    using S = ConnectAIBlockedCard::State;
    using A = ConnectAIBlockedCard::Action;
    struct Case {
        S state;
        const char* title;
        const char* button;
        A action;
        bool caption;
    };
    const Case cases[] = {
        {S::signedOut, "Sign in to connect AI apps", "Sign in", A::signIn, false},
        {S::vaultOff, "Turn on cloud vault", "Turn on cloud vault", A::openCloudVault, true},
        {S::notConfigured, "The cloud service is not set up in this build", "Retry", A::retry, false},
        {S::loadFailed, "Tollvane could not reach the cloud", "Retry", A::retry, false},
    };
    for (const Case& c : cases) {
        const auto card = ConnectAIBlockedCard::card(c.state);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title, c.title);
        EXPECT_EQ(card->actionTitle, c.button);
        EXPECT_EQ(card->action, c.action);
        EXPECT_EQ(card->caption.has_value(), c.caption);
        EXPECT_FALSE(card->body.isEmpty());
    }
    EXPECT_FALSE(ConnectAIBlockedCard::card(S::loading));
    EXPECT_FALSE(ConnectAIBlockedCard::card(S::ready));
}

TEST(ConnectedAppDetail, AccessLastUseAndExpiry)
{
    const QDateTime now = QDateTime::fromString("2027-03-01T12:00:00Z", Qt::ISODate);
    ConnectedAppRow row {"g1", "Zed", ConnectAccess::read, std::nullopt, QDateTime::fromString("2099-04-01T12:00:00Z", Qt::ISODate)};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ConnectedAppDetail::detail(row, now, english), "Read notes \u00B7 Last used: Never used \u00B7 Expires Apr 1, 2099");
    row.access = ConnectAccess::full;
    row.lastUsed = now.addSecs(-2 * 3600 - 5);
    EXPECT_EQ(ConnectedAppDetail::detail(row, now, english),
        "Read, add, change and delete notes \u00B7 Last used: 2 hours ago \u00B7 Expires Apr 1, 2099");
    EXPECT_EQ(ConnectedAppDetail::relativeFull(now.addDays(-1), now, english), "1 day ago");
    EXPECT_EQ(ConnectedAppDetail::relativeFull(now.addSecs(30), now, english), "now");
}

TEST(ConnectRedaction, DebugPrintingNeverShowsTheKey)
{
    const ConnectSnippets::Block block {"settings.json", "Bearer tvak1_SECRET", std::nullopt};
    EXPECT_EQ(copyDebug(block), "Block(title: settings.json, text: <redacted>) ");
    const ConnectAICloudModel::RevealBlock reveal {"key", "Key", "tvak1_SECRET", "Copy"};
    EXPECT_FALSE(copyDebug(reveal).contains("tvak1_SECRET"));
    EXPECT_TRUE(copyDebug(reveal).contains("<redacted>"));
    const ConnectAICloudModel::Revealed revealed {copyClient("zed"), "tvak1_SECRET", "g1"};
    EXPECT_FALSE(copyDebug(revealed).contains("tvak1_SECRET"));
    EXPECT_TRUE(copyDebug(revealed).contains("<redacted>"));
}

// The pane runs on this desktop: no text sends the user to a Mac.
TEST(ConnectCopy, NoTextNamesAnotherPlatform)
{
    const QRegularExpression mac(QStringLiteral("\\bMac\\b"));
    for (auto it = ConnectCopy::english().cbegin(); it != ConnectCopy::english().cend(); ++it)
        EXPECT_FALSE(it.value().contains(mac)) << it.key().toStdString() << ": " << it.value().toStdString();
}
