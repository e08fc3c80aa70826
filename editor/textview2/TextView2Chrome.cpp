#include "editor/textview2/TextView2Chrome.h"

#include "editor/blocks/Folds.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/ChromePainter.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/text/TextView.h"
#include "markdown/EditorColors.h"
#include "markdown/EditorFonts.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/ToggleBlock.h"

#include <QPainter>
#include <QRegularExpression>

namespace tollvane {

namespace {

// A line a fold collapsed keeps its concealed syntax but stands 1 point high: its chrome is not shown.
bool collapsedLine(const QRectF& frame)
{
    return frame.height() < 2;
}

// A paragraph's first or last line without the spacing before or after it (its frame when it is not laid out).
QRectF usedLine(TextView& view, int paragraph, bool lastLine)
{
    const LayoutFragment f = view.layoutManager().layoutFragmentForParagraph(paragraph, false);
    const QRectF r = f.lines.empty() ? f.frame : (lastLine ? f.lines.back().usedRect : f.lines.front().usedRect);
    return r.translated(view.textContainerOrigin());
}

// A callout's plate reaches 12 points beyond the text of its first and last lines, as the default editor's does,
// over the whole column.
QRectF calloutPlate(TextView& view, int firstLine, int lastLine)
{
    const qreal top = usedLine(view, firstLine, false).top() - 12;
    const qreal bottom = usedLine(view, lastLine, true).bottom() + 12;
    return QRectF(view.textContainerOrigin().x(), top, view.textContainer().size().width(), std::max<qreal>(0, bottom - top));
}

QFont markerFont(TextView& view)
{
    if (auto font = view.typingAttributes().font())
        return *font;
    return view.layoutManager().defaultFont();
}

// A marker the styling hid (clear ink or concealed) is the chrome's to paint.
bool markerHidden(const TextStorage& storage, int index)
{
    if (index < 0 || index >= storage.length())
        return false;
    const TextAttributes attributes = storage.attributes(index);
    if (attributes.isConcealed())
        return true;
    const auto ink = attributes.foregroundColor();
    return ink && ink->alpha() == 0;
}

struct FirstLine {
    QRectF rect; // view coordinates
    qreal baseline = 0; // view y
    qreal textTop = 0; // view y of the glyphs' top, below the spacing before the paragraph
};

std::optional<FirstLine> firstLineOf(TextView& view, int paragraph)
{
    LayoutManager& layout = view.layoutManager();
    const LayoutFragment fragment = layout.layoutFragmentForParagraph(paragraph, true);
    if (fragment.lines.empty())
        return std::nullopt;
    const QPointF origin = view.textContainerOrigin();
    const LineFragment& line = fragment.lines.front();
    return FirstLine {
        line.rect.translated(origin), origin.y() + line.rect.top() + line.baseline, origin.y() + line.usedRect.top()};
}

// The y of a chevron of height `h` centred on the middle of a capital of the 16-point title font set at the top
// of the line's glyphs; none when the font has no cap height.
std::optional<qreal> chevronTop(const FirstLine& line, qreal h)
{
    static const QFont font = EditorFonts::font(FontSpec::system(16, FontSpec::Weight::semibold));
    static const qreal cap = LayoutManager::capHeight(font);
    static const qreal ascent = QFontMetricsF(font).ascent();
    if (cap <= 0 || h <= 0)
        return std::nullopt;
    return line.textTop + ascent - cap * 0.5 - h * 0.5;
}

// The least room between a bullet and the first letter of its item.
constexpr qreal kBulletGapToText = 7;

qreal glyphX(TextView& view, int index)
{
    LayoutManager& layout = view.layoutManager();
    const QRectF line = layout.lineFragmentRectForGlyphAtIndex(index);
    return view.textContainerOrigin().x() + line.left() + layout.locationForGlyphAtIndex(index).x();
}

QColor calloutColor(CalloutBlock::CalloutType type, ColorScheme scheme)
{
    // A note is the brand's yellow alike in both appearances; every other type is stronger in the dark.
    if (type == CalloutBlock::CalloutType::note)
        return QColor::fromRgbF(1, 195.0 / 255, 0, 0.12);
    QColor c = MarkdownGlyphLayoutManager::calloutTint(type);
    c.setAlphaF(scheme == ColorScheme::dark ? 0.18 : 0.10);
    return c;
}

} // namespace

void MarkdownTextView2Chrome::enumerateVisibleParagraphs(
    TextView& view, const std::function<bool(int, TextRange, const QRectF&)>& visit)
{
    TextStorage& storage = view.textStorage();
    if (storage.length() == 0)
        return;
    LayoutManager& layout = view.layoutManager();
    const QPointF origin = view.textContainerOrigin();
    const QRectF visible = view.visibleRect().translated(-origin);
    const int count = storage.paragraphCount();
    for (int p = std::clamp(layout.paragraphIndexAtY(visible.top()), 0, count - 1); p < count; ++p) {
        const LayoutFragment fragment = layout.layoutFragmentForParagraph(p, true);
        if (fragment.frame.top() > visible.bottom())
            break;
        if (fragment.frame.bottom() < visible.top())
            continue;
        if (!visit(p, storage.paragraphContentRange(p), fragment.frame.translated(origin)))
            break;
    }
}

std::vector<MarkdownTextView2Chrome::ListMark> MarkdownTextView2Chrome::visibleListMarks(TextView& view)
{
    static const QRegularExpression task(QStringLiteral("^([ \\t]*)([-*+]) \\[([ xX])\\](?= |$)"));
    static const QRegularExpression bullet(QStringLiteral("^([ \\t]*)([-*+]) "));
    static const QRegularExpression ordered(QStringLiteral("^([ \\t]*)(\\d{1,9})([.)]) "));
    std::vector<ListMark> out;
    TextStorage& storage = view.textStorage();
    const QString& text = storage.string();
    const QFont font = markerFont(view);
    const qreal cap = LayoutManager::capHeight(font);
    const QFontMetricsF metrics(font);
    std::vector<std::pair<int, TextRange>> orderedLines;
    enumerateVisibleParagraphs(view, [&](int paragraph, TextRange content, const QRectF& frame) {
        if (collapsedLine(frame))
            return true;
        const QStringView line = QStringView(text).sliced(content.location, content.length);
        auto m = task.match(line.toString());
        if (m.hasMatch()) {
            const int marker = content.location + int(m.capturedStart(2));
            if (!markerHidden(storage, marker))
                return true;
            const auto first = firstLineOf(view, paragraph);
            if (!first)
                return true;
            ListMark mark;
            mark.kind = ListMark::Kind::checkbox;
            mark.lineStart = content.location;
            mark.checked = m.captured(3) != QStringLiteral(" ");
            const qreal side = ChromeGeometry::checkboxSide;
            mark.box = QRectF(glyphX(view, marker), first->baseline - cap * 0.5 - side * 0.5, side, side);
            if (mark.checked) {
                const int labelStart = content.location + int(m.capturedEnd(0)) + 1;
                const TextRange label = TextRange::fromBounds(std::min(labelStart, content.end()), content.end());
                QRectF united;
                view.layoutManager().enumerateTextSegments(label, [&](const QRectF& segment) {
                    united = united.isNull() ? segment : united.united(segment);
                    return true;
                });
                if (!united.isNull() && united.width() > 0) {
                    const qreal x = united.left() + view.textContainerOrigin().x();
                    mark.strikes.push_back(
                        QRectF(x, first->baseline - metrics.xHeight() * 0.5 - 0.5, united.width(), 1));
                }
            }
            out.push_back(mark);
            return true;
        }
        m = bullet.match(line.toString());
        if (m.hasMatch()) {
            const int marker = content.location + int(m.capturedStart(2));
            if (!markerHidden(storage, marker))
                return true;
            const auto first = firstLineOf(view, paragraph);
            if (!first)
                return true;
            ListMark mark;
            mark.kind = ListMark::Kind::bullet;
            mark.lineStart = content.location;
            const auto lineAt = [&storage, &text](int i) {
                const TextRange at = storage.paragraphContentRange(i);
                return QStringView(text).sliced(at.location, at.length);
            };
            mark.bulletShape
                = int(MarkdownEditorStyle::bulletGlyphShape(MarkdownEditorStyle::listLineDepth(lineAt, paragraph)));
            const qreal d = ChromeGeometry::bulletDiameter;
            // Nested items sit closer to their hidden marker: the mark stays a clear gap before the first letter.
            const qreal letter = glyphX(view, marker + 2);
            const qreal left = std::min(glyphX(view, marker), letter - kBulletGapToText - d);
            mark.box = QRectF(left, first->baseline - cap * 0.5 - d * 0.5, d, d);
            out.push_back(mark);
            return true;
        }
        m = ordered.match(line.toString());
        if (m.hasMatch() && markerHidden(storage, content.location + int(m.capturedStart(2))))
            orderedLines.push_back({paragraph, content});
        return true;
    });
    if (!orderedLines.empty()) {
        // Numbers are renumbered within their list: read the list from its first item up to the last visible one.
        int from = orderedLines.front().first;
        while (from > 0) {
            const TextRange prev = storage.paragraphContentRange(from - 1);
            if (!ordered.match(QStringView(text).sliced(prev.location, prev.length).toString()).hasMatch())
                break;
            --from;
        }
        const int start = storage.paragraphContentRange(from).location;
        const int end = orderedLines.back().second.end();
        const auto renders = MarkdownEditorStyle::orderedMarkerRenders(QStringView(text).sliced(start, end - start));
        for (const auto& [paragraph, content] : orderedLines) {
            const auto render = renders.constFind(content.location - start);
            if (render == renders.constEnd() || render->isEmpty())
                continue;
            const auto first = firstLineOf(view, paragraph);
            if (!first)
                continue;
            ListMark mark;
            mark.kind = ListMark::Kind::ordered;
            mark.lineStart = content.location;
            mark.rendered = *render;
            const auto m = ordered.match(QStringView(text).sliced(content.location, content.length).toString());
            const qreal x = glyphX(view, content.location + int(m.capturedStart(2)));
            mark.box = QRectF(x, first->baseline - metrics.ascent(), metrics.horizontalAdvance(*render),
                metrics.height());
            out.push_back(mark);
        }
        std::stable_sort(out.begin(), out.end(), [](const ListMark& a, const ListMark& b) { return a.lineStart < b.lineStart; });
    }
    return out;
}

void MarkdownTextView2Chrome::refresh(TextView& view)
{
    const TextStorage& storage = view.textStorage();
    if (!m_blocksStale)
        return;
    m_blocksStale = false;
    const QString& text = storage.string();
    m_code = text.contains(u"```") || text.contains(u"~~~") ? MarkdownEditorStyle::codeBlockRanges(QStringView(text))
                                                             : std::vector<MarkdownEditorStyle::CodeBlockRange> {};
    m_callouts = text.contains(u"[!") ? CalloutBlock::blocks(text) : std::vector<CalloutBlock::Placement> {};
    m_toggleLines.clear();
    if (text.contains(u"<details", Qt::CaseInsensitive))
        for (const auto& toggle : ToggleBlock::editorToggles(MarkdownText::splitLines(text)))
            m_toggleLines.push_back(toggle.summaryLine.value_or(toggle.openLine));
    std::sort(m_toggleLines.begin(), m_toggleLines.end());
    m_blockLines.clear();
    for (const int line : m_toggleLines)
        m_blockLines.insert(line);
    for (const auto& block : m_code) {
        for (int line = block.fenceStartLine; line <= block.fenceEndLine.value_or(block.fenceStartLine); ++line)
            m_blockLines.insert(line);
    }
    for (const auto& callout : m_callouts)
        for (int line = callout.lineRange.lowerBound; line < callout.lineRange.upperBound; ++line)
            m_blockLines.insert(line);
    for (const auto& chevron : m_chevrons)
        m_blockLines.insert(chevron.paragraph);
}

void MarkdownTextView2Chrome::noteEdit(int paragraph, bool structural)
{
    if (structural || m_blockLines.contains(paragraph)) {
        m_blocksStale = true;
        m_chevronsStale = true;
    }
}

std::vector<MarkdownTextView2Chrome::HeadingChevron> MarkdownTextView2Chrome::visibleChevrons(
    TextView& view, const QSet<int>& collapsed)
{
    std::vector<HeadingChevron> out;
    TextStorage& storage = view.textStorage();
    if (storage.length() == 0)
        return out;
    int first = -1;
    int last = -1;
    enumerateVisibleParagraphs(view, [&](int paragraph, TextRange, const QRectF&) {
        if (first < 0)
            first = paragraph;
        last = paragraph;
        return true;
    });
    if (first < 0)
        return out;
    if (m_chevronsStale || m_chevronFolds != collapsed) {
        m_chevronsStale = false;
        m_chevronFolds = collapsed;
        m_chevrons.clear();
        if (storage.string().contains(u'#'))
            for (const auto& chevron : HeadingFolds::chevrons(storage.string(), collapsed)) {
                const int paragraph = storage.paragraphIndex(chevron.location);
                m_chevrons.push_back(
                    {chevron, paragraph, chevron.location - storage.paragraphContentRange(paragraph).location});
            }
        m_blocksStale = true; // the block lines include the headings'
    }
    // Document order by line: the visible ones start at the first chevron on or after the first visible line.
    const auto firstVisible = std::lower_bound(m_chevrons.begin(), m_chevrons.end(), first,
        [](const CachedChevron& c, int line) { return c.paragraph < line; });
    for (auto it = firstVisible; it != m_chevrons.end(); ++it) {
        if (it->paragraph > last)
            break;
        auto chevron = it->chevron;
        chevron.location = storage.paragraphContentRange(it->paragraph).location + it->offset;
        const auto line = firstLineOf(view, it->paragraph);
        if (!line)
            continue;
        // In the margin, 6 points before the heading's first glyph.
        const QSizeF size = chevron.folded ? ChevronPaint::foldedSize : ChevronPaint::openSize;
        const auto y = chevronTop(*line, size.height());
        if (!y)
            continue;
        const qreal x = glyphX(view, chevron.location) - 6 - size.width();
        out.push_back(
            {chevron.ordinal, chevron.location, chevron.length, chevron.folded, QRectF(QPointF(x, *y), size)});
    }
    return out;
}

std::vector<MarkdownTextView2Chrome::ToggleChevron> MarkdownTextView2Chrome::visibleToggleChevrons(TextView& view)
{
    std::vector<ToggleChevron> out;
    if (view.textStorage().length() == 0)
        return out;
    refresh(view);
    if (m_toggleLines.empty())
        return out;
    enumerateVisibleParagraphs(view, [&](int paragraph, TextRange content, const QRectF& frame) {
        if (collapsedLine(frame) || !std::binary_search(m_toggleLines.begin(), m_toggleLines.end(), paragraph))
            return true;
        const auto line = firstLineOf(view, paragraph);
        if (!line)
            return true;
        // At the start of the title line itself, over its concealed markup.
        const QSizeF size = ChevronPaint::openSize;
        if (const auto y = chevronTop(*line, size.height()))
            out.push_back({paragraph, QRectF(QPointF(glyphX(view, content.location), *y), size)});
        return true;
    });
    return out;
}

std::vector<QRectF> MarkdownTextView2Chrome::visibleCalloutPlates(TextView& view)
{
    refresh(view);
    std::vector<std::pair<int, QRectF>> frames;
    enumerateVisibleParagraphs(view, [&](int paragraph, TextRange, const QRectF& frame) {
        frames.push_back({paragraph, frame});
        return true;
    });
    std::vector<QRectF> out;
    if (frames.empty())
        return out;
    const auto frameOf = [&](int paragraph) -> QRectF {
        const int first = frames.front().first;
        if (paragraph >= first && paragraph <= frames.back().first)
            return frames[size_t(paragraph - first)].second;
        return view.layoutManager().layoutFragmentForParagraph(paragraph, false).frame.translated(
            view.textContainerOrigin());
    };
    const int n = view.textStorage().paragraphCount();
    for (const auto& callout : m_callouts) {
        const int top = callout.lineRange.lowerBound;
        const int bottom = callout.lineRange.upperBound - 1;
        if (bottom < frames.front().first || top > frames.back().first || top < 0 || bottom >= n)
            continue;
        const QRectF a = frameOf(top);
        if (!collapsedLine(a))
            out.push_back(calloutPlate(view, top, bottom));
    }
    return out;
}

void MarkdownTextView2Chrome::paintBackground(QPainter& painter, TextView& view, ColorScheme scheme)
{
    TextStorage& storage = view.textStorage();
    if (storage.length() == 0)
        return;
    refresh(view);
    int first = -1;
    int last = -1;
    std::vector<std::pair<int, QRectF>> frames;
    enumerateVisibleParagraphs(view, [&](int paragraph, TextRange, const QRectF& frame) {
        if (first < 0)
            first = paragraph;
        last = paragraph;
        frames.push_back({paragraph, frame});
        return true;
    });
    m_paintedFrames = frames;
    if (first < 0)
        return;
    const auto frameOf = [&](int paragraph) -> QRectF {
        if (paragraph >= first && paragraph <= last)
            return frames[size_t(paragraph - first)].second;
        const LayoutFragment f = view.layoutManager().layoutFragmentForParagraph(paragraph, false);
        return f.frame.translated(view.textContainerOrigin());
    };
    const QPointF origin = view.textContainerOrigin();
    const qreal columnLeft = origin.x();
    const qreal columnWidth = view.textContainer().size().width();
    const int n = storage.paragraphCount();
    painter.save();
    painter.setPen(Qt::NoPen);
    // Callout plates, rounded, in the type's colour.
    for (const auto& callout : m_callouts) {
        const int top = callout.lineRange.lowerBound;
        const int bottom = callout.lineRange.upperBound - 1;
        if (bottom < first || top > last || top < 0 || bottom >= n)
            continue;
        const QRectF a = frameOf(top);
        if (collapsedLine(a))
            continue;
        painter.setBrush(calloutColor(callout.type, scheme));
        painter.drawRoundedRect(calloutPlate(view, top, bottom), 6, 6);
    }
    painter.restore();
    // Code plates and quote bars as the default editor draws them.
    std::vector<ChromeShape> shapes;
    for (const auto& block : m_code) {
        const int s = block.fenceStartLine;
        const int e = std::min(block.fenceEndLine.value_or(n - 1), n - 1);
        if (s < 0 || s >= n || e < first || s > last)
            continue;
        const QRectF a = frameOf(s);
        const QRectF b = frameOf(e);
        if (collapsedLine(a))
            continue;
        shapes.push_back({ChromeShape::Kind::codePlate,
            QRectF(columnLeft, a.top(), columnWidth, b.bottom() - a.top()).translated(-origin), {}, 0});
    }
    const QString& text = storage.string();
    for (const auto& [paragraph, frame] : frames) {
        if (collapsedLine(frame))
            continue;
        const TextRange content = storage.paragraphContentRange(paragraph);
        const QStringView line = QStringView(text).sliced(content.location, content.length).trimmed();
        if (!line.startsWith(u'>') || !markerHidden(storage, int(text.indexOf(u'>', content.location))))
            continue;
        bool inCallout = false;
        for (const auto& callout : m_callouts)
            inCallout = inCallout || callout.lineRange.contains(paragraph);
        if (inCallout)
            continue;
        const auto first = firstLineOf(view, paragraph);
        if (!first)
            continue;
        shapes.push_back({ChromeShape::Kind::quoteBar,
            QRectF(first->rect.left(), first->rect.top(), ChromeGeometry::quoteBarWidth, first->rect.height())
                .translated(-origin),
            {}, 0});
    }
    ChromePainter::paint(painter, shapes, origin, scheme, true, markerFont(view));
}

void MarkdownTextView2Chrome::paintForeground(QPainter& painter, TextView& view, ColorScheme scheme,
    const QSet<int>& collapsed, std::optional<TextRange> hoveredChevron)
{
    if (view.textStorage().length() == 0)
        return;
    const QPointF origin = view.textContainerOrigin();
    std::vector<ChromeShape> shapes;
    const std::vector<ListMark> marks = visibleListMarks(view);
    for (const ListMark& mark : marks) {
        switch (mark.kind) {
        case ListMark::Kind::bullet:
            shapes.push_back({ChromeShape::Kind::bullet, mark.box.translated(-origin), {}, mark.bulletShape});
            break;
        case ListMark::Kind::ordered:
            shapes.push_back({ChromeShape::Kind::orderedMarker, mark.box.translated(-origin), mark.rendered, 0});
            break;
        case ListMark::Kind::checkbox:
            shapes.push_back({mark.checked ? ChromeShape::Kind::checkedBox : ChromeShape::Kind::checkbox,
                mark.box.translated(-origin), {}, 0});
            break;
        }
    }
    ChromePainter::paint(painter, shapes, origin, scheme, false, markerFont(view));
    // Callout icons at the head line of each callout that shows, 14 points into the column.
    refresh(view);
    // The frames the background pass of this paint measured.
    for (const auto& callout : m_callouts)
        for (const auto& [paragraph, frame] : m_paintedFrames)
            if (callout.lineRange.lowerBound == paragraph && !collapsedLine(frame)) {
                if (const auto icon = MarkdownGlyphLayoutManager::calloutIcon(callout.type, scheme == ColorScheme::dark))
                    painter.drawImage(QRectF(origin.x() + 14, frame.center().y() - 7.5, 15, 15), *icon);
            }
    const QColor soft = EditorColorResolver::resolve(
        EditorColor::named(EditorColor::Kind::secondaryLabel), scheme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ListMark& mark : marks)
        for (const QRectF& strike : mark.strikes)
            painter.fillRect(strike, soft);
    painter.restore();
    // The chevrons are the default editor's drawing: right when folded, down when open.
    const QColor ink = ChevronPaint::chevronInk(scheme);
    for (const HeadingChevron& chevron : visibleChevrons(view, collapsed)) {
        const bool hovered = hoveredChevron && *hoveredChevron == TextRange(chevron.location, chevron.length);
        ChevronPaint::drawChevron(painter, chevron.rect.center(), chevron.folded ? 0 : 90,
            hovered ? ChevronPaint::hoveredChevronInk(scheme) : ink);
    }
    for (const ToggleChevron& chevron : visibleToggleChevrons(view))
        ChevronPaint::drawChevron(painter, chevron.rect.center(), 90, ink);
}

std::optional<int> MarkdownTextView2Chrome::checkboxHit(TextView& view, QPointF viewPoint)
{
    for (const ListMark& mark : visibleListMarks(view))
        if (mark.kind == ListMark::Kind::checkbox && mark.box.adjusted(-2, -2, 2, 2).contains(viewPoint))
            return mark.lineStart;
    return std::nullopt;
}

std::optional<int> MarkdownTextView2Chrome::chevronHit(TextView& view, QPointF viewPoint, const QSet<int>& collapsed)
{
    for (const HeadingChevron& chevron : visibleChevrons(view, collapsed))
        if (chevron.rect.adjusted(-6, -6, 6, 6).contains(viewPoint))
            return chevron.ordinal;
    return std::nullopt;
}

} // namespace tollvane
