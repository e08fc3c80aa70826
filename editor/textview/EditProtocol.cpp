#include "editor/textview/EditProtocol.h"
#include "editor/textview/MarkdownDropOverlay.h"

#include "design/views/Toast.h"
#include "editor/blocks/BlockMove.h"
#include "editor/blocks/Toggles.h"
#include "editor/inline/InlineLink.h"
#include "editor/inline/views/InlineLinkURLPanel.h"
#include "editor/markdown/TablePaint.h"
#include "editor/markdown/HitRects.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/blocks/Checkboxes.h"
#include "editor/blocks/Folds.h"
#include "markdown/CalloutBlock.h"
#include "markdown/LinkSpan.h"
#include "editor/text/LayoutManager.h"
#include "markdown/EditorFonts.h"
#include "markdown/StyleRun.h"
#include "editor/markdown/EditorCoordinator.h"
#include "editor/textview/BlockHandleInput.h"
#include "editor/textview/BlockKeysInput.h"
#include "editor/textview/BlockLayerHooks.h"
#include "editor/textview/BlockLayerInput.h"
#include "editor/textview/BlockSelectionInput.h"
#include "editor/textview/CalloutIconInput.h"
#include "editor/textview/FindShortcut.h"
#include "editor/textview/InlineToolbarInput.h"
#include "editor/textview/NoteClicksInput.h"
#include "editor/textview/TableChromeInput.h"
#include "editor/textview/ToggleMarkerInput.h"
#include "editor/textview/TypingMenusInput.h"
#include "editor/textview/InlineMenuTools.h"
#include "editor/text/TextStorage.h"
#include "editor/text/UndoManager.h"
#include "markdown/LineLexer.h"
#include "markdown/MarkdownText.h"
#include "markdown/SameLineDelta.h"
#include "design/ActiveLineTypingFont.h"
#include "editor/markdown/RestylePipeline.h"
#include "markdown/TaskLine.h"
#include "vault/VaultTaskFold.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/VaultWriter.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QDesktopServices>
#include <QMenu>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimeZone>

