#pragma once
#include "services/PrefsTypes.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tollvane {

// The pure model of the AI model pane: which rows it shows, in which order, and the facts of each engine row.
// No state, no I/O, no preference reads; recomputed on every redraw of the page.
struct AIModelPaneLayout {
    static const QList<QString>& engines(); // "tollvane", "builtin", "claude", "chatgpt", "ollama", "openrouter"
    static bool isTollvaneEngine(const QString& id); // the product's own group
    static bool carriesLegalNotice(const QString& id);

    enum class Chip { recommended, privateTag };
    enum class Lock { localOnly };
    enum class EngineWhere { onThisMac, cloud, yourServer };
    enum class CloudProblem { signIn, allowanceUsed, unreachable };
    enum class CloudProblemAction { openAccount, testConnection };
    enum class ClaudeButton { getClaudeCode, copySetupPrompt, checkAgain, testConnection };

    struct Row {
        enum class Group { tollvane, ownAI, words };
        enum class Kind { engine, engineDetail, cloudProblem, legalNotice, tone, toneCategory, intensity };
        Kind kind = Kind::intensity;
        QString engine; // engine, engineDetail, legalNotice
        CloudProblem problem = CloudProblem::signIn; // cloudProblem
        bool expanded = false; // tone
        AppCategory category = AppCategory::messaging; // toneCategory

        static Row ofEngine(const QString& id) { return {Kind::engine, id}; }
        static Row ofEngineDetail(const QString& id) { return {Kind::engineDetail, id}; }
        static Row ofCloudProblem(CloudProblem p) { return {Kind::cloudProblem, {}, p}; }
        static Row ofLegalNotice(const QString& id) { return {Kind::legalNotice, id}; }
        static Row ofTone(bool open) { return {Kind::tone, {}, CloudProblem::signIn, open}; }
        static Row ofToneCategory(AppCategory c) { return {Kind::toneCategory, {}, CloudProblem::signIn, false, c}; }
        static Row ofIntensity() { return {}; }
        bool operator==(const Row&) const = default;
    };

    struct Input {
        std::optional<CloudProblem> cloudProblem;
        QString focusedEngine;
        bool toneExpanded = false;
        bool aiEnabled = true;
        std::optional<QString> activeEngine; // the stored provider when it is one of the six
        bool focusPicked = false;
    };

    struct Facts {
        QString cleanupProvider;
        bool localOnlyAI = false;
    };

    struct EngineRow {
        QString id;
        QString title;
        QString subtitle;
        QList<Chip> chips;
        EngineWhere place = EngineWhere::cloud;
        bool selected = false;
        std::optional<Lock> lock;
        bool operator==(const EngineRow&) const = default;
    };

    static QList<Row> rows(const Input& input);
    static Row::Group group(const Row& row);
    static EngineRow engineRow(const QString& id, const Facts& facts);
    static std::optional<Lock> lock(const QString& id, const Facts& facts);
    static QList<Chip> chips(const QString& id, std::optional<Lock> lock);
    static EngineWhere place(const QString& id);

    // Localized at the moment of the call.
    static QString engineTitle(const QString& id);
    static QString groupTitle(Row::Group group);
    static QString chipTitle(Chip chip);
    static QString message(CloudProblem problem);
    static QString actionTitle(CloudProblemAction action);
    static CloudProblemAction action(CloudProblem problem);
};

struct AIModelPickerModel {
    static const QList<QString>& orderedProviders();
    enum class Pane { privatePane, cloud, advanced };
    static QString toRaw(Pane pane); // "private", "cloud", "advanced"
    static QString intensityCaption(CleanupIntensity intensity);
    static Pane defaultPane(const QString& providerPref);
};

} // namespace tollvane
