#pragma once
#include "editor/inline/MenuPlacement.h"
#include "editor/inline/NoteLinkAutocomplete.h"
#include "editor/inline/SlashMenuActions.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

namespace tollvane {

class SlashMenuOverlayView;
class NoteLinkOverlayView;

// What the slash menu and note-link completion need of the editor's text view and controller.
class SlashMenuHost {
public:
    virtual ~SlashMenuHost() = default;
    virtual QString text() const = 0;
    virtual qint64 caret() const = 0;
    // One undoable whole-document edit.
    virtual void applyWholeDocumentReplacement(const QString& text, qint64 caret) = 0;
    // The widget the overlays are children of, and rectangles in its coordinates.
    virtual QWidget* overlayParent() const = 0;
    virtual QRectF characterRect(qint64 offset) const = 0;
    virtual QRectF lineFragmentRect(qint64 offset) const = 0;
    virtual QRectF visibleRect() const = 0;
    virtual SlashBlockPlanners blockPlanners() const { return {}; }
    virtual QList<VaultDoc> vaultDocs() const { return {}; }
    // The image row: pick a file, store it, then call `applyImageEmbed` on the captured trigger.
    virtual void beginImagePick(TextRange triggerRange) { }
};

// The open state of both menus, their overlays, and the keys they take while open (in the editor's order:
// note-link completion first, then the slash menu).
class SlashMenuController : public QObject {
    Q_OBJECT
public:
    explicit SlashMenuController(SlashMenuHost& host, QObject* parent = nullptr);
    ~SlashMenuController() override;

    // After the view inserted exactly "/" or "[" (not during a paste), with the text and caret from before.
    void handleSlashTyped(const QString& textBefore, qint64 caretBefore);
    void handleNoteLinkBracketTyped(const QString& textBefore, qint64 caretBefore);
    // After every text and selection change.
    void recompute();

    bool moveHighlight(int delta);
    bool applyHighlighted(); // Return
    bool applyHighlightedForTab();
    bool dismiss(); // Escape: the frontmost menu

    const std::optional<SlashMenuModel::OpenState>& slashState() const { return m_slash; }
    const std::optional<NoteLinkAutocomplete::OpenState>& noteLinkState() const { return m_noteLink; }
    SlashMenuOverlayView* slashOverlay() const { return m_slashOverlay; }
    NoteLinkOverlayView* noteLinkOverlay() const { return m_noteLinkOverlay; }

private:
    void closeSlashMenu();
    bool closeNoteLink();
    void refreshSlash(bool place);
    void refreshNoteLink(bool place);
    void applySlashRow(qint64 index);
    void applyNoteLinkTitle(qint64 index);

    SlashMenuHost& m_host;
    std::optional<SlashMenuModel::OpenState> m_slash;
    std::optional<SlashMenuModel::MenuSide> m_slashSide;
    std::optional<double> m_slashMaxHeight;
    std::optional<NoteLinkAutocomplete::OpenState> m_noteLink;
    std::optional<SlashMenuModel::MenuSide> m_noteLinkSide;
    std::optional<double> m_noteLinkMaxHeight;
    QPointer<SlashMenuOverlayView> m_slashOverlay;
    QPointer<NoteLinkOverlayView> m_noteLinkOverlay;
};

} // namespace tollvane
