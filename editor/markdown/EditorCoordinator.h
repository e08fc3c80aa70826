#pragma once
#include <QTimer>

#include "editor/markdown/BlockChrome.h"
#include "editor/markdown/LineAttributes.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/markdown/RunAttributes.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"

namespace tollvane {

// Keeps a text view's Markdown styled: every text change and selection move ends in one restyle pass.
//
// It follows the storage's edits to know which lines changed and where the lines it last styled as active (the
// revealed lines) went, since an undo or a paste can move them: a pass then rewrites the edited lines, the
// revealed lines and the new active lines, so no line stays revealed once the caret has left it. Main thread
// only; it installs its layout manager on the view, and the view must outlive it.
class EditorCoordinator : public TextViewDelegate, private TextStorageObserver {
public:
    // Styles the view's text once, with the resolvers given (none: no wikilink resolves, no embed shows).
    explicit EditorCoordinator(
        TextView& view, RestyleResolvers resolvers = {}, ColorScheme scheme = ColorScheme::light);
    ~EditorCoordinator() override;
    EditorCoordinator(const EditorCoordinator&) = delete;
    EditorCoordinator& operator=(const EditorCoordinator&) = delete;

    // New answers for wikilinks and embeds (the vault's notes changed): restyles everything with them.
    void setResolvers(std::function<std::optional<QSizeF>(QStringView)> imageNaturalSize,
        std::function<bool(QStringView)> wikilinkResolves);
    // Loads the image an embed names (a null image: nothing is drawn for it).
    void setEmbedImageResolver(std::function<QImage(QStringView name)> resolver);
    void setCollapsedToggles(QSet<int> ordinals);
    void setCollapsedHeadings(QSet<int> ordinals);
    // The note's provenance; a different index drops the gutter's cached decisions.
    void setProvenance(const ProvenanceIndex& index);
    // The compact layout has no provenance gutter.
    void setCompactLayout(bool compact);
    // The whole text styled again, as after an outside change of the text.
    void restyleAll();
    // The same for a text just opened: the lines in view and a few screens below are styled now, the rest in
    // slices on the event loop, with the same result as restyleAll() once done. What the view reads of a line
    // not yet styled (its layout, caret, a hit test, an edit) styles the lines up to it first.
    void restyleAllDeferringUnseen();
    // Styles the waiting lines through a line, or through the line at a container y as laid out once styled.
    void styleThroughLine(int line);
    void styleThroughY(double containerY);
    // Styles every waiting line now.
    void finishDeferredStyling();
    bool hasDeferredStyling() const { return m_deferred != nullptr; }
    // The work left for the event loop by the last open: its slices' total and longest, in nanoseconds.
    struct DeferredFigures {
        qint64 totalNs = 0;
        qint64 longestNs = 0;
        int slices = 0;
    };
    const DeferredFigures& debugDeferredFigures() const { return m_deferredFigures; }
    // Inks, plates and chrome of another appearance: everything is styled again in it.
    void setColorScheme(ColorScheme scheme);
    ColorScheme colorScheme() const { return m_attributes.scheme(); }
    // After the view's size changed: tables and embeds are measured in the column, so a new column width
    // restyles everything. The next edit or caret move checks it too.
    void columnWidthMayHaveChanged();

    // The lines styled as active by the last pass.
    const QSet<int>& activeLines() const { return m_activeLines; }
    const RestyleCaches& caches() const { return m_caches; }
    // The block chrome's geometry per block of the outline and the table handles' geometry per grid, for the
    // lines in view and a screen around them (blocks further away get the empty geometry), view coordinates.
    // After restyleAllDeferringUnseen() they are measured once every line is styled.
    const std::vector<BlockHover::BlockGeometry>& blockChromeGeometries() const { return m_blockChrome; }
    const std::vector<TableHover::BlockGeometry>& tableChromeGeometries() const { return m_tableChrome; }
    // Blocks measured by the last pass, and outlines built rather than reused; diagnostics.
    int debugChromeQueriedSpanCount() const { return m_chromeQueried; }
    int debugChromeOutlineBuildCount() const { return m_chromeOutlineBuilds; }
    const BlockChrome::PrefixBottoms& debugChromePrefixBottoms() const { return m_chromePrefixBottoms; }
    // Layout managers installed to replace one whose glyph map had gone wrong; a diagnostic.
    int debugLayoutHealCount() const { return m_layoutHealCount; }
    // The layout manager the coordinator installed on the view, whose paint records it keeps.
    MarkdownGlyphLayoutManager& layoutManager() const { return *m_layoutManager; }

    // The pass after an edit whose caller decided the lines to restyle. The edited and revealed lines join
    // them. None, or an edit that reaches other lines, restyles the lines whose styling the edit changed, found
    // by styling the runs afresh (everything when it reaches a table, callout, toggle, embed or numbering).
    // `rebuildChrome` measures every block of the chrome again (a line turned blank or back).
    void restyleAfterEdit(const std::optional<QSet<int>>& lines, bool rebuildChrome);

