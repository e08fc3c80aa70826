#include "meetings/calls/MeetingAppContextProbe.h"

#include "meetings/callapp/CallAppSources.h"
#include "platform/windows/Workspace.h"

namespace tollvane {

std::optional<MeetingAppContext> MeetingAppContextProbe::forSource(const Workspace& workspace, CallSource source)
{
    if (!workspace.isAvailable())
        return std::nullopt;
    for (const QString& id : CallAppSources::appIDs(source)) {
        // X11 names a window's application by its class, which a client spells as it likes.
        QList<RunningApplication> apps = workspace.runningApplications(id);
        if (apps.isEmpty() && id != id.toLower())
            apps = workspace.runningApplications(id.toLower());
        if (apps.isEmpty())
            continue;
        const RunningApplication& app = apps.first();
        return MeetingAppContext {app.localizedName, app.bundleId,
            app.pid > 0 ? workspace.focusedWindowTitle(app.pid) : std::nullopt};
    }
    return std::nullopt;
}

} // namespace tollvane
