#pragma once
#include "design/ColorScheme.h"
#include "editor/text/TextView.h"
#include "editor/markdown/ProvenanceGutter.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/EditorInputHandler.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/textview2/TextView2Chrome.h"

#include <QWidget>
#include <memory>
#include <vector>

namespace tollvane {

class EditorOverlayHost;
class EditorWikilinks;
class MarkdownTextView2NoteLinkMenu;
class MarkdownTextView2SlashMenu;
class MarkdownTextView2StyleController;

// The second text view's text view: the text system in its viewport layout (only the paragraphs on screen keep
// their layout), page-width column with a gutter for the chrome at the left, the chrome painted before and after
// the text, and the keys and clicks offered to its tools (input handlers) before its own handling.
class MarkdownTextView2HostTextView;

// The paste's target over the second view's text view: the same converters as the default editor's (HTML and
// rich text as Markdown, lines into lists, links over a selection, files), one undo step each.
class TextView2PasteTarget : public PasteTarget {
public:
    explicit TextView2PasteTarget(MarkdownTextView2HostTextView& view)
        : m_view(view)
    {
    }
    QString text() const override;
    TextRange selection() const override;
    bool mayHoldToggles() const override;
    bool edit(TextRange range, const QString& replacement, int caret, std::optional<TextRange> selectAfter) override;
    bool pasteCopiedBlocks() override { return false; }
    bool pasteImage(const QByteArray&, int) override { return false; }
    bool takesFiles() const override;
    bool pasteFiles(const QList<QUrl>& urls, int caret) override;
    void type(const QString& text) override;
    void pastePlain(const QMimeData& data) override;

private:
    MarkdownTextView2HostTextView& m_view;
};

class MarkdownTextView2HostTextView : public TextView {
    Q_OBJECT
public:
    explicit MarkdownTextView2HostTextView(QWidget* parent = nullptr);
    ~MarkdownTextView2HostTextView() override;

    MarkdownTextView2StyleController& styleController() const { return *m_controller; }
    MarkdownTextView2Chrome& chrome() { return m_chrome; }
    EditorOverlayHost& overlays() const { return *m_overlays; }
    void setColorScheme(ColorScheme scheme);
    ColorScheme colorScheme() const { return m_scheme; }
    // Tools in the order they are offered events; the view does not own them.
    void addInputHandler(EditorInputHandler* handler) { m_handlers.push_back(handler); }
    // Before the tools go (their owner is destroyed before this view, whose hiding still sends it a focus out).
    void removeInputHandlers() { m_handlers.clear(); }
    // A key press is being handled (its moves bring the caret into view).
    bool handlingKey() const { return m_handlingKey; }
    // The provenance gutter's bars, painted left of their lines.
    void setProvenanceBars(std::vector<ProvenanceGutterBar> bars);
    const std::vector<ProvenanceGutterBar>& provenanceBars() const { return m_provenanceBars; }

    QPointF textContainerOrigin() const override;
    void insertNewline() override;
    void insertTab() override;
    void insertBacktab() override;
    void deleteBackward() override;
    void moveUp() override;
    void moveDown() override;
    void cancelOperation() override;
    void moveLeft() override;
    void moveRight() override;
    // A caret that lands inside hidden syntax is moved out of it: past it in the arrow's direction, or out of an
    // emphasis delimiter to its nearer end for a click. Selections with a length pass unchanged.
    void setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting) override;
    using TextView::setSelectedRange;
    // The default editor's paste path: its converters first, then the text system's plain reading.
    void paste() override;
    bool readSelection(const QMimeData& data) override;

protected:
    void drawViewBackground(QPainter& painter, const QRectF& dirtyRect) override;
    void drawForeground(QPainter& painter, const QRectF& dirtyRect) override;
    void frameSizeDidChange(const QSizeF& oldSize, const QSizeF& newSize) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

Q_SIGNALS:
    // Files dropped at a character index (connected directly: a receiver answers the drop); while nothing is
    // connected a drag of files is not claimed. As the default editor's text view has them.
    void filesDropped(tollvane::EditorFileDrop* drop);
    void fileDragStateChanged(const std::optional<QList<QUrl>>& urls);

private:
    friend class TextView2PasteTarget;
    bool offer(EditorKey key);
    bool takesFileDrops() const;
    void applyPageLayout();

    std::unique_ptr<MarkdownTextView2StyleController> m_controller;
    EditorOverlayHost* m_overlays = nullptr;
    MarkdownTextView2Chrome m_chrome;
    std::vector<EditorInputHandler*> m_handlers;
    std::vector<ProvenanceGutterBar> m_provenanceBars;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_handlingKey = false;
    int m_caretDirection = 0; // -1 left, +1 right while an arrow's move runs
    bool m_redirectingCaret = false;
    TextView2PasteTarget m_pasteTarget {*this};
    PasteConverters m_paste {m_pasteTarget};
};

// The second Markdown text view of a note: the same inputs as the default editor (the text both ways, the
// vault's link rule, the link opener), on the host text view above with its tools. Copy gives the raw Markdown.
class MarkdownTextView2 : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownTextView2(QWidget* parent = nullptr);
    ~MarkdownTextView2() override;

    MarkdownTextView2HostTextView& textView() const { return *m_view; }
    MarkdownTextView2SlashMenu& slashMenu() const { return *m_slash; }
    MarkdownTextView2NoteLinkMenu& noteLinkMenu() const { return *m_links; }
    QString text() const;
    // Takes the text in when it differs from what the view holds (a value the view wrote itself stops here).
    void setText(const QString& text);
    void setEditable(bool editable);
    void setColorScheme(ColorScheme scheme);
    void setWikilinks(std::shared_ptr<const EditorWikilinks> wikilinks);
    // The notes "[[" offers to complete.
    void setVaultDocs(VaultDocs docs);
    // The page's find matches, marked as the default editor marks them; a new reveal token scrolls to the
    // current one.
    void setFindHighlight(const EditorFindHighlight& highlight);
    // Unfolds the headings a search hit or a jump lies under.
    void expandHeadings(const QSet<int>& ordinals);
    // Lines a language model wrote and nobody changed get the gutter's bar.
    void setProvenance(const ProvenanceIndex& index);
    // A whole new text (dropped files' embeds) as one undoable edit of the part that differs.
    void applyWholeDocumentReplacement(const QString& text, int caret);

Q_SIGNALS:
    // The user changed the text (typing, a key's list rule, a checkbox, the slash menu).
    void textEdited(const QString& text);
    void wikilinkOpenRequested(const QString& path, bool newTab);
    // The first text is in and its first bands are styled.
    void firstStyled();

private:
    MarkdownTextView2HostTextView* m_view = nullptr;
    MarkdownTextView2SlashMenu* m_slash = nullptr;
    MarkdownTextView2NoteLinkMenu* m_links = nullptr;
    int m_lastLength = 0;
    std::vector<std::unique_ptr<EditorInputHandler>> m_tools;
    void updateProvenance(bool textUnchanged);
    void reveal(TextRange range);

    std::shared_ptr<const EditorWikilinks> m_wikilinks;
    EditorFindHighlight m_findHighlight;
    int m_lastRevealToken = 0;
    ProvenanceIndex m_provenance;
    ProvenanceGutterCache m_provenanceCache;
    bool m_settingText = false;
    bool m_styledOnce = false;
    bool m_caretRescroll = false;
};

} // namespace tollvane
