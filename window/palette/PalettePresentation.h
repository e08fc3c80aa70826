#pragma once
#include "window/palette/PaletteCommands.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tollvane {

// Whether the window's command palette shows, and what a pick does. One per main window, main thread only. Each
// property is written only when it changes, so observers hear nothing for a no-op.
class PalettePresentation : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void()>;
    using Deferrer = std::function<void(Work)>;

    // Without a deferrer, work is queued on the main event loop and runs on a later turn.
    explicit PalettePresentation(Deferrer deferToNextTurn = {}, QObject* parent = nullptr);

    bool isOpen() const { return m_isOpen; }
    PaletteIntent intent() const { return m_intent; }

    // Another intent while open switches it in place; opening an open palette with no or the same intent is a no-op.
    void open(std::optional<PaletteIntent> intent = std::nullopt);
    // Every close leaves the object ready for a plain open.
    void close();
    void deferToNextTurn(Work work) const;

signals:
    void isOpenChanged(bool isOpen);
    void intentChanged(tollvane::PaletteIntent intent);

private:
    void setOpen(bool open);
    void setIntent(PaletteIntent intent);

    bool m_isOpen = false;
    PaletteIntent m_intent = PaletteIntent::open;
    Deferrer m_defer;
};

} // namespace tollvane
