#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tollvane {

// Which processes the system-audio lane hears: the processes capturing audio input now (other than this
// application) are the call application; it and every process of its family are heard. With none, everything
// but the media players. Pure functions over the audio server's process records.
struct TapScopePolicy {
    // One process as the audio server lists it: `objectID` is its process id, `bundleID` the Flatpak or desktop id
    // or the binary name, `appBundleRoot` the folder of its executable (none for the shared system folders).
    struct AudioProcess {
        uint32_t objectID = 0;
        std::optional<QString> bundleID;
        bool isRunningInput = false;
        std::optional<QString> appBundleRoot;
        bool operator==(const AudioProcess&) const = default;
    };
    struct Include {
        std::vector<uint32_t> ids;
        bool operator==(const Include&) const = default;
    };
    struct GlobalExclude {
        std::vector<uint32_t> ids;
        bool operator==(const GlobalExclude&) const = default;
    };
    using TapScope = std::variant<Include, GlobalExclude>;

    // The executable's folder, or none for an empty path or a folder every program shares (/usr/bin and the like),
    // where it would tie unrelated programs into one family.
    static std::optional<QString> appBundleRoot(const std::optional<QString>& executablePath);
    static std::vector<AudioProcess> meetingAppSeedProcesses(const std::vector<AudioProcess>& processes,
        const std::optional<QString>& ownBundleID, const std::optional<QString>& ownAppBundleRoot);
    static QStringList meetingAppSeeds(const std::vector<AudioProcess>& processes,
        const std::optional<QString>& ownBundleID, const std::optional<QString>& ownAppBundleRoot);
    static TapScope scope(const std::vector<AudioProcess>& processes, const std::optional<QString>& ownBundleID,
        const std::optional<QString>& ownAppBundleRoot);
    static std::vector<uint32_t> exclusions(const std::vector<AudioProcess>& processes);
    static QString logFields(const TapScope& scope, const std::vector<AudioProcess>& processes);
    static QString scopeLabel(const TapScope& scope);
};

} // namespace tollvane
