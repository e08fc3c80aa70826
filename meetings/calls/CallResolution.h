#pragma once
#include "meetings/calls/CallSources.h"
#include "platform/audio/TapScopePolicy.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace tollvane {

// The live call sources of one snapshot of the processes that record: a call application recognised by its id
// or by its executable's folder, each only while its detection switch is on.
struct CallResolution {
    struct Evidence {
        QString bundleID; // "?" without one
        QString match; // "bundle-id", or a tab rule's tag, ":" and the tab's address
        bool operator==(const Evidence&) const = default;
    };
    CallSourceSet running;
    QHash<CallSource, Evidence> evidence;
    QStringList appBundleLines; // one per source found by its folder rather than its id

    // `enabled` reads a source's switch; the processes that do not record are passed over.
    static CallResolution resolve(const std::vector<TapScopePolicy::AudioProcess>& processes,
        const std::function<bool(CallSource)>& enabled = &CallSources::enabled);
};

} // namespace tollvane
