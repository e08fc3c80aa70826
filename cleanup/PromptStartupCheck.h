#pragma once

namespace tollvane {

// Loads and checks every bundled cleanup prompt once at start-up. A missing or malformed prompt is a defect of
// the build: it is logged and the program stops here, before any dictation could reach it.
struct PromptStartupCheck {
    static void run();
};

} // namespace tollvane
