#pragma once
#include <QString>
#include <functional>

namespace tollvane {

class Transcriber;
class UserDefaults;

// Whether the Whisper model in use can serve a dictation language, and which model to switch to if not.
struct MultilingualModelPlan {
    enum class Kind { stay, switchTo };
    Kind kind = Kind::stay;
    QString modelID; // switchTo: the model to load
    QString from; // switchTo: the model it replaces

    // Pure; "English" is the code "en" exactly.
    static MultilingualModelPlan decide(const QString& dictationLanguage, const QString& currentModelID);

    friend bool operator==(const MultilingualModelPlan&, const MultilingualModelPlan&) = default;
};

// Carries the plan out through the transcriber, with notices before and after.
struct MultilingualModelDownload {
    struct Services {
        Transcriber* transcriber = nullptr;
        UserDefaults* defaults = nullptr;
        std::function<void(const QString& title, const QString& body)> warn; // posted on the main thread
        std::function<void()> finished; // after the work, on the worker (tests)
        static Services live();
    };

    // Returns at once; the load runs on the global thread pool. Dictation is English in this version.
    static void applyIfNeeded(Services services = Services::live());
};

} // namespace tollvane
