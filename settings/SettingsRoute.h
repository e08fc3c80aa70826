#pragma once
#include "vault/folders/ProjectMap.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

class UserDefaults;

enum class SettingsSection {
    account, essentials, dictation, cleanup, meetings, privacy, advanced, support, appearance, connectAI, noteStatuses
};

struct SettingsSections {
    static QString toRaw(SettingsSection section);
    // An absent or unknown value reads as `account`.
    static SettingsSection fromRaw(const std::optional<QString>& raw);
};

// The sections of the rail, in rail order.
struct SettingsRail {
    static QList<SettingsSection> visibleSections(bool secondBrainEnabled);
    static SettingsSection resolve(SettingsSection section, bool secondBrainEnabled);
    // The section a step of -1 or +1 reaches from `current`, clamped at both ends.
    static SettingsSection stepped(SettingsSection current, int step, bool secondBrainEnabled);
};

// Where settings were opened from, so that leaving them returns there.
struct SettingsRoute {
    using Nav = ProjectLayout::NavKind;
    struct Place {
        Nav nav;
        qint64 activeTabIndex = 0;
        bool operator==(const Place&) const = default;
    };
    enum class EntryPoint {
        pendingRequest, sidebarSettingsRow, sidebarBrandOrAccount, sidebarConnectAI, palette, missingVault,
        homeCleanupBanner, phoneNotesEmpty, copilotModelPicker, helpFeedback, helpReport, helpConnectAI
    };
    static constexpr const char* requestedAtKey = "settingsInWindowRequestedAt";
    static constexpr const char* selectedSectionKey = "settingsSelectedSection";

    std::optional<Place> returnPlace;

    // A pending request, consumed: true when it was made between 2 s in the future and 30 s ago.
    static bool consume(UserDefaults& defaults, const QDateTime& now);
    // Records the return place (unless already in settings), preselects a section for some entry points, and
    // gives the page to show.
    Nav open(EntryPoint entry, const Place& current, UserDefaults& defaults);
};

} // namespace tollvane
