#include "providers/OllamaProvider.h"
#include "settings/AIModelPaneLayout.h"
#include "settings/SettingsCopy.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Layout = AIModelPaneLayout;
using Row = Layout::Row;

namespace {

QList<Row> engineRowsWith(std::initializer_list<std::pair<QString, QList<Row>>> after)
{
    QList<Row> out;
    for (const QString& id : Layout::engines()) {
        out.append(Row::ofEngine(id));
        for (const auto& [afterId, rows] : after)
            if (afterId == id)
                out.append(rows);
    }
    return out;
}

QList<Row> wordsRows(bool expanded)
{
    QList<Row> out {Row::ofIntensity(), Row::ofTone(expanded)};
    if (expanded)
        for (AppCategory c : {AppCategory::messaging, AppCategory::email, AppCategory::writing, AppCategory::code,
                 AppCategory::browser, AppCategory::other})
            out.append(Row::ofToneCategory(c));
    return out;
}

} // namespace

TEST(AIModelPaneLayout, RowsFollowFocusActiveEngineProblemAndSwitch)
{
    struct Case {
        const char* name;
        Layout::Input input;
        QList<Row> expected;
    };
    using P = Layout::CloudProblem;
    const Case cases[] = {
        {"nothing open, unknown provider", {std::nullopt, "claude", false, true, std::nullopt, false},
            engineRowsWith({}) + wordsRows(false)},
        {"active claude opens its detail and notice", {std::nullopt, "claude", false, true, "claude", false},
            engineRowsWith({{"claude", {Row::ofEngineDetail("claude"), Row::ofLegalNotice("claude")}}})
                + wordsRows(false)},
        {"picked ollama while claude is active", {std::nullopt, "ollama", false, true, "claude", true},
            engineRowsWith({{"claude", {Row::ofLegalNotice("claude")}}, {"ollama", {Row::ofEngineDetail("ollama")}}})
                + wordsRows(false)},
        {"a cloud problem with claude active is not shown", {P::unreachable, "builtin", false, true, "claude", false},
            engineRowsWith({{"claude", {Row::ofLegalNotice("claude")}}}) + wordsRows(false)},
        {"a cloud problem with the cloud active", {P::signIn, "builtin", false, true, "tollvane", false},
            engineRowsWith({{"tollvane", {Row::ofCloudProblem(P::signIn)}}}) + wordsRows(false)},
        {"focus on the cloud shows detail then problem",
            {P::allowanceUsed, "tollvane", false, true, std::nullopt, true},
            engineRowsWith({{"tollvane", {Row::ofEngineDetail("tollvane"), Row::ofCloudProblem(P::allowanceUsed)}}})
                + wordsRows(false)},
        {"switch off ends with the engines", {std::nullopt, "claude", true, false, std::nullopt, false},
            engineRowsWith({})},
        {"open tones list six categories", {std::nullopt, "x", true, true, std::nullopt, false},
            engineRowsWith({}) + wordsRows(true)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Layout::rows(c.input), c.expected) << c.name;
}

TEST(AIModelPaneLayout, RowsFallIntoTheirGroups)
{
    EXPECT_EQ(Layout::group(Row::ofEngine("builtin")), Row::Group::tollvane);
    EXPECT_EQ(Layout::group(Row::ofEngineDetail("ollama")), Row::Group::ownAI);
    EXPECT_EQ(Layout::group(Row::ofLegalNotice("claude")), Row::Group::ownAI);
    EXPECT_EQ(Layout::group(Row::ofCloudProblem(Layout::CloudProblem::signIn)), Row::Group::tollvane);
    EXPECT_EQ(Layout::group(Row::ofToneCategory(AppCategory::code)), Row::Group::words);
}

TEST(AIModelPaneLayout, EngineRowsLockChipPlaceAndSelect)
{
    using Chip = Layout::Chip;
    using W = Layout::EngineWhere;
    struct Case {
        const char* id;
        Layout::Facts facts;
        QList<Chip> chips;
        W place;
        bool selected;
        bool locked;
    };
    const Case cases[] = {
        {"tollvane", {"tollvane", false}, {Chip::recommended}, W::cloud, true, false},
        {"tollvane", {"claude", true}, {}, W::cloud, false, true},
        {"builtin", {"claude", true}, {Chip::privateTag}, W::onThisMac, false, false},
        {"claude", {"claude", true}, {}, W::cloud, true, true},
        {"ollama", {"ollama", false}, {}, W::yourServer, true, false},
        {"mystery", {"mystery", false}, {}, W::cloud, false, false},
    };
    for (const Case& c : cases) {
        const Layout::EngineRow row = Layout::engineRow(c.id, c.facts);
        EXPECT_EQ(row.chips, c.chips) << c.id;
        EXPECT_EQ(row.place, c.place) << c.id;
        EXPECT_EQ(row.selected, c.selected) << c.id;
        EXPECT_EQ(row.lock.has_value(), c.locked) << c.id;
    }
    EXPECT_EQ(Layout::engineTitle("mystery"), QStringLiteral("Tollvane Cloud"));
    EXPECT_EQ(Layout::engineTitle("openrouter"), QStringLiteral("API key"));
    EXPECT_EQ(Layout::engineRow("mystery", {}).subtitle, QString());
}

TEST(AIModelPaneLayout, ProblemsPairWithTheirActionsAndPanesFollowTheProvider)
{
    using P = Layout::CloudProblem;
    using A = Layout::CloudProblemAction;
    EXPECT_EQ(Layout::action(P::signIn), A::openAccount);
    EXPECT_EQ(Layout::action(P::allowanceUsed), A::testConnection);
    EXPECT_EQ(Layout::action(P::unreachable), A::testConnection);
    EXPECT_EQ(Layout::actionTitle(A::openAccount), QStringLiteral("Account"));

    using Pane = AIModelPickerModel::Pane;
    const std::pair<const char*, Pane> panes[]
        = {{"builtin", Pane::privatePane}, {"ollama", Pane::advanced}, {"openrouter", Pane::advanced},
            {"tollvane", Pane::cloud}, {"chatgpt", Pane::cloud}, {"", Pane::cloud}, {"Builtin", Pane::cloud}};
    for (const auto& [pref, pane] : panes)
        EXPECT_EQ(AIModelPickerModel::defaultPane(pref), pane) << pref;
}

TEST(SettingsCopy, TextsDependOnTheExactIdAndTheValue)
{
    EXPECT_FALSE(SettingsCopy::engineSubtitle("Claude"));
    EXPECT_FALSE(SettingsCopy::engineSubtitle(""));
    const QString cloud = SettingsCopy::engineWhereTooltip("tollvane");
    EXPECT_EQ(SettingsCopy::engineWhereTooltip("Claude"), cloud);
    EXPECT_EQ(SettingsCopy::engineWhereTooltip(""), cloud);
    EXPECT_NE(SettingsCopy::engineWhereTooltip("ollama"), cloud);

    const std::pair<qint64, const char*> working[]
        = {{1234, "Working (1.2s)"}, {60, "Working (0.1s)"}, {-20, "Working (0.0s)"}};
    for (const auto& [ms, text] : working)
        EXPECT_EQ(SettingsCopy::testConnectionWorking(ms), QString::fromLatin1(text)) << ms;

    using T = OpenRouterConnectionTest;
    const std::pair<T::Outcome, const char*> results[] = {
        {T::Ok {}, "Connection works. You are ready to dictate."},
        {T::MissingKey {}, "Enter your API key first."},
        {T::InvalidKey {}, "That API key was rejected. Check it and try again."},
        {T::OutOfCredit {}, "Your OpenRouter account has no credit. Add credit and try again."},
        {T::ModelUnavailable {}, "That model was not found. Check the model name."},
        {T::Failed {"socket closed"}, "Could not reach OpenRouter. Check your connection and try again."},
    };
    for (const auto& [outcome, text] : results)
        EXPECT_EQ(SettingsCopy::openRouterTestResult(outcome), QString::fromLatin1(text));
}

TEST(SettingsCopy, OllamaTextsSayTheDictationLeavesForAServerThatIsNotLoopback)
{
    const std::pair<const char*, bool> addresses[]
        = {{"http://localhost:11434", true}, {"http://127.0.0.1:11434", true}, {"http://127.4.0.9:80", true},
            {"http://[::1]:11434", true}, {"http://192.168.1.20:11434", false}, {"https://ollama.example.com", false},
            {"http://localhost.example.com", false}, {"not a url", false}};
    for (const auto& [address, local] : addresses) {
        EXPECT_EQ(OllamaServer::isOnThisDevice(QString::fromLatin1(address)), local) << address;
        const QString flow = SettingsCopy::ollamaDataFlow(QString::fromLatin1(address));
        EXPECT_EQ(flow.contains(QStringLiteral("never leaves")), local) << address;
        if (!local) {
            EXPECT_TRUE(flow.contains(QString::fromLatin1(address))) << address;
        }
    }
}
