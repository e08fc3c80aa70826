#include "editor/textview2/MarkdownTextView2.h"

#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/ListContinuation.h"
#include "editor/markdown/RestylePipeline.h"
#include "editor/overlays/EditorOverlayHost.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/EditorPlanners.h"
#include "editor/textview/EditorWikilinks.h"
#include "editor/textview/KeyChainPlanners.h"
#include "editor/textview2/TextView2NoteLinks.h"
#include "editor/textview2/TextView2Slash.h"
#include "editor/textview2/TextView2StyleController.h"
#include "markdown/EditorColors.h"
#include "markdown/MarkdownText.h"
#include "markdown/StyleRuns.h"
#include "vault/VaultTaskFold.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// Enter, Tab, Shift-Tab and Backspace on list lines and blocks, by the default editor's decision types.
class TextView2ListKeys : public EditorInputHandler {
public:
    explicit TextView2ListKeys(TextView& view)
        : m_view(view)
    {
    }

    bool key(EditorKey key) override
    {
        switch (key) {
        case EditorKey::returnKey:
            return continueList();
        case EditorKey::tab:
            return nest(false);
        case EditorKey::backTab:
            return nest(true);
        case EditorKey::backspace:
            return backspace();
        default:
            return false;
        }
    }

private:
    void apply(TextRange range, const QString& text, int caret)
    {
        m_view.applyEdit(range, text, TextRange(caret, 0));
    }

    bool continueList()
    {
        const TextRange selection = m_view.selectedRange();
        if (selection.length != 0)
            return false;
        const auto replacement = ListContinuation::apply(m_view.string(), selection.location, false);
        if (!replacement)
            return false;
        apply(TextRange(replacement->location, replacement->length), replacement->replacementText,
            replacement->newCaretLocation);
        return true;
    }

    bool nest(bool shiftHeld)
    {
        const TextRange selection = m_view.selectedRange();
        if (selection.length != 0)
            return false;
        const QString text = m_view.string();
        const auto document = ListIndent::Document::make(text, selection.location);
        if (!document || document->caretLine < 0 || document->caretLine >= int(document->lines.size())
            || !document->lines[size_t(document->caretLine)].marker)
            return false;
        if (const auto replacement = ListIndent::decide(text, selection.location, shiftHeld))
            apply(TextRange(replacement->location, replacement->length), replacement->replacementText,
                replacement->newCaretLocation);
        // On a list line Tab never types a tab character.
        return true;
    }

    bool backspace()
    {
        const auto outcome = BackspaceChain::decide(m_view.string(), m_view.selectedRange(), {});
        if (!outcome)
            return false;
        switch (outcome->kind) {
        case BackspaceChain::Outcome::Kind::demote:
        case BackspaceChain::Outcome::Kind::outdent:
        case BackspaceChain::Outcome::Kind::merge:
            apply(outcome->replacement.range, outcome->replacement.replacementText,
                outcome->replacement.newCaretLocation);
            return true;
        case BackspaceChain::Outcome::Kind::caretMove:
            m_view.setSelectedRange(TextRange(outcome->location, 0));
            return true;
        case BackspaceChain::Outcome::Kind::swallow:
            return true;
        }
        return false;
    }

    TextView& m_view;
};

// A press on a task's box ticks it (an undoable edit that reaches the binding at once), on a heading's chevron
// folds or unfolds its section, on a wikilink off the caret's lines opens its note (Ctrl: in a new tab).
class TextView2Clicks : public EditorInputHandler {
public:
    TextView2Clicks(MarkdownTextView2HostTextView& view, std::function<void(const QString&, bool)> open,
        std::function<std::optional<QString>(QStringView)> notePath)
        : m_view(view)
        , m_open(std::move(open))
        , m_notePath(std::move(notePath))
    {
    }

