#include "dictation/bar/HUDPanelModel.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

namespace tollvane {

namespace {
QString shell(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Shell"), QString::fromUtf8(english));
}
QString panel(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("HUDPanel"), QString::fromUtf8(english));
}
} // namespace

HUDPanelModel::Status HUDPanelModel::status(const BarState& state)
{
    using K = BarState::Kind;
    switch (state.kind) {
    case K::idle:
        return {panel("hud_panel.status_ready", "Ready"), false, std::nullopt};
    case K::listening:
        return {shell("shell.hud.listening", "Listening…"), false, std::nullopt};
    case K::transcribing:
        return {shell("shell.hud.transcribing", "Transcribing…"), false, std::nullopt};
    case K::cleaning:
        return {shell("shell.hud.cleaning", "Tidying up…"), false, std::nullopt};
    case K::recovered:
        return {shell("shell.hud.recovered", "Recovered your last dictation"), false, std::nullopt};
    case K::captured:
        return {shell("shell.hud.captured", "Saved to your notes"), false, std::nullopt};
    case K::attention:
        return {shell("shell.hud.attention", "Needs your attention"), false, std::nullopt};
    case K::offer:
        return {shell("shell.hud.model_offer", "A better speech model is available"), false, std::nullopt};
    case K::downloading:
        return {shell("shell.hud.model_downloading", "Downloading the speech model…"), false, std::nullopt};
    case K::meetingDetected:
        return {L10n::format(
                    shell("shell.hud.meeting_detected", "%@ detected"), {CallSourceInfo::displayName(state.source)}),
            true, state.source};
    }
    return {};
}

QString HUDPanelCopy::surfaceName(HUDSurfaceMode mode)
{
    switch (mode) {
    case HUDSurfaceMode::both:
        return panel("hud_panel.surface_both", "Both places");
    case HUDSurfaceMode::dockedOnly:
        return panel("hud_panel.surface_docked", "Screen edge only");
    case HUDSurfaceMode::menuBarOnly:
        return panel("hud_panel.surface_menu_bar", "Menu bar only");
    }
    return {};
}

QString HUDPanelCopy::plateName(HUDTabPlateColor color)
{
    switch (color) {
    case HUDTabPlateColor::automatic:
        return panel("hud_panel.plate_auto", "Auto");
    case HUDTabPlateColor::sky:
        return panel("hud_panel.plate_sky", "Sky");
    case HUDTabPlateColor::mint:
        return panel("hud_panel.plate_mint", "Mint");
    case HUDTabPlateColor::grape:
        return panel("hud_panel.plate_grape", "Grape");
    case HUDTabPlateColor::lemon:
        return panel("hud_panel.plate_lemon", "Lemon");
    case HUDTabPlateColor::blush:
        return panel("hud_panel.plate_blush", "Blush");
    }
    return {};
}

QColor HUDTabPlate::color(HUDTabPlateColor plate, ColorScheme scheme)
{
    switch (plate) {
    case HUDTabPlateColor::automatic:
        return scheme == ColorScheme::dark ? Brand::ink() : Brand::paper();
    case HUDTabPlateColor::sky:
        return Brand::rgb(0x7CC4F2);
    case HUDTabPlateColor::mint:
        return Brand::rgb(0x8BE6B7);
    case HUDTabPlateColor::grape:
        return Brand::rgb(0xB08CFF);
    case HUDTabPlateColor::lemon:
        return Brand::rgb(0xFFDD6F);
    case HUDTabPlateColor::blush:
        return Brand::rgb(0xFFA3A3);
    }
    return {};
}

bool HUDBarPrefs::waylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString HUDBarPrefs::dockEdgeKey()
{
    const QString key = QLatin1String(PrefsKey::hudDockEdge);
    return waylandSession() ? key + QStringLiteral(".wayland") : key;
}

QString HUDBarPrefs::panelID()
{
    return waylandSession() ? QStringLiteral("hud.wayland") : QStringLiteral("hud");
}

HUDDockEdge HUDBarPrefs::dockEdge()
{
    return fromRaw<HUDDockEdge>(Prefs::d().string(dockEdgeKey()).value_or(QString())).value_or(HUDDockEdge::top);
}

void HUDBarPrefs::setDockEdge(HUDDockEdge edge)
{
    Prefs::d().set(dockEdgeKey(), toRaw(edge));
}

HUDTabPlateColor HUDBarPrefs::tabPlate()
{
    return Prefs::hudTabPlateColor().value_or(HUDTabPlateColor::automatic);
}

} // namespace tollvane