namespace tollvane {

EditProtocol::EditProtocol(DropAwareTextView& view)
    : m_view(&view)
    , m_restyler(std::make_unique<EditorCoordinator>(view))
{
    undoGroupClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The restyler follows the text through this coordinator, which is the view's delegate.
    view.setDelegate(this);
    view.setEditorHost(this);
}

EditProtocol::~EditProtocol()
{
    if (m_view) {
        if (m_view->delegate() == this)
            m_view->setDelegate(nullptr);
        if (m_view->editorHost() == this)
            m_view->setEditorHost(nullptr);
    }
}

bool EditProtocol::textViewShouldChangeText(TextView& view, TextRange range, const QString& replacement)
{
    ++m_hookCount;
    PendingEdit pending {range, replacement};
    const QString& text = view.string();
    pending.previousLength = int(text.size());
    const int at = std::clamp(range.location, 0, int(text.size()));
    const int end = std::clamp(range.end(), at, int(text.size()));
    pending.replacedHasLineFeed = QStringView(text).sliced(at, end - at).contains(u'\n');
    const int start = at == 0 ? 0 : int(text.lastIndexOf(u'\n', at - 1)) + 1;
    const qsizetype nl = text.indexOf(u'\n', at);
    pending.previousLine = text.sliced(start, (nl < 0 ? text.size() : nl) - start);
    m_pendingEdit = std::move(pending);
    recordUndoGroupBoundary(range, int(replacement.size()));
    return true;
}

void EditProtocol::textViewDidChangeText(TextView& view)
{
    if (writeBack)
        writeBack(view.string());
    if (view.hasMarkedText())
        return;
    if (m_view) {
        // A divider being typed stays a divider line while the caret is on it.
        const QString text = view.string();
        const int caret = std::min(view.selectedRange().location, int(text.size()));
        const int start = caret == 0 ? 0 : int(text.lastIndexOf(u'\n', caret - 1)) + 1;
        const qsizetype nl = text.indexOf(u'\n', caret);
        const QStringView line = QStringView(text).sliced(start, (nl < 0 ? text.size() : nl) - start);
        if (MarkdownEditorStyle::lineIsDivider(line))
            m_view->state().composingDividerLine = m_view->caretLineIndex();
        else
            m_view->state().composingDividerLine.reset();
    }
    const QString& current = view.string();
    const auto dirty = sameLineDirtyLines(current, RestylePipeline::activeLines(view.textStorage(), view.selectedRange()));
    m_restyler->restyleAfterEdit(dirty, m_boundedChromeFullRebuild);
    recomputeSlashMenuAfterEdit();
    recomputeNoteLinkAfterEdit();
    if (afterTextChange)
        afterTextChange();
}

namespace {

bool isBlankLine(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace() || c == u'\n')
            return false;
    return true;
}

QChar firstNonBlank(QStringView line)
{
    for (QChar c : line)
        if (!c.isSpace())
            return c;
    return {};
}

// The line holding position `at`, without its line feed; `full` gets its range with the line feed.
QStringView lineAt(QStringView text, int at, TextRange* full = nullptr)
{
    at = std::clamp(at, 0, int(text.size()));
    const int start = at == 0 ? 0 : int(text.lastIndexOf(u'\n', at - 1)) + 1;
    const qsizetype nl = text.indexOf(u'\n', at);
    const int end = nl < 0 ? int(text.size()) : int(nl);
    if (full)
        *full = TextRange::fromBounds(start, nl < 0 ? end : end + 1);
    return text.sliced(start, end - start);
}

bool dependsOnNeighbours(QStringView line)
{
    // Headings, and table rows, which style from their own table's lines: an edit beside them that keeps its
    // line plain (the restyler sends a pipe typed anywhere on it the whole way) leaves them as they were.
    if (ActiveLineTypingFont::headingLevel(line) || MarkdownText::trimmed(line).startsWith(u'|'))
        return false;
    const auto signature = SameLineDelta::signature(line.toString());
    return signature == SameLineDelta::Signature::quote || signature == SameLineDelta::Signature::structural;
}

} // namespace

bool EditProtocol::hasConcealedMarkerNeighbour(QStringView text, TextRange editedLineRange)
{
    if (editedLineRange.location > 0 && dependsOnNeighbours(lineAt(text, editedLineRange.location - 1)))
        return true;
    const int next = editedLineRange.end();
    if (next >= text.size())
        return false;
    return dependsOnNeighbours(lineAt(text, next));
}

std::optional<QSet<int>> EditProtocol::sameLineDirtyLines(
    QStringView current, const QSet<int>& newActiveLines)
{
    if (!m_pendingEdit)
        return std::nullopt;
    const PendingEdit edit = std::move(*m_pendingEdit);
    m_pendingEdit.reset();
    m_boundedPaintReuse.reset();
    m_boundedChromeFullRebuild = false;
    const int l = edit.range.location;
    const int n = edit.range.length;
    const int r = int(edit.replacement.size());
    if (l < 0 || l > current.size() || l + n > edit.previousLength)
        return std::nullopt;
    if (int(current.size()) - edit.previousLength != r - n)
        return std::nullopt;
    if (edit.replacedHasLineFeed || edit.replacement.contains(u'\n'))
        return std::nullopt;
    if (newActiveLines.size() != 1)
        return std::nullopt;
    const int a = *newActiveLines.begin();
    TextRange currentRange;
    const QStringView p = edit.previousLine;
    const QStringView c = lineAt(current, l, &currentRange);
    const auto signature = SameLineDelta::signature(c.toString());
    if (SameLineDelta::signature(edit.previousLine) == SameLineDelta::Signature::structural
        || SameLineDelta::signature(edit.previousLine) != signature)
        return std::nullopt;
    if (SameLineDelta::hasNonLocalInline(edit.previousLine) || SameLineDelta::hasNonLocalInline(c.toString()))
        return std::nullopt;
    bool addNext = false;
    if (isBlankLine(p) != isBlankLine(c)) {
        if (!isBlankLine(c) && QStringView(u"-*+").contains(firstNonBlank(c)))
            return std::nullopt;
        const int start = currentRange.location;
        if (start > 0 && !isBlankLine(lineAt(current, start - 1)))
            return std::nullopt;
        const int after = currentRange.end();
        if (after >= current.size() || currentRange.end() == start + int(c.size()))
            return std::nullopt; // no line follows
        if (!isBlankLine(lineAt(current, after)))
            return std::nullopt;
        addNext = true;
    }
    const auto& lexed = m_restyler->caches().lineRuns;
    if (a < 0 || a >= lexed.lineCount() || lexed.entryState(a).inFence)
        return std::nullopt;
    if (hasConcealedMarkerNeighbour(current, currentRange) || signature == SameLineDelta::Signature::quote)
        return std::nullopt;
    m_boundedPaintReuse = BoundedPaintReuse {l + n, int(current.size()) - edit.previousLength};
    QSet<int> lines {a};
    const QSet<int>& previousActive = m_restyler->activeLines();
    for (int line : previousActive)
        if (!newActiveLines.contains(line))
            lines.insert(line);
    if (addNext) {
        lines.insert(a + 1);
        m_boundedChromeFullRebuild = true;
    }
    return lines;
}

