#include "app/MenuDictationMirror.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/MarrowbeckBar.h"

namespace tollvane {

MenuDictationMirror& MenuDictationMirror::shared()
{
    static auto* mirror = new MenuDictationMirror(MarrowbeckBar::shared().model());
    return *mirror;
}

MenuDictationMirror::MenuDictationMirror(BarModel& bar, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
{
    connect(&bar, &BarModel::changed, this, &MenuDictationMirror::recompute);
    recompute();
}

void MenuDictationMirror::setController(bool isRecording, const QString& status)
{
    const bool recordingChanged = isRecording != m_isRecording;
    m_isRecording = isRecording;
    m_status = status;
    const bool legacyChanged = updateLegacy();
    if (legacyChanged || recordingChanged)
        emit changed();
}

void MenuDictationMirror::recompute()
{
    if (updateLegacy())
        emit changed();
}

bool MenuDictationMirror::updateLegacy()
{
    // Exact comparison: only a status the bar's line would not repeat gets a row of its own.
    const QString hud = HUDPanelModel::status(m_bar.state()).text;
    const std::optional<QString> legacy = m_status == hud ? std::nullopt : std::optional<QString>(m_status);
    if (legacy == m_legacyStatus)
        return false;
    m_legacyStatus = legacy;
    return true;
}

} // namespace tollvane
