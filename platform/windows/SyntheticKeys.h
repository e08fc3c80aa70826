#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Key presses posted as if typed, for the paste into the front application. Main thread only.
class SyntheticKeys {
public:
    enum class PasteChord {
        controlV, // what most applications paste with
        controlShiftV, // terminal emulators, where Ctrl+V is a control character
        shiftInsert, // the xterm family, which binds no Ctrl+Shift+V and pastes the PRIMARY selection
    };

    virtual ~SyntheticKeys() = default;
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;
    // Posts one press and release of the chord into whatever has the keyboard focus; the error when it could not.
    virtual std::optional<QString> postPaste(PasteChord chord) = 0;
    // True while the user holds a modifier key (Alt, Shift, a Super key; not the locks): a chord posted now would
    // combine with it (Alt+Ctrl+V pastes nothing). Where the session cannot tell, false.
    virtual bool userHoldsAModifier() const { return false; }
    // True once the user said no to the desktop's question whether we may press keys in other applications.
    virtual bool declinedByUser() const { return false; }
    // Whether the keys wait for the user's answer to the desktop's question whether we may type into other
    // applications: the paste then asks whenReady() and posts once the answer came.
    virtual bool awaitsAnswer() const { return false; }
    // Calls `ready` once on the main thread when postPaste can go or it is known that it cannot; `answeredNow`
    // says the desktop's question was open meanwhile (its window closing hands the focus back only later).
    virtual void whenReady(std::function<void(bool answeredNow)> ready) { ready(false); }

    // XTest where an X11 display answers and the session is not Wayland, else one that reports itself unavailable.
    static std::unique_ptr<SyntheticKeys> createForSession();
};

} // namespace tollvane