    bool pointerPressed(QPointF at) override
    {
        if (const auto lineStart = MarkdownTextView2Chrome::checkboxHit(m_view, at))
            return toggleTask(*lineStart);
        auto& controller = m_view.styleController();
        if (const auto ordinal = m_view.chrome().chevronHit(m_view, at, controller.collapsedHeadings())) {
            QSet<int>& folded = controller.collapsedHeadings();
            if (!folded.remove(*ordinal))
                folded.insert(*ordinal);
            controller.restyleAll();
            m_view.setNeedsDisplay();
            return true;
        }
        return openWikilink(m_view.characterIndexForInsertion(at), at);
    }

private:
    bool toggleTask(int lineStart)
    {
        const QString text = m_view.string();
        const auto ordinal = CheckboxHit::ordinal(lineStart, text);
        if (!ordinal)
            return false;
        const auto updated = VaultLibrary::togglingCheckbox(text, *ordinal);
        const auto state = CheckboxHit::stateCharRange(*ordinal, text);
        if (!updated || !state || !CheckboxHit::isSurgicalEditSafe(text, *updated, *state))
            return false;
        const TextRange range = TextRange::fromBounds(state->lowerBound, state->upperBound);
        const TextRange selection = m_view.selectedRange();
        m_view.applyEdit(range, updated->mid(range.location, range.length), selection);
        m_view.setNeedsDisplay();
        return true;
    }

    bool openWikilink(int index, QPointF at)
    {
        const QString text = m_view.string();
        if (index < 0 || index > text.size())
            return false;
        const int lineStart = int(text.lastIndexOf(u'\n', index - 1)) + 1;
        const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const int end = int(lineEnd < 0 ? text.size() : lineEnd);
        const int line = m_view.textStorage().paragraphIndex(lineStart);
        // On the caret's lines the link shows its brackets and is being edited.
        if (RestylePipeline::activeLines(m_view.textStorage(), m_view.selectedRange()).contains(line))
            return false;
        const QStringView lineText = QStringView(text).sliced(lineStart, end - lineStart);
        for (qsizetype open = lineText.indexOf(u"[["); open >= 0; open = lineText.indexOf(u"[[", open + 2)) {
            const qsizetype close = lineText.indexOf(u"]]", open + 2);
            if (close < 0)
                break;
            const int innerStart = lineStart + int(open) + 2;
            const int innerEnd = lineStart + int(close);
            if (index < innerStart)
                break;
            if (index > innerEnd)
                continue;
            bool onText = false;
            m_view.layoutManager().enumerateTextSegments(
                TextRange::fromBounds(innerStart, innerEnd), [&](const QRectF& segment) {
                    onText = segment.translated(m_view.textContainerOrigin()).contains(at);
                    return !onText;
                });
            if (!onText || !m_notePath)
                return false;
            const auto path = m_notePath(lineText.sliced(open + 2, close - open - 2));
            if (!path)
                return false;
            // With Ctrl held it opens in a new tab, as in the default editor.
            if (m_open)
                m_open(*path, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
            return true;
        }
        return false;
    }

    MarkdownTextView2HostTextView& m_view;
    std::function<void(const QString&, bool)> m_open;
    std::function<std::optional<QString>(QStringView)> m_notePath;
};

} // namespace

MarkdownTextView2HostTextView::MarkdownTextView2HostTextView(QWidget* parent)
    : TextView(parent)
{
    layoutManager().setLayoutMode(LayoutMode::viewport);
    m_controller = std::make_unique<MarkdownTextView2StyleController>(*this);
    m_controller->onTextEdit = [this](int paragraph, bool structural) { m_chrome.noteEdit(paragraph, structural); };
    m_overlays = new EditorOverlayHost(viewport(), this);
    setAllowsUndo(true);
    setDrawsBackground(false);
    viewport()->setMouseTracking(true);
    applyPageLayout();
}

MarkdownTextView2HostTextView::~MarkdownTextView2HostTextView()
{
    m_handlers.clear();
}

void MarkdownTextView2HostTextView::setColorScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    setInsertionPointColor(
        EditorColorResolver::resolve(EditorColor::named(EditorColor::Kind::label), scheme));
    m_controller->setColorScheme(scheme);
    setNeedsDisplay();
}

QPointF MarkdownTextView2HostTextView::textContainerOrigin() const
{
    const auto layout = EditorMeasure::pageLayout(double(viewport()->width()));
    return {layout.leadingInset, textContainerInset().height()};
}

