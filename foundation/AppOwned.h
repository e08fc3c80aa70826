#pragma once
#include <atomic>
#include <mutex>

namespace tollvane {

// The one instance of a service that the application object makes, owns and tears down at quit; the service's
// `shared()` reads it through this. A process without the application object (a test) has none installed, and
// `get` makes one on first use that lives for the rest of that process. Any thread.
template <typename T>
class AppOwned {
public:
    // The application's instance, or none to withdraw it before the instance goes.
    void install(T* instance) { m_installed.store(instance, std::memory_order_release); }
    // The installed instance, else the one made on first use by `make` (a function returning a new T*).
    template <typename Make>
    T& get(Make&& make)
    {
        if (T* owned = m_installed.load(std::memory_order_acquire))
            return *owned;
        std::call_once(m_once, [&] { m_made.store(make(), std::memory_order_release); });
        return *m_made.load(std::memory_order_acquire);
    }
    // What `get` would give now without making anything: null when neither exists.
    T* current() const
    {
        if (T* owned = m_installed.load(std::memory_order_acquire))
            return owned;
        return m_made.load(std::memory_order_acquire);
    }

private:
    std::atomic<T*> m_installed {nullptr};
    std::atomic<T*> m_made {nullptr};
    std::once_flag m_once;
};

} // namespace tollvane
