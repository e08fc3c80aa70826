#pragma once
#include "platform/pasteboard/Pasteboard.h"

namespace tollvane {

// A pasteboard in memory, for tests.
class MemoryPasteboard final : public Pasteboard {
public:
    void clearContents() override { m_text.reset(); }
    void setString(const QString& text) override { m_text = text; }
    std::optional<QString> string() const override { return m_text; }

private:
    std::optional<QString> m_text;
};

} // namespace tollvane