void EditProtocol::textViewDidChangeSelection(TextView& view)
{
    if (view.hasMarkedText())
        return;
    if (m_view)
        m_view->invalidatePlaceholderBand();
    if (m_view) {
        if (m_view->state().autoformatHatch.armedCaret
            && *m_view->state().autoformatHatch.armedCaret != view.selectedRange().location)
            m_view->state().autoformatHatch.armedCaret.reset();
        if (m_view->state().composingDividerLine && *m_view->state().composingDividerLine != m_view->caretLineIndex())
            m_view->state().composingDividerLine.reset();
    }
    m_restyler->textViewDidChangeSelection(view);
    recomputeSlashMenuAfterEdit();
    recomputeNoteLinkAfterEdit();
    if (afterSelectionChange)
        afterSelectionChange();
}

// --- undo grouping

void EditProtocol::recordUndoGroupBoundary(TextRange range, int replacementLength)
{
    if (!m_view)
        return;
    if (!m_mergeable || m_structural) {
        m_lastUndoEdit.reset();
        return;
    }
    const qint64 now = undoGroupClock();
    // The first piece of marked text belongs to its composition too: it is set before the view has any.
    const bool composing = m_view->isComposingEdit();
    UndoManager& undo = m_view->undoManager();
    if (!(undo.isUndoing() || undo.isRedoing())) {
        undo.setGroupsByEvent(false);
        bool newGroup = true;
        if (m_lastUndoEdit) {
            const EditContext& last = *m_lastUndoEdit;
            if (last.composing && composing)
                newGroup = false;
            else if (last.composing != composing)
                newGroup = true;
            else if (now - last.timestampMs >= 500)
                newGroup = true;
            else if (last.range.end() == range.location)
                newGroup = false;
            else if (range.end() == last.range.location)
                newGroup = false;
            else
                newGroup = !last.range.intersects(range);
        }
        if (newGroup) {
            if (undo.groupingLevel() > 0)
                undo.endUndoGrouping();
            undo.beginUndoGrouping();
            m_view->state().pendingMergeUndoManager = &undo;
        }
    }
    m_lastUndoEdit = EditContext {{range.location, replacementLength}, now, composing};
}

