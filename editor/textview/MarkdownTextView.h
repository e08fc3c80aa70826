#pragma once
#include "editor/blocks/BlockController.h"
#include "editor/blocks/FoldMemory.h"
#include "editor/blocks/Folds.h"
#include "editor/inline/views/InlineToolbarController.h"
#include "editor/tables/views/TableChromeController.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/EditorBlockChrome.h"
#include "editor/textview/EditorOutlineChrome.h"
#include "editor/textview/EditorMenus.h"
#include "vault/VaultDoc.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace tollvane {

class EditorCoordinator;
class ToastHost;
struct ToastMessage;

// The find matches the page asks the editor to show, and the current one; a new token reveals again.
struct EditorFindHighlight {
    std::vector<EditorFindRange> ranges;
    std::optional<int> currentIndex;
    int revealToken = 0;
    static EditorFindHighlight none() { return {}; }
};

// Toggles and headings the page asks the editor to unfold (a search hit, a heading jump); a new token asks again.
struct EditorFoldExpandRequest {
    QSet<int> toggleOrdinals;
    QSet<int> headingOrdinals;
    int token = 0;
    static EditorFoldExpandRequest none() { return {}; }
};

// Attachments the page stored for a drop, to embed at the offset where they fell; each token is carried out once.
struct EditorEmbedDropRequest {
    QStringList names;
    qsizetype offset = 0;
    int token = 0;
    static EditorEmbedDropRequest none() { return {}; }
};

