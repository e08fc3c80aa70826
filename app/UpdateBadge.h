#pragma once
#include <QString>
#include <array>
#include <optional>

namespace tollvane {

class SidebarView;
class UpdaterModel;

// Whether the main window offers "Update to <version>": only for a found version above the running one, and
// never while the user's own install flow is showing.
struct UpdateBadge {
    struct State {
        std::optional<QString> label; // none: hidden
        bool operator==(const State&) const = default;
    };
    static State decide(
        const QString& currentVersion, const std::optional<QString>& foundVersion, bool isInstallFlowActive);
    // A leading lower-case "v" dropped, split at ".", the first three pieces as integers (0 when not one).
    static std::array<int, 3> parsed(const QString& version);

    // Keeps the sidebar's badge on what `updater` publishes; a click starts the user's own check, which hides the
    // badge while its flow runs.
    static void feed(SidebarView& sidebar, UpdaterModel& updater, const QString& currentVersion);
};

} // namespace tollvane