void EditProtocol::withStructuralUndoGroup(const std::function<void()>& body)
{
    m_structural = true;
    const auto finish = qScopeGuard([&] {
        m_structural = false;
        m_lastUndoEdit.reset();
        if (m_view)
            m_view->state().pendingMergeUndoManager = nullptr;
    });
    if (!m_view) {
        body();
        return;
    }
    UndoManager& undo = m_view->undoManager();
    if (undo.groupsByEvent() && undo.groupingLevel() > 0) {
        undo.beginUndoGrouping();
        body();
        undo.endUndoGrouping();
        return;
    }
    undo.setGroupsByEvent(false);
    while (undo.groupingLevel() > 0)
        undo.endUndoGrouping(); // the typing group
    undo.beginUndoGrouping();
    body();
    undo.endUndoGrouping();
    undo.setGroupsByEvent(true);
}

void EditProtocol::releaseOwnedUndoManager()
{
    if (!m_view)
        return;
    m_view->closeDanglingUndoGroupIfOpen();
    m_view->undoManager().removeAllActions();
}

// --- whole-text edits

void EditProtocol::applyWholeDocumentReplacement(const QString& text, int newCaretLocation)
{
    if (!m_view)
        return;
    const TextRange all(0, m_view->textStorage().length());
    m_view->guardedEdit(all, text, newCaretLocation);
}

void EditProtocol::reseedFromExternalTextChange(const QString& incoming)
{
    if (!m_view)
        return;
    const bool sameNote = foldMemoryKey && lastReseedNoteKey && *foldMemoryKey == *lastReseedNoteKey;
    lastReseedNoteKey = foldMemoryKey;
    const TextRange sel = m_view->selectedRange();
    const auto decision
        = ExternalReseedPlan::decide(m_view->string(), incoming, sel.location, sel.length, sameNote);
    using Case = ExternalReseedPlan::Decision::Case;
    if (decision.kind == Case::keep)
        return;
    m_view->setString(incoming);
    if (decision.kind == Case::reseedSelecting)
        m_view->setSelectedRange(TextRange(int(decision.location), int(decision.length))
                .clamped(m_view->textStorage().length()));
    m_view->closeDanglingUndoGroupIfOpen();
    m_view->undoManager().removeAllActions();
    m_view->undoManager().setGroupsByEvent(true);
    m_lastUndoEdit.reset();
    m_restyler->restyleAllDeferringUnseen();
    if (afterReseed)
        afterReseed();
}

// --- atomic blocks

bool EditProtocol::deleteBlockLines(LineRange lines)
{
    const QString text = m_view->string();
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    if (lines.isEmpty() || lines.upperBound > int(ranges.size()))
        return false;
    int start = ranges[size_t(lines.lowerBound)].location;
    int end = ranges[size_t(lines.upperBound - 1)].end();
    // Take one line feed with the block: the one after it, or before it at the end of the text.
    if (end < text.size())
        ++end;
    else if (start > 0)
        --start;
    bool done = false;
    withStructuralUndoGroup([&] { done = m_view->guardedEdit(TextRange::fromBounds(start, end), {}, start); });
    return done;
}

bool EditProtocol::handleBlockAtomicDelete(bool forward, BlockAtomicDelete::KeystrokeExtent extent)
{
    if (!m_view)
        return false;
    const QString text = m_view->string();
    const TextRange sel = m_view->selectedRange();
    // A checkbox marker or an embed needs a "[" on the caret's line or beside it; the note is split into lines
    // only then.
    const auto mayHoldMarker = [&] {
        const int at = std::clamp(sel.location, 0, int(text.size()));
        qsizetype from = at == 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
        if (from > 0)
            from = from == 1 ? 0 : text.lastIndexOf(u'\n', from - 2) + 1;
        qsizetype to = text.indexOf(u'\n', at);
        if (to >= 0 && to + 1 < text.size()) {
            const qsizetype next = text.indexOf(u'\n', to + 1);
            to = next < 0 ? text.size() : next;
        } else if (to < 0) {
            to = text.size();
        }
        return QStringView(text).sliced(from, to - from).contains(u'[');
    };
    if (sel.isEmpty() && mayHoldMarker()) {
        const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
        if (auto marker = BlockAtomicDelete::checkboxMarkerDeleteTarget(text, sel, forward, ranges))
            if (m_view->guardedEdit(*marker, {}, marker->location))
                return true;
        if (auto image = BlockAtomicDelete::imageDeleteTarget(text, sel.location, forward, ranges)) {
            const auto spans = ChainBlocks::outline(text);
            deleteBlockLines(spans[size_t(*image)].lineRange);
            return true;
        }
    }
    if (extent == BlockAtomicDelete::KeystrokeExtent::word)
        return false;
    const auto proposed = BlockAtomicDelete::proposedDeletionRange(text, sel, forward);
    if (!proposed)
        return false;
    const auto safe = BlockAtomicDelete::tableSafeDeletion(text, *proposed);
    if (!safe)
        return false;
    // The deletion would leave a table in pieces: delete only what keeps every table whole, or nothing.
    if (!safe->isEmpty())
        withStructuralUndoGroup([&] { m_view->guardedEdit(*safe, {}, safe->location); });
    return true;
}