void MarkdownTextView2HostTextView::applyPageLayout()
{
    const auto layout = EditorMeasure::pageLayout(double(viewport()->width()));
    // A symmetric inset of half the two margins makes the container the column's width; the origin moves it
    // to the leading margin, which leaves the gutter for the chrome.
    setTextContainerInset(QSizeF((layout.leadingInset + layout.trailingInset) / 2, 16));
}

void MarkdownTextView2HostTextView::resizeEvent(QResizeEvent* event)
{
    applyPageLayout();
    TextView::resizeEvent(event);
}

void MarkdownTextView2HostTextView::frameSizeDidChange(const QSizeF&, const QSizeF&)
{
    applyPageLayout();
}

bool MarkdownTextView2HostTextView::offer(EditorKey key)
{
    for (EditorInputHandler* handler : m_handlers)
        if (handler->key(key))
            return true;
    return false;
}

void MarkdownTextView2HostTextView::insertNewline()
{
    if (!offer(EditorKey::returnKey))
        TextView::insertNewline();
}

void MarkdownTextView2HostTextView::insertTab()
{
    if (!offer(EditorKey::tab))
        TextView::insertTab();
}

void MarkdownTextView2HostTextView::insertBacktab()
{
    if (!offer(EditorKey::backTab))
        TextView::insertBacktab();
}

void MarkdownTextView2HostTextView::deleteBackward()
{
    if (!offer(EditorKey::backspace))
        TextView::deleteBackward();
}

void MarkdownTextView2HostTextView::moveUp()
{
    if (!offer(EditorKey::up))
        TextView::moveUp();
}

void MarkdownTextView2HostTextView::moveDown()
{
    if (!offer(EditorKey::down))
        TextView::moveDown();
}

void MarkdownTextView2HostTextView::cancelOperation()
{
    if (!offer(EditorKey::escape))
        TextView::cancelOperation();
}

void MarkdownTextView2HostTextView::keyPressEvent(QKeyEvent* event)
{
    m_handlingKey = true;
    TextView::keyPressEvent(event);
    m_handlingKey = false;
}

void MarkdownTextView2HostTextView::moveLeft()
{
    m_caretDirection = -1;
    TextView::moveLeft();
    m_caretDirection = 0;
}

void MarkdownTextView2HostTextView::moveRight()
{
    m_caretDirection = 1;
    TextView::moveRight();
    m_caretDirection = 0;
}

void MarkdownTextView2HostTextView::setSelectedRange(TextRange range, Affinity affinity, bool stillSelecting)
{
    if (m_redirectingCaret || range.length != 0 || textStorage().length() == 0) {
        TextView::setSelectedRange(range, affinity, stillSelecting);
        return;
    }
    using Skip = ConcealedCaretSkip;
    const int proposed = std::clamp(range.location, 0, textStorage().length());
    const int origin = selectedRange().location;
    // The caret's line alone, as the caret's line: what stays hidden under the caret, and the delimiters.
    const TextRange line = textStorage().paragraphRange(TextRange(proposed, 0));
    MarkdownEditorStyle::StyleRunsRequest request;
    request.activeLines = {0};
    const auto runs = MarkdownEditorStyle::styleRuns(
        QStringView(textStorage().string()).sliced(line.location, line.length).toString(), request);
    std::vector<TextRange> hidden;
    std::vector<TextRange> emphasis;
    for (int i = 0; i < runs.lineCount(); ++i)
        for (const auto& run : runs.line(i)) {
            const TextRange at(run.range.location + line.location, run.range.length);
            if (run.concealed && !run.widthPreserving
                && !MarkdownEditorStyle::widthPreservingConcealedRoles().contains(run.role))
                hidden.push_back(at);
            if (run.isEmphasisDelimiter)
                emphasis.push_back(at);
        }
    int target = proposed;
    if (m_caretDirection == 0) {
        target = Skip::adjustedOffset(proposed, Skip::Direction::none, emphasis).value_or(proposed);
    } else {
        const auto direction = m_caretDirection < 0 ? Skip::Direction::left : Skip::Direction::right;
        const int first = Skip::adjustedOffset(proposed, direction, hidden).value_or(proposed);
        target = Skip::visibleCharacterAdvance(origin, first, direction, emphasis).value_or(first);
        for (bool moved = m_caretDirection > 0; moved;) {
            moved = false;
            for (const TextRange& run : hidden)
                if (target == run.location && run.length > 0) {
                    target = run.end();
                    moved = true;
                }
        }
    }
    if (target == proposed) {
        TextView::setSelectedRange(range, affinity, stillSelecting);
        return;
    }
    m_redirectingCaret = true;
    TextView::setSelectedRange(TextRange(target, 0), affinity, stillSelecting);
    m_redirectingCaret = false;
}

