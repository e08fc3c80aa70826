#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/SlashMenuModel.h"
#include "editor/inline/views/SlashMenuOverlayView.h"
#include "editor/textview/EditorInputHandler.h"
#include "editor/textview2/TextView2CaretMenu.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace tollvane {

class EditorOverlayHost;
class SlashMenuOverlayView;
class TextView;

// The second text view's slash menu: a "/" at a line start or after white space opens it at the caret; the query
// and the trigger follow the text typed after the slash (rows narrow as it grows), the arrows move the highlight
// without wrapping, Return or a click applies the row to the block, Escape closes it. It floats through the
// view's overlay host, below the caret line or above it when there is no room, and keeps its side while it fits.
class MarkdownTextView2SlashMenu : public QObject, public EditorInputHandler {
    Q_OBJECT
public:
    MarkdownTextView2SlashMenu(TextView& view, EditorOverlayHost& overlays, QObject* parent = nullptr);
    ~MarkdownTextView2SlashMenu() override;

    void setColorScheme(ColorScheme scheme) { m_scheme = scheme; }
    // After every text change of the view.
    void textChanged();
    bool key(EditorKey key) override;
    void focusLost() override { }

    const std::optional<SlashMenuModel::OpenState>& openState() const { return m_open; }
    std::optional<SlashMenuModel::MenuSide> side() const { return m_placer.side(); }
    SlashMenuOverlayView* overlay() const { return m_overlay; }
    bool applyHighlighted();
    bool dismiss();
    // The link row wrote "[[]]": the note-link completion opens on the "[[" at this offset.
    std::function<void(int)> onOpenNoteLink;

    // The menu's state after the text changed: opened by a qualifying "/" just typed, else following the text
    // after the trigger, or closed when the slash went or the caret left the query.
    static std::optional<SlashMenuModel::OpenState> follow(
        QStringView text, int caret, const std::optional<SlashMenuModel::OpenState>& open);

private:
    void present();
    void rowClicked(qint64 index);
    void rowHovered(qint64 index);

    TextView& m_view;
    EditorOverlayHost& m_overlays;
    ColorScheme m_scheme = ColorScheme::light;
    std::optional<SlashMenuModel::OpenState> m_open;
    TextView2CaretMenuPlacer m_placer;
    QPointer<SlashMenuOverlayView> m_overlay;
    bool m_applying = false;
};

} // namespace tollvane