    void textViewDidChangeText(TextView& view) override;
    void textViewDidChangeSelection(TextView& view) override;

private:
    void textStorageDidEdit(TextStorage& storage, const TextEdit& edit) override;
    bool m_compactLayout = false;
    void textStorageWillBeDestroyed(TextStorage& storage) override;
    RestyleInputs inputs();
    void updateWidgetCaches(const MarkdownEditorStyle::StyleRunLines& runs, const std::vector<int>* lines);
    // Whether the lines an edit touched may change how other lines style (fences, tables, toggles, quotes), so
    // a bounded pass is not enough.
    bool editReachesOtherLines() const;
    // For an edit that changed how lines parse (a list item turned prose, a fence opened): styles the runs of
    // the whole text afresh and returns the lines whose styling can differ from the last pass's, the edited
    // ones, those the new parse reads differently and the neighbours whose rhythm or list depth reads them. None
    // when the change reaches what only a full pass redraws (tables, callouts, toggles, embeds, numbering).
    std::optional<QSet<int>> structuralDirtyLines();

    // After a pass: when the layout's glyph map disagrees with the screen, a fresh layout manager takes its
    // place and the paint records are rebuilt for it from the pass's runs.
    void verifyLayoutMapIntegrityAndHealIfNeeded();
    void updateCallouts(const std::vector<TextRange>& ranges);
    void updateChromeGeometry(const std::vector<TextRange>& ranges, const std::vector<int>* lines);
    void updateEmbeds(const std::vector<TextRange>& ranges);

    TextView* m_view;
    std::function<QImage(QStringView)> m_embedImageResolver;
    // The lines of the open's pass not yet written; the timer writes them a slice at a time.
    std::unique_ptr<DeferredLines> m_deferred;
    std::unique_ptr<QTimer> m_deferredTimer;
    bool m_writingDeferred = false;
    // The next pass styles everything: the text changed under waiting lines, or was replaced whole.
    bool m_needsFullPass = false;
    bool m_chromeDeferred = false; // the open's chrome waits for the last line
    DeferredFigures m_deferredFigures;
    // The open's block outline, built on a worker over the text it was made for; the chrome's slice takes it.
    std::optional<std::vector<BlockSpan>> m_prebuiltOutline;
    QString m_prebuiltOutlineText;
    quint64 m_outlineRequest = 0;
    bool m_outlineBuilding = false;
    void buildOutlineAside();
    void writeDeferredSlice();
    void deferredDone();
    // The column width the table grids were made for.
    double m_tableGridWidth = -1;
    // Character edits since the last widget pass: (old edit end, change in length), in order.
    std::vector<std::pair<int, int>> m_pendingShifts;
    double m_styledColumnWidth = -1;
    TextStorage* m_storage;
    MarkdownGlyphLayoutManager* m_layoutManager = nullptr; // owned by the view
    RunAttributes m_attributes;
    std::unique_ptr<LineAttributeComposer> m_composer;
    RestyleCaches m_caches;
    RestyleResolvers m_resolvers;
    ProvenanceIndex m_provenance;
    ProvenanceGutterCache m_provenanceCache;
    QSet<int> m_collapsedToggles;
    QSet<int> m_collapsedHeadings;
    QSet<int> m_activeLines;
    QSet<int> m_dirtyLines; // edited since the last pass, in the current text's line numbers
    // The stretch of the current text that edits since the last pass touched (outside it the text is as that
    // pass saw it), with an empty range at 0 when nothing changed. None: unknown, as before the first pass.
    std::optional<TextRange> m_changedStretch;
    bool m_editedSincePass = false;
    void passDone(); // what every pass ends with
    bool m_lineCountChanged = false;
    bool m_inTextChange = false;
    bool m_structuralPass = false; // a bounded pass after a change of the blocks, whose outline is not the cached one
    // For such a pass, the chrome's outline with the edited lines' blocks put right, when nothing else of it
    // can have changed; none builds it afresh.
    std::optional<std::vector<BlockSpan>> m_splicedOutline;
    bool m_splicedKeepsLines = false; // the lines kept their numbers
    // `newOf`: where each line of the last pass's text went (-1: replaced); `oldOf` the other way.
    std::optional<std::vector<BlockSpan>> splicedOutline(const std::vector<int>& newOf, const std::vector<int>& oldOf,
        const QSet<int>& edited, bool codeBlocksChanged) const;
    // The storage's edits since the last pass, in order; none before the first pass.
    std::optional<std::vector<TextEdit>> m_editsSincePass;
    int m_layoutHealCount = 0;
    // What the last chrome build was made for, so the next one copies what cannot have moved.
    struct ChromeCache {
        bool populated = false;
        std::vector<BlockSpan> spans;
        bool spansInOrder = false; // each at its index, bounds never decreasing
        std::vector<ChromeGeometryReuse::TableShape> tableShapes;
        QPointF origin;
        double columnWidth = -1;
        LineRange window;
        std::optional<int> caretLine;
    } m_chromeCache;
    std::vector<BlockHover::BlockGeometry> m_blockChrome;
    std::vector<TableHover::BlockGeometry> m_tableChrome;
    BlockChrome::PrefixBottoms m_chromePrefixBottoms; // over m_blockChrome's leading records
    std::vector<BlockHover::BlockGeometry> m_blockChromeSpare; // the build before last, reused for its buffer
    std::vector<ChromeGeometryReuse::TableShape> m_tableShapesSpare; // likewise for the table shapes
    int m_chromeQueried = 0;
    std::vector<TextRange> m_lineRanges;
    int m_chromeOutlineBuilds = 0;
};

} // namespace tollvane
