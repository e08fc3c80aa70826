#pragma once
#include "design/ColorScheme.h"
#include "dictation/bar/BarState.h"
#include "services/PrefsTypes.h"

#include <QColor>
#include <QString>
#include <optional>

namespace tollvane {

// The bar's one-line status for the menu, with Start and Ignore for a detected call. It depends on the state
// alone, never on the bar's own text.
struct HUDPanelModel {
    struct Status {
        QString text;
        bool offersMeetingActions = false;
        std::optional<CallSource> meetingSource; // meetingDetected only
        bool operator==(const Status&) const = default;
    };
    static Status status(const BarState& state);
};

// The names the settings window shows for the surface mode and the plate colour (table "HUDPanel").
struct HUDPanelCopy {
    static QString surfaceName(HUDSurfaceMode mode);
    static QString plateName(HUDTabPlateColor color);
};

struct HUDTabPlate {
    static constexpr HUDTabPlateColor pastels[] = {HUDTabPlateColor::sky, HUDTabPlateColor::mint,
        HUDTabPlateColor::grape, HUDTabPlateColor::lemon, HUDTabPlateColor::blush};
    // `automatic` follows the appearance: ink when dark, paper when light.
    static QColor color(HUDTabPlateColor plate, ColorScheme scheme);
};

// The stored dock edge and plate, read as every reader of them must: an absent or unknown value is `top`, `auto`.
struct HUDBarPrefs {
    // The dock edge and the panel's saved origin are kept per session type: where a Wayland session left the
    // bar says nothing of where it belongs on X11, whose screen geometry the two do not share.
    static bool waylandSession();
    static QString dockEdgeKey(); // "hudDockEdge", or "hudDockEdge.wayland" in a Wayland session
    static QString panelID(); // "hud", or "hud.wayland": the panel origin's key is "panelOrigin." + this
    static HUDDockEdge dockEdge();
    static void setDockEdge(HUDDockEdge edge);
    static HUDTabPlateColor tabPlate();
};

} // namespace tollvane
