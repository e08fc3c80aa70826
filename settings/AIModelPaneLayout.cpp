#include "settings/AIModelPaneLayout.h"
#include "design/L10n.h"
#include "settings/SettingsCopy.h"

namespace tollvane {

const QList<QString>& AIModelPaneLayout::engines()
{
    static const QList<QString> list {QStringLiteral("tollvane"), QStringLiteral("builtin"), QStringLiteral("claude"),
        QStringLiteral("chatgpt"), QStringLiteral("ollama"), QStringLiteral("openrouter")};
    return list;
}

bool AIModelPaneLayout::isTollvaneEngine(const QString& id)
{
    return id == QLatin1String("tollvane") || id == QLatin1String("builtin");
}

bool AIModelPaneLayout::carriesLegalNotice(const QString& id)
{
    return id == QLatin1String("claude");
}

QList<AIModelPaneLayout::Row> AIModelPaneLayout::rows(const Input& input)
{
    // An engine the user opened stays open; without an explicit pick only the active engine's detail opens.
    std::optional<QString> focus;
    if (input.activeEngine && *input.activeEngine == input.focusedEngine)
        focus = input.focusedEngine;
    else if (input.focusPicked)
        focus = input.focusedEngine;

    QList<Row> out;
    for (const QString& id : engines()) {
        out.append(Row::ofEngine(id));
        if (focus && *focus == id)
            out.append(Row::ofEngineDetail(id));
        const bool focusedOrActive = (focus && *focus == id) || (input.activeEngine && *input.activeEngine == id);
        if (id == QLatin1String("tollvane") && input.cloudProblem && focusedOrActive)
            out.append(Row::ofCloudProblem(*input.cloudProblem));
        if (carriesLegalNotice(id) && focusedOrActive)
            out.append(Row::ofLegalNotice(id));
    }
    if (input.aiEnabled) {
        out.append(Row::ofIntensity());
        out.append(Row::ofTone(input.toneExpanded));
        if (input.toneExpanded)
            for (AppCategory c : {AppCategory::messaging, AppCategory::email, AppCategory::writing, AppCategory::code,
                     AppCategory::browser, AppCategory::other})
                out.append(Row::ofToneCategory(c));
    }
    return out;
}

AIModelPaneLayout::Row::Group AIModelPaneLayout::group(const Row& row)
{
    switch (row.kind) {
    case Row::Kind::engine:
    case Row::Kind::engineDetail:
    case Row::Kind::legalNotice:
        return isTollvaneEngine(row.engine) ? Row::Group::tollvane : Row::Group::ownAI;
    case Row::Kind::cloudProblem:
        return Row::Group::tollvane;
    case Row::Kind::tone:
    case Row::Kind::toneCategory:
    case Row::Kind::intensity:
        break;
    }
    return Row::Group::words;
}

std::optional<AIModelPaneLayout::Lock> AIModelPaneLayout::lock(const QString& id, const Facts& facts)
{
    if (facts.localOnlyAI && id != QLatin1String("builtin"))
        return Lock::localOnly;
    return std::nullopt;
}

QList<AIModelPaneLayout::Chip> AIModelPaneLayout::chips(const QString& id, std::optional<Lock> lock)
{
    QList<Chip> out;
    if (id == QLatin1String("tollvane") && !lock)
        out.append(Chip::recommended);
    if (id == QLatin1String("builtin"))
        out.append(Chip::privateTag);
    return out;
}

AIModelPaneLayout::EngineWhere AIModelPaneLayout::place(const QString& id)
{
    if (id == QLatin1String("builtin"))
        return EngineWhere::onThisMac;
    if (id == QLatin1String("ollama"))
        return EngineWhere::yourServer;
    return EngineWhere::cloud;
}

AIModelPaneLayout::EngineRow AIModelPaneLayout::engineRow(const QString& id, const Facts& facts)
{
    EngineRow row;
    row.id = id;
    row.lock = lock(id, facts);
    row.title = engineTitle(id);
    row.subtitle = SettingsCopy::engineSubtitle(id).value_or(QString());
    row.chips = chips(id, row.lock);
    row.place = place(id);
    row.selected = engines().contains(facts.cleanupProvider) && facts.cleanupProvider == id;
    return row;
}

QString AIModelPaneLayout::engineTitle(const QString& id)
{
    if (id == QLatin1String("builtin"))
        return SettingsCopy::text("settings.cleanup.provider_builtin", "Tollvane Local");
    if (id == QLatin1String("claude"))
        return SettingsCopy::text("settings.cleanup.provider_claude", "Claude");
    if (id == QLatin1String("chatgpt"))
        return SettingsCopy::text("settings.cleanup.provider_chatgpt", "ChatGPT (Codex)");
    if (id == QLatin1String("ollama"))
        return SettingsCopy::text("settings.cleanup.provider_ollama", "Ollama");
    if (id == QLatin1String("openrouter"))
        return SettingsCopy::text("settings.cleanup.provider_openrouter", "API key");
    return SettingsCopy::text("settings.cleanup.provider_tollvane", "Tollvane Cloud");
}

QString AIModelPaneLayout::groupTitle(Row::Group group)
{
    switch (group) {
    case Row::Group::tollvane:
        return SettingsCopy::text("settings.cleanup.group_tollvane", "Tollvane");
    case Row::Group::ownAI:
        return SettingsCopy::text("settings.cleanup.group_own_ai", "Your own AI");
    case Row::Group::words:
        break;
    }
    return SettingsCopy::text("settings.cleanup.group_how_it_writes", "How it writes");
}

QString AIModelPaneLayout::chipTitle(Chip chip)
{
    if (chip == Chip::recommended)
        return SettingsCopy::text("settings.cleanup.engine_chip_recommended", "Recommended");
    return SettingsCopy::text("settings.cleanup.engine_chip_private", "Private");
}

QString AIModelPaneLayout::message(CloudProblem problem)
{
    switch (problem) {
    case CloudProblem::signIn:
        return SettingsCopy::text(
            "settings.cleanup.tollvane_sign_in_hint", "Sign in to your Tollvane account to use Tollvane Cloud.");
    case CloudProblem::allowanceUsed:
        return L10n::string(QStringLiteral("cleanup_health.hosted_allowance_used"), QStringLiteral("CleanupHealth"),
            QStringLiteral("Your Tollvane Cloud allowance for this month is used up. Dictation pastes the raw "
                           "transcript until it resets."));
    case CloudProblem::unreachable:
        break;
    }
    return SettingsCopy::text("settings.cleanup.tollvane_unreachable", "Tollvane Cloud did not respond. Try again.");
}

QString AIModelPaneLayout::actionTitle(CloudProblemAction action)
{
    if (action == CloudProblemAction::openAccount)
        return SettingsCopy::text("settings.sidebar.account_title", "Account");
    return SettingsCopy::text("settings.cleanup.test_connection_button", "Test connection");
}

AIModelPaneLayout::CloudProblemAction AIModelPaneLayout::action(CloudProblem problem)
{
    return problem == CloudProblem::signIn ? CloudProblemAction::openAccount : CloudProblemAction::testConnection;
}

const QList<QString>& AIModelPickerModel::orderedProviders()
{
    static const QList<QString> list {QStringLiteral("builtin"), QStringLiteral("tollvane"), QStringLiteral("claude"),
        QStringLiteral("chatgpt"), QStringLiteral("ollama"), QStringLiteral("openrouter")};
    return list;
}

QString AIModelPickerModel::toRaw(Pane pane)
{
    switch (pane) {
    case Pane::privatePane:
        return QStringLiteral("private");
    case Pane::cloud:
        return QStringLiteral("cloud");
    case Pane::advanced:
        break;
    }
    return QStringLiteral("advanced");
}

QString AIModelPickerModel::intensityCaption(CleanupIntensity intensity)
{
    switch (intensity) {
    case CleanupIntensity::verbatim:
        return SettingsCopy::text("settings.cleanup.intensity_verbatim_caption",
            "Keeps your words exactly as spoken, fixes punctuation only.");
    case CleanupIntensity::light:
        return SettingsCopy::text(
            "settings.cleanup.intensity_light_caption", "Fixes punctuation and removes filler words.");
    case CleanupIntensity::standard:
        break;
    }
    return SettingsCopy::text(
        "settings.cleanup.intensity_standard_caption", "Fixes punctuation, removes filler words, and formats lists.");
}

AIModelPickerModel::Pane AIModelPickerModel::defaultPane(const QString& providerPref)
{
    if (providerPref == QLatin1String("builtin"))
        return Pane::privatePane;
    if (providerPref == QLatin1String("ollama") || providerPref == QLatin1String("openrouter"))
        return Pane::advanced;
    return Pane::cloud;
}

} // namespace tollvane