// --- clicks and pastes that reach the vault

bool EditProtocol::handleCheckboxClick(int characterIndex)
{
    if (!m_view)
        return false;
    const QString text = m_view->string();
    const auto lines = MarkdownText::splitLines(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const int line = ChainBlocks::lineHolding(ranges, std::clamp(characterIndex, 0, int(text.size())));
    const auto indices = TaskLine::checkboxLineIndices(lines);
    const auto it = std::find(indices.begin(), indices.end(), line);
    if (line < 0 || it == indices.end())
        return false;
    const auto toggled = VaultLibrary::togglingCheckbox(text, int(it - indices.begin()));
    if (!toggled)
        return false;
    return applyCheckboxStateEdit(int(it - indices.begin()), *toggled);
}

bool EditProtocol::handleCheckboxPointClick(int characterIndex, QPointF viewPoint)
{
    if (!m_view)
        return false;
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&m_view->layoutManager());
    if (!glyphs)
        return false;
    const QString text = m_view->string();
    const auto rects = HitRects::checkboxHitRects(*glyphs, m_view->textContainerOrigin(), CheckboxHit::markers(text));
    if (std::none_of(rects.begin(), rects.end(), [&](const QRectF& r) { return r.contains(viewPoint); }))
        return false;
    if (!CheckboxHit::ordinal(characterIndex, text))
        return false;
    return handleCheckboxClick(characterIndex);
}

bool EditProtocol::pointOnCharacters(TextRange characters, QPointF viewPoint) const
{
    if (!m_view || characters.isEmpty())
        return false;
    LayoutManager& layout = m_view->layoutManager();
    const QPointF origin = m_view->textContainerOrigin();
    bool inside = false;
    layout.enumerateTextSegments(characters, [&](const QRectF& segment) {
        inside = segment.translated(origin).contains(viewPoint);
        return !inside;
    });
    return inside;
}

bool EditProtocol::handleInlineLinkClick(int characterIndex, std::optional<QPointF> viewPoint)
{
    if (!m_view)
        return false;
    const QString text = m_view->string();
    const auto match = LinkSpan::find(text, characterIndex);
    if (!match || (viewPoint && !pointOnCharacters(match->labelRange, *viewPoint)))
        return false;
    const auto url = InlineLink::clickTarget(text, characterIndex);
    if (!url)
        return false;
    if (openURL)
        openURL(*url);
    else
        QDesktopServices::openUrl(*url);
    return true;
}

std::vector<TextRange> EditProtocol::resolvedWikilinkRanges() const
{
    std::vector<TextRange> out;
    if (!m_view)
        return out;
    const QString text = m_view->string();
    for (qsizetype open = text.indexOf(u"[["); open >= 0; open = text.indexOf(u"[[", open + 2)) {
        const qsizetype close = text.indexOf(u"]]", open + 2);
        if (close < 0)
            break;
        QStringView inner = QStringView(text).sliced(open + 2, close - open - 2);
        if (inner.contains(u'\n'))
            continue;
        if (resolveWikilink(inner))
            out.push_back(TextRange(int(open), int(close + 2 - open)));
    }
    return out;
}

