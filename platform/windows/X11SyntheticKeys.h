#pragma once
#include "platform/windows/SyntheticKeys.h"
#include "platform/x11/X11Connection.h"

namespace tollvane {

// Key presses through the XTest extension, which the X server treats as real keyboard input.
class X11SyntheticKeys final : public SyntheticKeys {
public:
    explicit X11SyntheticKeys(std::unique_ptr<X11Connection> connection);
    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<QString> postPaste(PasteChord chord) override;
    bool userHoldsAModifier() const override;

private:
    std::unique_ptr<X11Connection> m_x;
    QString m_unavailable;
};

} // namespace tollvane
