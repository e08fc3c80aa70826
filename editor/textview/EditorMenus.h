#pragma once
#include "foundation/TextRange.h"
#include "vault/VaultDoc.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace tollvane {

// The slash menu's or the note-link completion's open state: where its trigger stands ("/" or the first "[" of
// "[["), the text typed after it, and the highlighted row.
struct EditorMenuOpenState {
    int triggerLocation = 0;
    QString query;
    int highlightedIndex = 0;
    bool operator==(const EditorMenuOpenState&) const = default;
};

enum class EditorMenuSide { below, above };

// What a slash menu row does to the note: a new text and caret to apply, the same followed by the note-link
// completion opening at the trigger, or an image pick.
struct SlashRowEffect {
    enum class Kind { replace, replaceThenLinkToNote, pickImage };
    Kind kind = Kind::replace;
    QString newText;
    int newCaretLocation = 0;
};

// What the inline tools give the editor for its two typing menus: the triggers, the models that keep a menu
// open while typing goes on, the rows and their splices, and the overlay views. The editor owns the open
// states, the keys, the placement and the dismissal order; the tools own what the rows are and do.
class EditorMenuTools {
public:
    virtual ~EditorMenuTools() = default;

    virtual bool shouldTriggerOnSlash(const QString& text, int caretLocation) const = 0;
    virtual std::optional<EditorMenuOpenState> updatedSlashState(
        const QString& text, int caretLocation, const EditorMenuOpenState& open) const = 0;
    // The rows shown for a query, as the highlight counts them (every section's rows in order).
    virtual int slashRowCount(const QString& query) const = 0;
    // Row `row` of the query's rows applied over the trigger ("/" and the query); none when it cannot apply.
    virtual std::optional<SlashRowEffect> applySlashRow(
        const QString& text, TextRange triggerRange, const QString& query, int row) const = 0;
    virtual std::optional<std::pair<QString, int>> applyImageEmbed(
        const QString& text, TextRange triggerRange, const QString& attachmentName) const = 0;

    virtual bool shouldTriggerOnSecondBracket(const QString& text, int caretLocation) const = 0;
    virtual std::optional<EditorMenuOpenState> updatedNoteLinkState(
        const QString& text, int caretLocation, const EditorMenuOpenState& open) const = 0;
    virtual QStringList matchingTitles(const QString& query, const VaultDocs& docs, int limit) const = 0;
    virtual std::pair<QString, int> applyCompletion(
        const QString& text, const EditorMenuOpenState& open, const QString& title) const = 0;

    // The overlay views. `content` is called again with new inputs while the menu stays open.
    struct OverlayInputs {
        EditorMenuOpenState state;
        std::optional<double> maxHeight;
        QStringList titles; // the note-link completion's rows
        std::function<void(int row)> onSelect;
        std::function<void(int row)> onHover;
    };
    virtual QWidget* makeSlashOverlay(QWidget* parent) = 0;
    virtual QWidget* makeNoteLinkOverlay(QWidget* parent) = 0;
    virtual void setOverlayInputs(QWidget* overlay, const OverlayInputs& inputs) = 0;
};

// The other two menus over the editor (table chrome, block menu), which the same keys serve after the typing
// menus; each answers false when its menu is not open.
struct ChromeMenuHooks {
    std::function<bool()> dismissTableChromeMenu;
    std::function<bool()> dismissBlockChromeMenu;
    std::function<bool(int delta)> moveTableChromeMenuHighlight;
    std::function<bool(int delta)> moveBlockChromeMenuHighlight;
    std::function<bool()> applyTableChromeMenuHighlighted;
    std::function<bool()> applyBlockChromeMenuHighlighted;
};

// Where a menu goes next to its trigger's line, in view coordinates: below unless it fits only above (or has
// more room there), and once placed it keeps its side while it still fits. A menu taller than the visible area
// less 16 points is shortened to that and scrolls inside.
struct EditorMenuPlacement {
    EditorMenuSide side = EditorMenuSide::below;
    QRectF frame;
    std::optional<double> maxHeight;

    static EditorMenuPlacement place(
        const QRectF& anchor, const QSizeF& overlaySize, const QRectF& visible, std::optional<EditorMenuSide> side);
};

// The image pick of the slash menu: a modal file dialog for one image file; none when cancelled.
std::optional<QString> presentImageOpenPanel(QWidget* parent);

} // namespace tollvane
