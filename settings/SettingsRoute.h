#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace tollvane {

class UserDefaults;

enum class SettingsSection {
    account,
    essentials,
    dictation,
    cleanup,
    meetings,
    privacy,
    advanced,
    support,
    appearance,
    connectAI,
    noteStatuses
};

struct SettingsSections {
    static QList<SettingsSection> allCases();
    static QString toRaw(SettingsSection section);
    // Exactly one of the eleven raw values, else none.
    static std::optional<SettingsSection> parse(const QString& raw);
    // An absent or unknown value reads as `account`.
    static SettingsSection fromRaw(const std::optional<QString>& raw);
    static QString title(SettingsSection section); // localized
    static QString systemImage(SettingsSection section);
};

// The headings of the rail, in this order.
enum class SettingsRailGroup { account, workspace, aiAndAgents };

struct SettingsRailGroups {
    static QString title(SettingsRailGroup group); // localized
};

// The sections of the rail, in rail order.
struct SettingsRail {
    // One line of the rail: a heading, a pane inside a group, a pane pinned below the groups, or the way back.
    struct Row {
        enum class Kind { group, section, footer, backToApp };
        Kind kind = Kind::backToApp;
        SettingsRailGroup group = SettingsRailGroup::account; // for `group`
        SettingsSection section = SettingsSection::account; // for `section` and `footer`
        static Row ofGroup(SettingsRailGroup g) { return {Kind::group, g, SettingsSection::account}; }
        static Row ofSection(SettingsSection s) { return {Kind::section, SettingsRailGroup::account, s}; }
        static Row ofFooter(SettingsSection s) { return {Kind::footer, SettingsRailGroup::account, s}; }
        static Row backToApp() { return {}; }
        bool operator==(const Row&) const = default;
    };
    struct Entry {
        SettingsRailGroup group;
        QList<SettingsSection> sections;
        bool operator==(const Entry&) const = default;
    };

    static QList<Entry> entries(bool secondBrainEnabled);
    static QList<SettingsSection> visibleSections(bool secondBrainEnabled);
    static SettingsSection resolve(SettingsSection section, bool secondBrainEnabled);
    static QList<Row> inWindowRows(bool secondBrainEnabled);
    // Only the appearance, Connect AI and note-status panes carry a subtitle under their header.
    static std::optional<QString> paneSubtitle(SettingsSection section);
    // The section a step of -1 or +1 reaches from `current`, clamped at both ends.
    static SettingsSection stepped(SettingsSection current, int step, bool secondBrainEnabled);
};

// Where settings were opened from, so that leaving them returns there.
struct SettingsRoute {
    struct Place {
        QVariant page; // the window's page, kept as the window gives it: its destinations sit above settings
        qint64 activeTabIndex = 0;
        bool operator==(const Place&) const = default;
    };
    enum class EntryPoint {
        pendingRequest,
        sidebarSettingsRow,
        sidebarBrandOrAccount,
        sidebarConnectAI,
        palette,
        missingVault,
        homeCleanupBanner,
        phoneNotesEmpty,
        copilotModelPicker,
        helpFeedback,
        helpReport,
        helpConnectAI
    };
    static constexpr const char* requestedAtKey = "settingsInWindowRequestedAt";
    static constexpr const char* selectedSectionKey = "settingsSelectedSection";

    std::optional<Place> returnPlace;

    // A pending request, consumed: true when it was made between 2 s in the future and 30 s ago.
    static bool consume(UserDefaults& defaults, const QDateTime& now);
    // Records the return place (unless `inSettings`: settings already show) and preselects a section for some
    // entry points; the window then shows its settings page.
    void open(EntryPoint entry, const Place& current, bool inSettings, UserDefaults& defaults);
};

} // namespace tollvane
