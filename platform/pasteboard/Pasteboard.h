#pragma once
#include <QString>
#include <memory>
#include <optional>

namespace tollvane {

// The general pasteboard (the desktop clipboard). Main thread only, as the clipboard belongs to the GUI.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void clearContents() = 0;
    // Replaces the contents with one plain-text string.
    virtual void setString(const QString& text) = 0;
    // The plain-text contents; nothing when the pasteboard holds no text.
    virtual std::optional<QString> string() const = 0;

    // The desktop clipboard.
    static Pasteboard& general();
    // Replaces the general pasteboard (tests); nullptr restores the default.
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);
};

} // namespace tollvane
