#pragma once
#include "platform/appearance/DesktopColorScheme.h"

namespace tollvane {

// The desktop preference as a test sets it.
class MemoryDesktopColorScheme : public DesktopColorScheme {
    Q_OBJECT
public:
    using DesktopColorScheme::DesktopColorScheme;
    std::optional<Preference> preference() const override { return m_preference; }
    void set(std::optional<Preference> preference)
    {
        if (preference == m_preference)
            return;
        m_preference = preference;
        emit changed();
    }

private:
    std::optional<Preference> m_preference;
};

} // namespace tollvane
