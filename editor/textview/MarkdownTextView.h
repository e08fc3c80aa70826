#pragma once
#include "editor/blocks/BlockController.h"
#include "editor/blocks/FoldMemory.h"
#include "editor/blocks/Folds.h"
#include "editor/inline/views/InlineToolbarController.h"
#include "editor/tables/views/TableChromeController.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/EditProtocol.h"
#include "editor/textview/EditorBlockChrome.h"
#include "editor/textview/EditorBlockHost.h"
#include "editor/textview/EditorMenus.h"
#include "editor/textview/EditorOutlineChrome.h"
#include "editor/textview/EditorTableHost.h"
#include "editor/textview/EditorToolbarHost.h"
#include "vault/VaultDoc.h"
#include "vault/folders/ProvenanceIndex.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace tollvane {

class EditorCoordinator;
class FindMarkEdits;
class LayoutManager;
class InlineMenuTools;
class ToastHost;
struct ToastMessage;

// The find matches the page asks the editor to show, and the current one; a new token reveals again.
struct EditorFindHighlight {
    std::vector<EditorFindRange> ranges;
    std::optional<int> currentIndex;
    int revealToken = 0;
    static EditorFindHighlight none() { return {}; }
    bool operator==(const EditorFindHighlight&) const = default;
    // Marks the ranges in the view's layout (temporary attributes: never in the text or the undo history), in
    // place of the marks before; either text view shows them alike.
    void applyMarks(TextView& view, ColorScheme scheme) const;
    // The current match to scroll to when the token is new since `lastRevealToken` (which it then takes).
    std::optional<TextRange> rangeToReveal(int& lastRevealToken, int textLength) const;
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
class MarkdownTextView : public QWidget, public EditorChromeGeometry {
    Q_OBJECT
public:
    // The edit protocol the view runs through (EditProtocol.h), by the name the editor's tests know.
    using Coordinator = EditProtocol;

    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    DropAwareTextView& textView() const { return *m_view; }
    Coordinator& coordinator() const { return *m_coordinator; }

    QString text() const;

    // The hosts the block layer, the inline toolbar and the table chrome work through.
    BlockEditorHost& blockHost() const { return *m_blockHost; }
    InlineToolbarHost& toolbarHost() const { return *m_toolbarHost; }
    TableChromeHost& tableHost() const { return *m_tableHost; }
    // The folded toggles, and a whole new text as one undo step (the block host's, for the page).
    QSet<int> collapsedToggles() const { return m_blockHost->collapsedToggles(); }
    void setCollapsedToggles(const QSet<int>& ordinals) { m_blockHost->setCollapsedToggles(ordinals); }
    void applyWholeDocumentReplacement(const QString& text, int caret)
    {
        m_blockHost->applyWholeDocumentReplacement(text, caret);
    }
    // One structural undo step that selects `selectAfter`; false when the view refused the change.
    bool replaceAsOneStep(TextRange range, const QString& text, TextRange selectAfter);
    // The screen rectangle of a text range (global coordinates), none for a range without glyphs.
    std::optional<QRectF> screenRect(TextRange range) const;
    // The block chrome once it is built, else none.
    EditorBlockChrome* builtBlockChrome() const { return m_chrome; }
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
    // The shown note's file, whose folder the Markdown image form's paths start from.
    void setNotePath(const std::optional<QString>& path);
    // Decoded images by file path (the host's byte-budget cache); without it no image is drawn.
    void setEmbedImages(std::function<std::optional<QImage>(const QString& path)> images);
    void setVaultDocs(const VaultDocs& docs);
    // The vault's link rule, by which links are styled and opened; until one is given a link names a note by its
    // exact title.
    void setWikilinks(std::shared_ptr<const EditorWikilinks> wikilinks);
    void setFoldMemoryKey(const std::optional<QString>& key);
    // The open note's line provenance: lines a language model wrote and nobody changed get the gutter's bar.
    void setProvenance(const ProvenanceIndex& index);
    void setEditable(bool editable);
    void setPageLayout(EditorMeasure::Mode mode);
    // The appearance of the text, the caret, the selection, the scroll bars and every menu and chrome of the
    // editor; the text is styled again in it.
    void setColorScheme(ColorScheme scheme);
    void setFindHighlight(const EditorFindHighlight& highlight);
    // The same, keeping the given ranges instead of a copy (a find of a character a match has megabytes of them).
    void setFindHighlight(EditorFindHighlight&& highlight);
    // EditorRequests.cpp.
    void setFoldExpandRequest(const EditorFoldExpandRequest& request);
    void setEmbedDropRequest(const EditorEmbedDropRequest& request);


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
    // Once, after the first text the host set was styled with the chrome's caches: the editor is ready to show.
    void firstRestyled();
    // A click on a resolved wikilink: open the note (its path) in this tab, or with Ctrl held in a new one.
    void wikilinkOpenRequested(const QString& path, bool inNewTab);
    // Ctrl+F while the editor has the keyboard.
    void findRequested();
    // Files dropped or pasted into the text (connected directly). A receiver that answers replaces the editor's
    // own handling, which copies the files into the vault's attachments on the main thread.
    void filesDropped(tollvane::EditorFileDrop* drop);

private:
    // Sets only the marks that changed since the last ones; false where it cannot (then all are set).
    bool updateFindMarks(const EditorFindHighlight& next, LayoutManager& layout, ColorScheme scheme);
    // A find of many matches is marked only around what is shown, and further as the view shows more.
    bool findMarksWindowed() const;
    TextRange shownCharacters() const;
    void markFindWindow(TextRange shown, LayoutManager& layout, ColorScheme scheme);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wireBlockAndToolbarKeys();
    // The style passes ask again: which links name notes, which embeds have images.
    void refreshResolvers();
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
    std::unique_ptr<InlineMenuTools> m_menuTools;
    std::unique_ptr<EditorBlockHost> m_blockHost;
    std::unique_ptr<EditorToolbarHost> m_toolbarHost;
    std::unique_ptr<EditorTableHost> m_tableHost;
    std::unique_ptr<BlockController> m_blocks;
    EditorBlockChrome* m_chrome = nullptr;
    EditorOutlineChrome* m_outline = nullptr;
    InlineToolbarController* m_toolbar = nullptr;
    TableChromeController* m_tableChrome = nullptr;
    QPointer<QWidget> m_linkPanel;
    int m_lastRevealToken = 0;
    EditorFindHighlight m_appliedFindHighlight;
    std::unique_ptr<FindMarkEdits> m_findMarkEdits; // the edits since the marks were set
    int m_appliedFoldExpandToken = 0;
    int m_appliedEmbedDropToken = 0;
    // The text the binding last saw, from a fill or an edit: a write-back equal to it is no edit.
    QString m_boundText;
    bool m_filling = false;
    bool m_firstRestyleReported = false;
};

} // namespace tollvane
