#pragma once
#include <functional>

namespace tollvane {

// Whether this process may watch the push-to-talk key and send the paste keys into other windows. The desktop has
// no single trust switch for it, so the first-run checks that find out install their answer here; until they do,
// the answer is yes, which is what an X11 session gives. Main thread.
struct AccessibilityTrust {
    using Query = std::function<bool()>;
    static void setQuery(Query query); // an empty query restores the default
    static bool isTrusted();
};

} // namespace tollvane
