#pragma once
#include "editor/inline/SlashMenuModel.h"
#include "editor/textview/EditorInputHandler.h"

#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>

class QWidget;

namespace tollvane {

class EditorOverlayHost;
class TextView;

// What the second view's caret menus (slash, note links) share: a highlight the arrows move without wrapping, and
// a place at the trigger, below the caret line or above it when there is no room, keeping its side while it fits.
class TextView2CaretMenuPlacer {
public:
    TextView2CaretMenuPlacer(TextView& view, EditorOverlayHost& overlays);

    // An open menu's keys: an up or down key moves `highlighted` among `count` rows and `show`s it, Return or Tab
    // `apply` the highlighted row, Escape `close`s the menu. False for a key the text takes.
    static bool routeKey(EditorKey key, qint64& highlighted, qint64 count, const std::function<void()>& show,
        const std::function<bool()>& apply, const std::function<bool()>& close);

    // Places `overlay` (its content already set) at the trigger. When the list must scroll, `shrink` sets the
    // content again for the height the room leaves.
    void place(QWidget* overlay, int triggerLocation, const std::function<void(double maxHeight)>& shrink);
    void forgetSide() { m_side.reset(); }
    // The menu closed: its side is forgotten and its overlay handed back to the host.
    template<typename Overlay> void close(QPointer<Overlay>& overlay)
    {
        forgetSide();
        if (overlay) {
            retire(overlay);
            overlay = nullptr;
        }
    }
    std::optional<SlashMenuModel::MenuSide> side() const { return m_side; }

private:
    void retire(QWidget* overlay);

    TextView& m_view;
    EditorOverlayHost& m_overlays;
    std::optional<SlashMenuModel::MenuSide> m_side;
};

} // namespace tollvane
