#include "copilot/views/CopilotModelPicker.h"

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
