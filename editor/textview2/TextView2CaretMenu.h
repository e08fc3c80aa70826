#pragma once
#include "editor/inline/SlashMenuModel.h"
#include "editor/textview/EditorInputHandler.h"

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

    // The highlight after an up or down key among `count` rows; nullopt for any other key.
    static std::optional<qint64> movedHighlight(EditorKey key, qint64 highlighted, qint64 count);

    // Places `overlay` (its content already set) at the trigger. When the list must scroll, `shrink` sets the
    // content again for the height the room leaves.
    void place(QWidget* overlay, int triggerLocation, const std::function<void(double maxHeight)>& shrink);
    void forgetSide() { m_side.reset(); }
    std::optional<SlashMenuModel::MenuSide> side() const { return m_side; }

private:
    TextView& m_view;
    EditorOverlayHost& m_overlays;
    std::optional<SlashMenuModel::MenuSide> m_side;
};

} // namespace tollvane