bool EditProtocol::handleImageDataPaste(const QByteArray& png, int caretLocation)
{
    if (!m_view)
        return false;
    const auto fail = [&] {
        if (showToast)
            showToast({ToastStyle::warning, QStringLiteral("Couldn't paste the image.")});
        return true; // consumed: the image is not pasted as text
    };
    if (vaultRoot.isEmpty() || png.isEmpty())
        return fail();
    const QString wanted = ClipboardImagePaste::pastedImageName(QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    const auto name = VaultWriter::writeAttachment(png, wanted, vaultRoot);
    if (!name)
        return fail();
    const auto embedded = ClipboardImagePaste::insertEmbed(m_view->string(), caretLocation, *name);
    withStructuralUndoGroup([&] {
        const auto& [newText, caret] = embedded;
        applyWholeDocumentReplacement(newText, int(caret));
    });
    return true;
}

bool EditProtocol::handleFileDrop(const QList<QUrl>& urls, int characterIndex)
{
    if (!m_view || urls.isEmpty())
        return false;
    if (MarkdownDragClassification::route(urls) == MarkdownDragClassification::Route::markdownImport)
        return false;
    QStringList names;
    bool failed = false;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        QFile file(info.absoluteFilePath());
        if (!url.isLocalFile() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
            failed = true;
            continue;
        }
        const auto name = vaultRoot.isEmpty() ? std::nullopt
                                              : VaultWriter::writeAttachment(file.readAll(), info.fileName(), vaultRoot);
        if (name)
            names << *name;
        else
            failed = true;
    }
    // What could not be read or written is named in a toast; the rest still lands.
    if (failed && showToast)
        showToast({ToastStyle::warning, QStringLiteral("Couldn't add the file.")});
    if (!names.isEmpty())
        applyEditorAttachmentDrop(names, std::clamp(characterIndex, 0, int(m_view->string().size())));
    return true;
}

std::optional<QString> EditProtocol::wikilinkNotePath(QStringView linkText) const
{
    if (linkText.trimmed().isEmpty())
        return std::nullopt;
    if (wikilinks)
        return wikilinks->notePath(linkText);
    return TitleWikilinks(vaultDocs).notePath(linkText);
}

bool EditProtocol::handleWikilinkClick(int characterIndex, bool inNewTab, std::optional<QPointF> viewPoint)
{
    if (!m_view || characterIndex < 0)
        return false;
    const QString text = m_view->string();
    // On the caret's lines the link shows its brackets and is being edited: a click there places the caret.
    if (characterIndex > text.size())
        return false;
    const int lineStart = int(text.lastIndexOf(u'\n', characterIndex - 1)) + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const TextRange lineRange(lineStart, int((lineEnd < 0 ? text.size() : lineEnd) - lineStart));
    const int line = int(QStringView(text).first(lineStart).count(u'\n'));
    if (RestylePipeline::activeLines(m_view->textStorage(), m_view->selectedRange()).contains(line))
        return false;
    const QStringView lineText = QStringView(text).sliced(lineRange.location, lineRange.length);
    for (qsizetype open = lineText.indexOf(u"[["); open >= 0; open = lineText.indexOf(u"[[", open + 2)) {
        const qsizetype close = lineText.indexOf(u"]]", open + 2);
        if (close < 0)
            break;
        const int innerStart = lineRange.location + int(open) + 2;
        const int innerEnd = lineRange.location + int(close);
        if (characterIndex < innerStart)
            break;
        if (characterIndex >= innerEnd)
            continue;
        if (viewPoint && !pointOnCharacters(TextRange(innerStart, innerEnd - innerStart), *viewPoint))
            return false;
        const auto path = wikilinkNotePath(lineText.sliced(open + 2, close - open - 2));
        if (!path)
            return false;
        if (onOpenWikilink)
            onOpenWikilink(*path, inNewTab);
        return true;
    }
    return false;
}

} // namespace tollvane
