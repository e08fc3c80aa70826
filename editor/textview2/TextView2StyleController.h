#pragma once
#include "design/ColorScheme.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/markdown/RunAttributes.h"
#include "editor/text/TextStorage.h"
#include "editor/textview2/ViewportStylePlan.h"
#include "markdown/StyleRunLines.h"

#include <QSet>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class TextView;

// Decides what the second text view styles and when: bands around the viewport as it scrolls, the edited line and
// a few lines after it on typing, the lines whose caret state changed on a selection move, and the whole text when
// an edit may reshape other lines. Two coverage lists keep any stretch from being styled twice: `styledRanges`
// (fonts, ink, concealment) and `paragraphCover` (paragraph metrics). It is the storage's delegate; the view
// calls the rest. Main thread only.
class MarkdownTextView2StyleController : public TextStorageDelegate {
public:
    explicit MarkdownTextView2StyleController(TextView& view);
    ~MarkdownTextView2StyleController() override;

    void setColorScheme(ColorScheme scheme);
    ColorScheme colorScheme() const { return m_attributes->scheme(); }
    void setWikilinkResolves(std::function<bool(QStringView)> resolves);

    // The whole text replaced (a note opened, the binding changed behind the view): coverage starts empty and the
    // first bands are styled.
    void setText(const QString& text);
    // The text view changed its text through its edit path: the styling the storage callback deferred.
    void textDidChange();
    void restyleForSelectionChange();
    // The viewport moved: the character band and the metrics band around it.
    void styleViewport();
    void styleCharBand(int visibleStart, int visibleEnd);
    void applyParagraphMetricsViewport(int visibleStart, int visibleEnd);
    // The whole text again (a heading folded, the appearance changed).
    void restyleAll();

    QSet<int>& collapsedHeadings() { return m_collapsedHeadings; }
    // Told of every change of the characters: the paragraph it starts in, and whether it may have changed the
    // text's block structure (lines came or went, or the line holds block syntax).
    std::function<void(int paragraph, bool structural)> onTextEdit;
    const ViewportStylePlan::Cover& styledRanges() const { return m_styledRanges; }
    const ViewportStylePlan::Cover& paragraphCover() const { return m_paragraphCover; }
    bool docHasCrossLineConstruct() const { return m_docHasCrossLineConstruct; }

    // The band a character band styles for a visible range, before the coverage test; empty for none.
    static TextRange charBand(QStringView text, int visibleStart, int visibleEnd);
    // Widened to blank-line boundaries: a block between blank lines is never split.
    static TextRange paragraphSnap(TextRange range, QStringView text);
    static constexpr int charBandMargin = 3000;
    static constexpr int charBandCap = 12000;

    // The spacing correction over lines whose builder styles were just written (ranges in the storage, the
    // lines' texts beside them). Exposed for tests; every metrics pass ends in it.
    struct CorrectionLine {
        TextRange range;
        bool blank = false;
        bool previousBlank = false;
        bool startsCollapsed = false; // the first run is collapsed syntax
    };
    // Where a layout adds a line's spacing. Ours (LayoutManager, in either mode) adds it below the line, as the
    // default editor's layout does, so the builder's styles already give both views one rhythm and the correction
    // keeps them. A layout that adds it above the line moves the previous line's spacing into this line's spacing
    // before and takes this line's own out of it.
    enum class LineSpacingPlacement { belowLine, aboveLine };
    static constexpr LineSpacingPlacement layoutLineSpacing = LineSpacingPlacement::belowLine;
    static void correctSpacing(TextStorage& storage, const std::vector<CorrectionLine>& lines,
        LineSpacingPlacement placement = layoutLineSpacing);
    // The attribute that keeps a line's builder style where the correction took spacing from it.
    static const QString builderStyleKey;

    // Edits handled line by line and by a pass over the whole text; diagnostics for tests and the bench.
    static inline int incrementalPassCount = 0;
    static inline int fullPassCount = 0;

    void textStorageDidProcessEditing(
        TextStorage& storage, unsigned mask, TextRange editedRange, int changeInLength) override;

private:
    bool incrementalStyle(TextRange edited);
    void applyBand(TextRange band);
    void applyMetricsBand(TextRange band);
    void applyMetrics(QStringView bandText, int bandStart, const MarkdownEditorStyle::StyleRunLines& runs,
        const std::vector<int>& lines, std::optional<int> caretLine);
    void wholeDocumentPass(std::optional<QSet<int>> dirtyLines);
    RestyleInputs inputs();
    void primeCaches();
    MarkdownEditorStyle::StyleRunLines lexBand(QStringView text, const QSet<int>& active) const;

    TextView& m_view;
    std::unique_ptr<RunAttributes> m_attributes;
    std::unique_ptr<RestyleCaches> m_caches = std::make_unique<RestyleCaches>();
    std::function<bool(QStringView)> m_wikilinkResolves;
    QSet<int> m_collapsedHeadings;
    QSet<int> m_lastActiveLines;
    bool m_isStyling = false;
    bool m_cachesPrimed = false;
    bool m_suppressNextEdit = false;
    bool m_docHasCrossLineConstruct = false;
    bool m_docHasToc = false;
    int m_paragraphCount = 0;
    // Where "```" starts in the text (overlapping ones too), read once per text revision: a scroll step asks how
    // many lie before a band without searching the text before it.
    const std::vector<int>& fenceMarks();
    std::optional<std::vector<int>> m_fenceMarks;
    ViewportStylePlan::Cover m_styledRanges;
    ViewportStylePlan::Cover m_paragraphCover;
    // An edit the storage reported that only the whole-text path can style; run once the view finished it.
    std::optional<TextRange> m_deferredEdit;
};

} // namespace tollvane
