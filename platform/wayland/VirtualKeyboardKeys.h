#pragma once
#include "platform/windows/SyntheticKeys.h"

#include <memory>

struct zwp_virtual_keyboard_v1;

namespace tollvane {

class WaylandConnection;

// The paste chord through the virtual-keyboard protocol of wlroots compositors (sway, Hyprland, …): a keyboard
// of ours on the seat, with a US keymap, whose keys reach whatever surface has the keyboard focus. Created at
// once, so that clients have the keyboard before the first paste. Main thread only.
class VirtualKeyboardKeys final : public SyntheticKeys {
public:
    // Nothing when the session has no compositor or it offers no virtual keyboard; `error` says which.
    static std::unique_ptr<VirtualKeyboardKeys> open(QString* error);
    ~VirtualKeyboardKeys() override;

    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<QString> postPaste(PasteChord chord) override;

private:
    VirtualKeyboardKeys(std::unique_ptr<WaylandConnection> connection);
    bool uploadKeymap(QString* error);

    std::unique_ptr<WaylandConnection> m_connection;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    quint32 m_controlMask = 0;
    quint32 m_shiftMask = 0;
};

} // namespace tollvane
