#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotComposer.h"
#include "copilot/views/CopilotModelPicker.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"

#include <QToolButton>

#include <gtest/gtest.h>

using namespace tollvane;
using Case = AgentModelRouting::Model::Case;

TEST(AgentModelPicker, SixOptionsInOrderWithTheCurrentOneChecked)
{
    const QList<QString> order{QStringLiteral("builtin"), QStringLiteral("tollvane"), QStringLiteral("claude"),
        QStringLiteral("chatgpt"), QStringLiteral("ollama"), QStringLiteral("openrouter")};
    struct Row {
        const char* selected;
        bool installed;
        int checked; // index, -1 for none
        bool builtinUnavailable;
    };
    const Row rows[] = {
        {"claude", false, 2, true},
        {"builtin", false, 0, true},
        {"builtin", true, 0, false},
        {"somebody-else", true, -1, false},
    };
    for (const Row& row : rows) {
        const auto options = AgentModelPicker::options(order, QLatin1String(row.selected), QStringLiteral("llama3.2"), row.installed);
        ASSERT_EQ(options.size(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(options[i].provider, order[i]);
            EXPECT_EQ(options[i].isSelected, i == row.checked) << row.selected << " " << i;
            EXPECT_EQ(options[i].isUnavailable, i == 0 && row.builtinUnavailable) << row.selected << " " << i;
        }
    }
    const auto options = AgentModelPicker::options(order, QStringLiteral("claude"), QStringLiteral("qwen"), true);
    const QList<AgentModelRouting::Model> models{{Case::builtin, {}}, {Case::unsupported, QStringLiteral("tollvane")},
        {Case::claude, {}}, {Case::chatgpt, {}}, {Case::ollama, QStringLiteral("qwen")}, {Case::openRouter, {}}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(options[i].model, models[i]) << i;
}

TEST(CopilotComposer, TheChipsMenuPicksTheCleanupProviderOrOpensTheModelPane)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    defaults->set(QStringLiteral("cleanupProvider"), QStringLiteral("claude"));
    CopilotPanelController controller(
        [](CopilotAgentEngine::Request, CopilotTurnContext c, CopilotPanelController::Done) { return c.cancellation; });
    CopilotComposer composer(controller, ColorScheme::light);
    bool installed = false;
    int settingsOpened = 0;
    CopilotModelPicker picker;
    picker.orderedProviders = [] {
        return QList<QString>{QStringLiteral("builtin"), QStringLiteral("tollvane"), QStringLiteral("claude"),
            QStringLiteral("chatgpt"), QStringLiteral("ollama"), QStringLiteral("openrouter")};
    };
    picker.localModelInstalled = [&] { return installed; };
    picker.openModelSettings = [&] { ++settingsOpened; };
    composer.setModelPicker(picker);

    QList<AgentModelPicker::Option> options = composer.modelOptions();
    ASSERT_EQ(options.size(), 6);
    composer.pickModel(options[0]); // the local model, not installed
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("claude"));
    composer.pickModel(options[4]);
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("ollama"));
    EXPECT_TRUE(composer.modelChip()->text().contains(QStringLiteral("Ollama")));
    installed = true;
    composer.pickModel(composer.modelOptions()[0]);
    EXPECT_EQ(Prefs::cleanupProvider(), QStringLiteral("builtin"));
    EXPECT_EQ(settingsOpened, 1);
    UserDefaults::setStandard(nullptr);
}
