#pragma once
#include "providers/OpenRouterProvider.h"
#include "services/PrefsTypes.h"
#include "settings/AIModelPaneLayout.h"

#include <QString>
#include <optional>

namespace tollvane {

// The value-dependent texts of the AI model pane and its connection tests, looked up in the "Settings" table.
struct SettingsCopy {
    // A text of the "Settings" table.
    static QString text(const char* key, const char* english);
    static std::optional<QString> engineSubtitle(const QString& id); // none for an id outside the six
    static QString engineWhereTooltip(const QString& id);
    static QString engineWhereTag(AIModelPaneLayout::EngineWhere place);
    static QString toneCategoryLabel(AppCategory category);
    static QString testConnectionWorking(qint64 latencyMs);
    static QString openRouterTestResult(const OpenRouterConnectionTest::Outcome& outcome);
    // Where Ollama's cleanup sends the dictation: on this computer only for a loopback address, else to that
    // server (table "Disclosures").
    static QString ollamaDataFlow(const QString& baseURL);
};

} // namespace tollvane
