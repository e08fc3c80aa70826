#pragma once
#include "editor/textview/DropAwareTextView.h"
#include "editor/inline/EmbedImageCache.h"
#include "editor/textview/EditorMenus.h"
#include "editor/textview/EditorWikilinks.h"
#include "vault/VaultDoc.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class EditorCoordinator;
struct ToastMessage;

// Holds the editor's state but the text: the edit pipeline (write-back, restyle), undo grouping, the atomic
// block deletes, outside reseeds and the clicks and pastes that reach the vault.
class EditProtocol : public TextViewDelegate, public EditorTextViewHost {
public:
    struct EditContext {
        TextRange range; // where the edit started, and the length it inserted
        qint64 timestampMs = 0;
        bool composing = false;
        bool operator==(const EditContext&) const = default;
    };
    struct PendingEdit {
        TextRange range;
        QString replacement;
        // The text before the change, as far as the same-line test reads it: its length, whether the replaced
        // stretch held a line feed, and the line holding the edit's location.
        int previousLength = 0;
        bool replacedHasLineFeed = false;
        QString previousLine;
    };
    // Where a same-line edit ended in the old text and how much the length changed.
    struct BoundedPaintReuse {
        int oldEditEnd = 0;
        int delta = 0;
        bool operator==(const BoundedPaintReuse&) const = default;
    };

    explicit EditProtocol(DropAwareTextView& view);
    ~EditProtocol() override;

    std::function<void(const QString&)> writeBack; // the binding
    std::function<void(const ToastMessage&)> showToast;
    std::function<qint64()> undoGroupClock; // milliseconds; the system clock by default
    // A resolved wikilink was clicked: the note's path, and whether Ctrl was held (a new tab).
    std::function<void(const QString& path, bool inNewTab)> onOpenWikilink;
    // After the pipeline ran for a text change, and after a selection change.
    std::function<void()> afterTextChange;
    std::function<void()> afterSelectionChange;
    // An outside text replaced the view's text.
    std::function<void()> afterReseed;
    QString vaultRoot;
    // The images of embed lines, looked up against the vault and the note's folder.
    EmbedImageCache embedImageCache;
    VaultDocs vaultDocs;
    // The host's link rule; without one a link resolves by a note's exact title in vaultDocs.
    std::shared_ptr<const EditorWikilinks> wikilinks;
    std::optional<QString> lastReseedNoteKey;
    std::optional<QString> foldMemoryKey;
    const std::optional<EditContext>& lastUndoEdit() const { return m_lastUndoEdit; }
    bool isApplyingStructuralUndoGroup() const { return m_structural; }
    quint64 shouldChangeTextHookCount() const { return m_hookCount; }
    EditorCoordinator& restyler() const { return *m_restyler; }

    // Whether the announced edit can be restyled as a change of its own line: the lines to restyle, or none for
    // every line. Takes the pending edit. `current` is the text after the change.
    std::optional<QSet<int>> sameLineDirtyLines(QStringView current, const QSet<int>& newActiveLines);
    const std::optional<BoundedPaintReuse>& boundedPaintReuse() const { return m_boundedPaintReuse; }
    bool boundedChromeFullRebuild() const { return m_boundedChromeFullRebuild; }
    // Whether a line next to the edited one (its range with the line feed) conceals markers that depend on
    // their neighbours.
    static bool hasConcealedMarkerNeighbour(QStringView text, TextRange editedLineRange);

    void applyWholeDocumentReplacement(const QString& text, int newCaretLocation);
    void reseedFromExternalTextChange(const QString& incoming);
    void releaseOwnedUndoManager();
    void recordUndoGroupBoundary(TextRange range, int replacementLength);
    bool handleCheckboxClick(int characterIndex);
    // EditorBlockActions.cpp: a tick changes only the box's state character and is no undo step of its own.
    bool applyCheckboxStateEdit(int ordinal, const QString& toggled);
    bool handleImageDataPaste(const QByteArray& png, int caretLocation);
    // Files dropped on the editor become attachments in the vault, embedded where they fell. A drop of Markdown
    // files only is left to the page (an import), answered false.
    bool handleFileDrop(const QList<QUrl>& urls, int characterIndex);
    // Embeds of attachments already stored, at an offset; one undo step.
    bool applyEditorAttachmentDrop(const QStringList& names, qsizetype offset);
    // A click on the text of a resolved wikilink (not its brackets) off the caret's lines opens its note. With a
    // point, only one inside the link's drawn text counts: a click past the line's end maps to the link's last
    // character, and places the caret.
    bool handleWikilinkClick(int characterIndex, bool inNewTab = false, std::optional<QPointF> viewPoint = std::nullopt);
    // A click on a checkbox's marker (the point within its rect) ticks that task; false lets the click through.
    bool handleCheckboxPointClick(int characterIndex, QPointF viewPoint);
    bool handleInlineLinkClick(int characterIndex, std::optional<QPointF> viewPoint = std::nullopt);
    // Whether the view point lies on the drawn glyphs of the characters (one rectangle per line they span).
    bool pointOnCharacters(TextRange characters, QPointF viewPoint) const;
    // The resolved wikilinks' ranges ("[[" through "]]").
    std::vector<TextRange> resolvedWikilinkRanges() const;
    std::function<void(const QUrl&)> openURL; // the desktop's default handler unless set
    // Whether the text between a wikilink's brackets names a note.
    bool resolveWikilink(QStringView linkText) const { return wikilinkNotePath(linkText).has_value(); }
    std::optional<QString> wikilinkNotePath(QStringView linkText) const;