void MarkdownTextView2HostTextView::focusOutEvent(QFocusEvent* event)
{
    for (EditorInputHandler* handler : m_handlers)
        handler->focusLost();
    TextView::focusOutEvent(event);
}

void MarkdownTextView2HostTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPointF at = viewPoint(event->position());
        for (EditorInputHandler* handler : m_handlers)
            if (handler->pointerPressed(at)) {
                event->accept();
                return;
            }
    }
    TextView::mousePressEvent(event);
}

void MarkdownTextView2HostTextView::setProvenanceBars(std::vector<ProvenanceGutterBar> bars)
{
    if (bars == m_provenanceBars)
        return;
    m_provenanceBars = std::move(bars);
    setNeedsDisplay();
}

void MarkdownTextView2HostTextView::drawViewBackground(QPainter& painter, const QRectF& dirtyRect)
{
    TextView::drawViewBackground(painter, dirtyRect);
    m_chrome.paintBackground(painter, *this, m_scheme);
    if (m_provenanceBars.empty())
        return;
    // Only the bars of the lines on screen are measured.
    std::optional<TextRange> shown;
    MarkdownTextView2Chrome::enumerateVisibleParagraphs(*this, [&](int, TextRange content, const QRectF&) {
        shown = shown ? TextRange::fromBounds(shown->location, content.end() + 1) : TextRange(content.location, content.length + 1);
        return true;
    });
    if (!shown)
        return;
    QColor accent = EditorColorResolver::resolve(EditorColor::named(EditorColor::Kind::controlAccent), m_scheme);
    accent.setAlphaF(ProvenanceGutter::barOpacity);
    for (const QRectF& bar : ProvenanceGutter::barRects(layoutManager(), m_provenanceBars, *shown, textContainerOrigin()))
        painter.fillRect(bar, accent);
}

QString TextView2PasteTarget::text() const
{
    return m_view.string();
}

TextRange TextView2PasteTarget::selection() const
{
    return m_view.selectedRange();
}

bool TextView2PasteTarget::mayHoldToggles() const
{
    return m_view.string().contains(QLatin1String("<details"));
}

bool TextView2PasteTarget::edit(
    TextRange range, const QString& replacement, int caret, std::optional<TextRange> selectAfter)
{
    const int length = m_view.textStorage().length() - range.length + int(replacement.size());
    const TextRange after = selectAfter ? selectAfter->clamped(length) : TextRange(std::clamp(caret, 0, length), 0);
    if (!m_view.applyEdit(range, replacement, after))
        return false;
    m_view.scrollRangeToVisible(after);
    return true;
}

bool TextView2PasteTarget::takesFiles() const
{
    return m_view.takesFileDrops();
}

bool TextView2PasteTarget::pasteFiles(const QList<QUrl>& urls, int caret)
{
    EditorFileDrop drop(urls, caret);
    Q_EMIT m_view.filesDropped(&drop);
    return drop.taken();
}

void TextView2PasteTarget::type(const QString& text)
{
    m_view.insertText(text);
}

void TextView2PasteTarget::pastePlain(const QMimeData& data)
{
    m_view.TextView::readSelection(data);
}

void MarkdownTextView2HostTextView::paste()
{
    if (!isEditable() || offer(EditorKey::paste))
        return;
    m_paste.pasteClipboard();
}

bool MarkdownTextView2HostTextView::readSelection(const QMimeData& data)
{
    return m_paste.read(data) || TextView::readSelection(data);
}