// One Markdown editor: the text view, its coordinator and the inputs the page gives it. The note text goes
// both ways: setText() brings an outside text in (the page's binding), textEdited() reports every edit that
// changed the text; a fill, and an edit that leaves the text as last reported, report nothing.
class MarkdownTextView : public QWidget,
                         public BlockEditorHost,
                         public InlineToolbarHost,
                         public TableChromeHost,
                         public EditorChromeGeometry {
    Q_OBJECT
public:
    class Coordinator;

    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    DropAwareTextView& textView() const { return *m_view; }
    Coordinator& coordinator() const { return *m_coordinator; }

    QString text() const override;

    // BlockEditorHost: the block layer edits through the coordinator's structural undo group.
    quint64 textGeneration() const override;
    int selectionLocation() const override;
    int selectionLength() const override;
    void setSelection(int location, int length) override;
    void applyWholeDocumentReplacement(const QString& text, int caretLocation) override;
    QSet<int> collapsedToggles() const override;
    void setCollapsedToggles(const QSet<int>& ordinals) override;
    void writeBlocksToClipboard(const QString& markdown) override;
    std::optional<QString> clipboardBlocks() const override;
    std::optional<QString> clipboardPlainText() const override;
    void blockSelectionDidChange(const BlockSelection::State& state) override;

    // InlineToolbarHost: the toolbar over a settled selection.
    TextRange selectedRange() const override;
    bool isPresentable() const override;
    bool replace(TextRange range, const QString& text, TextRange selectAfter) override;
    std::optional<QRectF> screenRect(TextRange range) const override;
    QRectF availableScreenRect() const override;
    void turnInto(BlockConvert::BlockType target) override;
    void linkCommand() override;
    InlineToolbarBlocks blocks() const override;

    // TableChromeHost: the hover chrome of tables, its menu and drags.
    int caret() const override;
    QWidget* overlayParent() const override;
    EditorOverlayHost* overlayHost() const override;
    QRectF containerRect() const override;
    bool applyEdit(const TableEdit& edit) override;
    bool applyStructuralEdit(const TableEdit& edit) override;
    void deleteTableBlock(LineRange lines) override;
    void closeOtherMenus() override;
    std::pair<double, double> baseRowHeights() const override;
    // The tables' chrome geometry from the current layout (view coordinates).
    QList<TableHover::BlockGeometry> tableGeometries() const;

    BlockController& blockController() const { return *m_blocks; }
    EditorBlockChrome& blockChrome() const { return *m_chrome; }
    EditorOutlineChrome& outlineChrome() const { return *m_outline; }
    TableChromeController& tableChrome() const { return *m_tableChrome; }
    InlineToolbarController& inlineToolbar() const { return *m_toolbar; }

    // The binding's value changed outside the editor.
    void setText(const QString& text);
    void setVaultRoot(const QString& root);
    void setVaultDocs(const VaultDocs& docs);
    void setFoldMemoryKey(const std::optional<QString>& key);
    void setEditable(bool editable);
    void setPageLayout(EditorMeasure::Mode mode);
    void setFindHighlight(const EditorFindHighlight& highlight);
    // EditorRequests.cpp.
    void setFoldExpandRequest(const EditorFoldExpandRequest& request);
    void setEmbedDropRequest(const EditorEmbedDropRequest& request);

    std::function<void(const QString& path)> onOpenWikilink;
    std::function<void()> onFirstRestyle;

    // EditorBlockActions.cpp: Ctrl+Alt+digit and the toolbar's turn-into convert the caret's or the selection's
    // lines; true when something was converted.
    bool handleBlockConvertShortcut(BlockConvert::BlockType target);
    // A paste without a block selection: copied blocks (or several plain lines) go in above the caret's block.
    bool handleBlockPaste();

    // Ctrl+K's link panel; true when the panel opened.
    bool presentLinkPanel();
    // EditorChromeGeometry: the pointer's hot areas (kept until the text, the width or a fold changes), a block
    // drag keeping its shape, the heading chevrons shown.
    EditorCursor::Zones cursorZones() override;
    bool isCursorGestureInFlight() const override;
    std::vector<std::pair<int, QRectF>> headingChevronZones() const override;
    // ">>>" and a space at a line start turn the line into a toggle; true when it did.
    bool applyToggleMarkerConversion();
    // A click on a callout's icon opens its type menu; true when it did.
    bool handleCalloutIconClick(QPointF viewPoint);

Q_SIGNALS:
    void textEdited(const QString& text);
    // Ctrl+F while the editor has the keyboard.
    void findRequested();

private:
    void wireBlockAndToolbarKeys();
    void wireTableChrome();
    void wirePointer();
    void wireBlockChrome();
    void wireBlockActions();
    // EditorFoldMemory.cpp: the note's folds are remembered in the vault and come back when its text arrives.
    void wireFoldMemory();
    void restoreFoldsForArrivedText();
    std::optional<FoldMemoryStore> foldMemoryStore() const;
    void expandFoldsForConversion(LineRange range, const QStringList& lines);
    bool presentCalloutTypeMenu(TextRange headLineRange, QPointF viewPoint);
    struct ZonesKey {
        quint64 serial = 0;
        int width = 0;
        int scroll = 0; // the heading chevrons are measured for the visible lines
        QSet<int> toggles;
        QSet<int> headings;
        bool operator==(const ZonesKey&) const = default;
    };
    std::optional<ZonesKey> m_zonesKey;
    struct ChevronCache {
        quint64 serial = 0;
        QSet<int> collapsed;
        QString text;
        std::vector<HeadingFolds::Chevron> chevrons;
    };
    mutable std::optional<ChevronCache> m_chevronCache;
    EditorCursor::Zones m_zones;
    void installInputHandlers();
    DropAwareTextView* m_view = nullptr;
    std::unique_ptr<Coordinator> m_coordinator;
    ToastHost* m_toasts = nullptr;
    std::unique_ptr<EditorMenuTools> m_menuTools;
    std::unique_ptr<BlockController> m_blocks;
    EditorBlockChrome* m_chrome = nullptr;
    EditorOutlineChrome* m_outline = nullptr;
    InlineToolbarController* m_toolbar = nullptr;
    TableChromeController* m_tableChrome = nullptr;
    QPointer<QWidget> m_linkPanel;
    int m_lastRevealToken = 0;
    int m_appliedFoldExpandToken = 0;
    int m_appliedEmbedDropToken = 0;
    // The text the binding last saw, from a fill or an edit: a write-back equal to it is no edit.
    QString m_boundText;
    bool m_filling = false;
};

// Holds the editor's state but the text: the edit pipeline (write-back, restyle), undo grouping, the atomic
// block deletes, outside reseeds and the clicks and pastes that reach the vault.
class MarkdownTextView::Coordinator : public TextViewDelegate, public EditorTextViewHost {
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

    explicit Coordinator(DropAwareTextView& view);
    ~Coordinator() override;

    std::function<void(const QString&)> writeBack; // the binding
    std::function<void(const ToastMessage&)> showToast;
    std::function<qint64()> undoGroupClock; // milliseconds; the system clock by default
    std::function<void(const QString& path)> onOpenWikilink;
    // After the pipeline ran for a text change, and after a selection change.
    std::function<void()> afterTextChange;
    std::function<void()> afterSelectionChange;
    // An outside text replaced the view's text.
    std::function<void()> afterReseed;
    QString vaultRoot;
    VaultDocs vaultDocs;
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
    bool handleWikilinkClick(int characterIndex);
    // A click on a checkbox's marker (the point within its rect) ticks that task; false lets the click through.
    bool handleCheckboxPointClick(int characterIndex, QPointF viewPoint);
    bool handleInlineLinkClick(int characterIndex);
    // The resolved wikilinks' ranges ("[[" through "]]").
    std::vector<TextRange> resolvedWikilinkRanges() const;
    std::function<void(const QUrl&)> openURL; // the desktop's default handler unless set
    bool resolveWikilink(QStringView title) const;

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