    // TextViewDelegate
    bool textViewShouldChangeText(TextView& view, TextRange range, const QString& replacement) override;
    void textViewDidChangeText(TextView& view) override;
    void textViewDidChangeSelection(TextView& view) override;

    // EditorTextViewHost
    void withStructuralUndoGroup(const std::function<void()>& body) override;
    void clearLastUndoEdit() override { m_lastUndoEdit.reset(); }
    void setMergeableEditContext(bool mergeable) override { m_mergeable = mergeable; }
    bool handleBlockAtomicDelete(bool forward, BlockAtomicDelete::KeystrokeExtent extent) override;
    bool menuOpen() const override { return m_slash.state || m_noteLink.state; }

    // The typing menus: the slash menu and the note-link completion. Without tools neither opens.
    EditorMenuTools* menuTools = nullptr;
    ChromeMenuHooks chromeMenus;
    // Asks for an image file to embed; none when cancelled. A file dialog by default.
    std::function<std::optional<QString>()> imageOpenPanelPresenter;
    const std::optional<EditorMenuOpenState>& slashMenuState() const { return m_slash.state; }
    const std::optional<EditorMenuOpenState>& noteLinkState() const { return m_noteLink.state; }
    std::optional<EditorMenuSide> slashMenuSide() const { return m_slash.side; }
    std::optional<double> slashMenuMaxHeight() const { return m_slash.maxHeight; }
    QWidget* slashMenuOverlay() const { return m_slash.overlay; }
    QWidget* noteLinkOverlay() const { return m_noteLink.overlay; }
    // The overlay's frame in view coordinates (it scrolls with the text).
    QRectF slashMenuOverlayFrame() const { return m_slash.viewFrame; }
    QRectF noteLinkOverlayFrame() const { return m_noteLink.viewFrame; }

    void handleSlashTyped(const QString& textBefore, int caretBefore);
    void handleNoteLinkBracketTyped(const QString& textBefore, int caretBefore);
    void recomputeSlashMenuAfterEdit();
    void recomputeNoteLinkAfterEdit();
    bool moveSlashMenuHighlight(int delta);
    bool applySlashMenuHighlighted();
    bool applySlashOrNoteLinkHighlightedForTab();
    bool applyNoteLinkHighlighted();
    void handleSlashRowHovered(int row);
    void handleNoteLinkRowHovered(int row);
    void closeSlashMenuOverlayOnly();
    bool dismissNoteLinkAutocomplete();
    // Closes the first open menu: note-link completion, slash menu, table chrome menu, block menu.
    bool dismissOpenMenu();
    void refreshSlashMenuOverlay();
    void refreshNoteLinkOverlay();
    std::optional<QRectF> caretLineRect(int triggerLocation) const;
    void repositionSlashMenuOnScroll();
    void beginImagePick(TextRange triggerRange);

private:
    struct MenuSlot {
        std::optional<EditorMenuOpenState> state;
        QPointer<QWidget> overlay;
        int placementAttempt = 0;
        std::optional<EditorMenuSide> side;
        std::optional<double> maxHeight;
        QRectF viewFrame;
    };
    void closeMenu(MenuSlot& slot);
    void refreshOverlay(MenuSlot& slot, bool highlightOnly);
    EditorMenuTools::OverlayInputs overlayInputs(const MenuSlot& slot) const;
    void positionOverlay(MenuSlot& slot);
    void moveOverlaysWithText();
    QRectF visibleViewRect() const;
    QStringList noteLinkTitles() const;
    int slashRowCount() const;
    void applyMenuResult(const QString& text, int caret);
    MenuSlot m_slash;
    MenuSlot m_noteLink;

    bool deleteBlockLines(LineRange lines);

    QPointer<DropAwareTextView> m_view;
    std::unique_ptr<EditorCoordinator> m_restyler;
    std::optional<PendingEdit> m_pendingEdit;
    std::optional<BoundedPaintReuse> m_boundedPaintReuse;
    bool m_boundedChromeFullRebuild = false;
    std::optional<EditContext> m_lastUndoEdit;
    bool m_mergeable = false;
    bool m_structural = false;
    quint64 m_hookCount = 0;
};

} // namespace tollvane