bool MarkdownTextView2HostTextView::takesFileDrops() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&MarkdownTextView2HostTextView::filesDropped));
}

void MarkdownTextView2HostTextView::dragEnterEvent(QDragEnterEvent* event)
{
    const auto urls = EditorFileDrop::files(*event);
    Q_EMIT fileDragStateChanged(urls);
    if (!EditorFileDrop::claimDrag(*event, urls, takesFileDrops()))
        TextView::dragEnterEvent(event);
}

void MarkdownTextView2HostTextView::dragMoveEvent(QDragMoveEvent* event)
{
    const auto urls = EditorFileDrop::files(*event);
    Q_EMIT fileDragStateChanged(urls);
    if (!EditorFileDrop::claimDrag(*event, urls, takesFileDrops()))
        TextView::dragMoveEvent(event);
}

void MarkdownTextView2HostTextView::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_EMIT fileDragStateChanged(std::nullopt);
    TextView::dragLeaveEvent(event);
}

void MarkdownTextView2HostTextView::dropEvent(QDropEvent* event)
{
    Q_EMIT fileDragStateChanged(std::nullopt);
    if (const auto urls = EditorFileDrop::files(*event); urls && takesFileDrops()) {
        EditorFileDrop drop(*urls, characterIndexForInsertion(viewPoint(event->position())));
        Q_EMIT filesDropped(&drop);
        if (drop.taken()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    TextView::dropEvent(event);
}

void MarkdownTextView2HostTextView::drawForeground(QPainter& painter, const QRectF& dirtyRect)
{
    TextView::drawForeground(painter, dirtyRect);
    m_chrome.paintForeground(painter, *this, m_scheme, m_controller->collapsedHeadings());
}

MarkdownTextView2::MarkdownTextView2(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new MarkdownTextView2HostTextView(this);
    m_view->setObjectName(QStringLiteral("textView2"));
    m_view->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_view);
    m_links = new MarkdownTextView2NoteLinkMenu(*m_view, m_view->overlays(), this);
    m_view->addInputHandler(m_links);
    m_slash = new MarkdownTextView2SlashMenu(*m_view, m_view->overlays(), this);
    m_slash->onOpenNoteLink = [this](int trigger) { m_links->openAt(trigger); };
    m_view->addInputHandler(m_slash);
    auto& lists = *m_tools.emplace_back(std::make_unique<TextView2ListKeys>(*m_view));
    m_view->addInputHandler(&lists);
    auto& clicks = *m_tools.emplace_back(std::make_unique<TextView2Clicks>(
        *m_view, [this](const QString& path, bool newTab) { emit wikilinkOpenRequested(path, newTab); },
        [this](QStringView link) -> std::optional<QString> {
            return m_wikilinks ? m_wikilinks->notePath(link) : std::nullopt;
        }));
    m_view->addInputHandler(&clicks);
    connect(m_view, &TextView::textChanged, this, [this] {
        m_view->styleController().textDidChange();
        const int length = int(m_view->string().size());
        const bool typedOne = length == m_lastLength + 1;
        m_lastLength = length;
        if (m_settingText)
            return;
        m_links->textChanged(typedOne);
        if (!m_links->openState())
            m_slash->textChanged();
        updateProvenance(false);
        emit textEdited(m_view->string());
    });
    connect(m_view, &TextView::selectionChanged, this, [this] {
        if (m_settingText)
            return;
        m_view->styleController().restyleForSelectionChange();
        // Styling the band the caret moved into changes the heights the scroll was worked out from: once the
        // band is styled and laid out, the caret is brought into view again.
        if (m_view->handlingKey() && !m_caretRescroll) {
            m_caretRescroll = true;
            QTimer::singleShot(0, this, [this] {
                m_caretRescroll = false;
                reveal(TextRange(m_view->selectionHead(), 0));
            });
        }
    });
    connect(m_view, &TextView::visibleRectChanged, this, [this] { m_view->styleController().styleViewport(); });
}

MarkdownTextView2::~MarkdownTextView2()
{
    m_view->removeInputHandlers();
    m_links->dismiss();
    m_slash->dismiss();
}

QString MarkdownTextView2::text() const
{
    return m_view->string();
}

void MarkdownTextView2::setText(const QString& text)
{
    if (text == m_view->string() && m_styledOnce)
        return;
    m_settingText = true;
    m_links->dismiss();
    m_slash->dismiss();
    m_view->styleController().setText(text);
    m_settingText = false;
    updateProvenance(false);
    m_view->styleController().styleViewport();
    if (!m_styledOnce) {
        m_styledOnce = true;
        // Ready once the host placed the view: the opening pane reveals it on this signal.
        QMetaObject::invokeMethod(this, [this] { emit firstStyled(); }, Qt::QueuedConnection);
    }
}

void MarkdownTextView2::setEditable(bool editable)
{
    m_view->setEditable(editable);
}

void MarkdownTextView2::setColorScheme(ColorScheme scheme)
{
    m_view->setColorScheme(scheme);
    m_slash->setColorScheme(scheme);
    m_links->setColorScheme(scheme);
}

void MarkdownTextView2::setVaultDocs(VaultDocs docs)
{
    m_links->setVaultDocs(std::move(docs));
}

void MarkdownTextView2::setWikilinks(std::shared_ptr<const EditorWikilinks> wikilinks)
{
    m_wikilinks = std::move(wikilinks);
    m_view->styleController().setWikilinkResolves([links = m_wikilinks](QStringView title) {
        return links && links->notePath(title).has_value();
    });
}

void MarkdownTextView2::setFindHighlight(const EditorFindHighlight& highlight)
{
    if (highlight == m_findHighlight)
        return;
    m_findHighlight = highlight;
    highlight.applyMarks(*m_view, m_view->colorScheme());
    m_view->setNeedsDisplay();
    if (const auto range = highlight.rangeToReveal(m_lastRevealToken, m_view->textStorage().length()))
        reveal(*range);
}

void MarkdownTextView2::reveal(TextRange range)
{
    // The first scroll goes by estimated heights; the bands it brings in are styled and laid out, and the range
    // is scrolled to again until it stays in view.
    m_view->scrollRangeToVisible(range);
    for (int round = 0; round < 4; ++round) {
        m_view->flushPendingLayout();
        const QRectF at = m_view->caretRect(range.location, Affinity::downstream);
        if (m_view->visibleRect().contains(at))
            break;
        m_view->scrollRangeToVisible(range);
    }
}

void MarkdownTextView2::expandHeadings(const QSet<int>& ordinals)
{
    QSet<int>& folded = m_view->styleController().collapsedHeadings();
    if (!folded.intersects(ordinals))
        return;
    folded -= ordinals;
    m_view->styleController().restyleAll();
    m_view->setNeedsDisplay();
}

void MarkdownTextView2::setProvenance(const ProvenanceIndex& index)
{
    if (index == m_provenance)
        return;
    m_provenance = index;
    m_provenanceCache.clear();
    if (m_provenance.rows.isEmpty())
        m_view->setProvenanceBars({});
    updateProvenance(false);
}

void MarkdownTextView2::updateProvenance(bool textUnchanged)
{
    if (m_provenance.rows.isEmpty())
        return;
    const QString text = m_view->string();
    const auto lines = MarkdownText::splitLines(text);
    if (auto bars = ProvenanceGutter::updateBars(
            m_provenance, m_provenanceCache, text, MarkdownEditorLineRanges::lineRanges(lines), textUnchanged, false))
        m_view->setProvenanceBars(std::move(*bars));
}

void MarkdownTextView2::applyWholeDocumentReplacement(const QString& text, int caret)
{
    const QString old = m_view->string();
    if (text == old)
        return;
    // Only the changed middle is replaced: the rest keeps its styling and layout.
    int prefix = 0;
    const int shorter = int(std::min(old.size(), text.size()));
    while (prefix < shorter && old[prefix] == text[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    const TextRange range = TextRange::fromBounds(prefix, int(old.size()) - suffix);
    const QString middle = text.mid(prefix, text.size() - suffix - prefix);
    m_view->applyEdit(range, middle, TextRange(std::clamp(caret, 0, int(text.size())), 0));
}

} // namespace tollvane
