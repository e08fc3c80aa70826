#include "editor/markdown/ParagraphStyles.h"

#include "editor/markdown/HitRects.h"

#include "editor/blocks/Toggles.h"
#include "editor/text/TextAttributes.h"
#include "editor/text/TextStorage.h"
#include "markdown/CalloutBlock.h"
#include "markdown/ConsecutiveEmbedReservation.h"
#include "markdown/EditorFonts.h"
#include "markdown/ListMarkers.h"
#include "markdown/StyleRunLines.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace tollvane {

using MarkdownEditorStyle::ParagraphKind;
using MarkdownEditorStyle::Role;
using Family = BlockRhythm::Family;

struct ParagraphStyles::Styler::State {
    const Inputs* in = nullptr;
    int count = 0;
    // Per line, filled on first use (each line asks about its neighbours): 0 unknown, else the value + 1.
    std::vector<quint8> kinds;
    std::vector<quint8> blanks;
    QMap<int, ConsecutiveEmbedReservation::Placement> placements;
    ToggleTitle::BodyLayout toggles;
    std::optional<QSet<int>> calloutBodyLines; // worked out on first use, as they scan the whole text
    std::optional<QSet<int>> fenceInteriorLines;
    // A list's lines share their few markers and depths: each is measured once a pass.
    std::optional<double> markerColumn;
    std::map<std::pair<int, QString>, std::pair<double, double>> indents;
    std::map<QString, std::vector<double>> spreadStops;
    // By the line's text (views into the pass's text, which holds still while it runs).
    struct ViewHash {
        size_t operator()(QStringView v) const noexcept { return qHash(v); }
    };
    std::unordered_map<QStringView, std::optional<QString>, ViewHash> markers;

    const std::optional<QString>& markerOf(QStringView line)
    {
        if (const auto it = markers.find(line); it != markers.end())
            return it->second;
        std::optional<QString> marker;
        if (const auto prefix = MarkdownEditorStyle::hangingIndentPrefix(line))
            marker = prefix->marker;
        if (markers.size() > 4096)
            markers.clear(); // a list of endless distinct items must not grow it without bound
        return markers.emplace(line, std::move(marker)).first->second;
    }

    double markerColumnWidth(const FontSpec& font)
    {
        if (!markerColumn)
            markerColumn = MarkdownEditorStyle::listMarkerColumnWidth(font);
        return *markerColumn;
    }
    std::pair<double, double> indentAtDepth(int depth, const QString& marker, const FontSpec& font)
    {
        auto key = std::make_pair(depth, marker);
        if (const auto it = indents.find(key); it != indents.end())
            return it->second;
        return indents.emplace(std::move(key), MarkdownEditorStyle::hangingIndentAtDepth(depth, marker, font))
            .first->second;
    }
    const std::vector<double>& tabStopsOf(QStringView marker)
    {
        QString key = marker.toString();
        if (const auto it = spreadStops.find(key); it != spreadStops.end())
            return it->second;
        return spreadStops.emplace(std::move(key), MarkdownEditorStyle::listMarkerSpread(marker, FontSpec::system(16)).tabStops)
            .first->second;
    }

    const QSet<int>& calloutBody();
    const QSet<int>& fenceInterior();
    bool insideFence(int i);

    std::span<const MarkdownEditorStyle::StyleRun> runs(int i) const { return in->runsByLine->line(i); }
    bool inside(int i) const { return i >= 0 && i < count; }

    std::optional<ParagraphKind> kind(int i)
    {
        if (!inside(i))
            return std::nullopt;
        quint8& known = kinds[size_t(i)];
        if (known == 0)
            known = quint8(int(MarkdownEditorStyle::paragraphKind(in->lines[size_t(i)], runs(i))) + 1);
        return ParagraphKind(known - 1);
    }
    int toggleDepth(int i) const
    {
        const auto it = toggles.indentLevels.find(i);
        return it == toggles.indentLevels.end() ? 0 : it->second;
    }
    bool blank(int i)
    {
        if (!inside(i))
            return false;
        quint8& known = blanks[size_t(i)];
        if (known == 0)
            known = runs(i).empty() && toggleDepth(i) == 0 && !insideFence(i) ? 2 : 1;
        return known == 2;
    }
    std::optional<Family> family(int i)
    {
        const auto k = kind(i);
        if (!k)
            return std::nullopt;
        return MarkdownEditorStyle::rhythmFamily(*k, runs(i), in->embedHeights.contains(i));
    }
};

namespace {

double headingLead(Family previous)
{
    switch (previous) {
    case Family::heading:
    case Family::divider:
    case Family::blank:
        return 0;
    default:
        return 8;
    }
}

double lineHeightOf(const FontSpec& font)
{
    return EditorFonts::ascender(font) - EditorFonts::descender(font) + EditorFonts::leading(font);
}

// A case-insensitive "<details" anywhere, found through the rare "<" so a long note is not folded.
bool containsDetailsTag(QStringView text)
{
    for (qsizetype i = text.indexOf(u'<'); i >= 0; i = text.indexOf(u'<', i + 1))
        if (text.mid(i, 8).compare(u"<details", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

const QSet<int>& ParagraphStyles::Styler::State::calloutBody()
{
    if (!calloutBodyLines) {
        calloutBodyLines.emplace();
        if (in->documentString.contains(u"> [!"))
            for (const auto& callout : CalloutBlock::blocks(in->documentString))
                for (int i = callout.lineRange.lowerBound + 1; i < callout.lineRange.upperBound; ++i)
                    calloutBodyLines->insert(i);
    }
    return *calloutBodyLines;
}

bool ParagraphStyles::Styler::State::insideFence(int i)
{
    if (!in->codeBlocks)
        return fenceInterior().contains(i);
    // The pass's fenced blocks, in line order: the last one opening above line i decides.
    const auto& blocks = *in->codeBlocks;
    auto it = std::upper_bound(blocks.begin(), blocks.end(), i,
        [](int line, const MarkdownEditorStyle::CodeBlockRange& b) { return line <= b.fenceStartLine; });
    if (it == blocks.begin())
        return false;
    --it;
    return !it->fenceEndLine || i < *it->fenceEndLine;
}

const QSet<int>& ParagraphStyles::Styler::State::fenceInterior()
{
    if (!fenceInteriorLines)
        fenceInteriorLines = HitRects::fenceInteriorLineIndices(in->lines, in->documentString);
    return *fenceInteriorLines;
}

ParagraphStyles::Styler::Styler(const Inputs& inputs)
    : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.in = &inputs;
    s.count = int(std::min({inputs.lineRanges.size(), inputs.lines.size(), size_t(inputs.runsByLine->lineCount())}));
    s.kinds.assign(size_t(s.count), 0);
    s.blanks.assign(size_t(s.count), 0);
    s.placements = ConsecutiveEmbedReservation::placements(inputs.embedHeights);
    const QStringView text = inputs.documentString;
    if (inputs.containsToggles ? *inputs.containsToggles : containsDetailsTag(text)) {
        QStringList lines;
        lines.reserve(qsizetype(inputs.lines.size()));
        for (QStringView line : inputs.lines)
            lines << line.toString();
        s.toggles = ToggleTitle::bodyLayout(lines);
    }
}

std::optional<ParagraphStyle> ParagraphStyles::Styler::style(int x)
{
    State& s = *m_state;
    const Inputs& in = *s.in;
    if (!s.inside(x))
        return std::nullopt;
    const auto runs = s.runs(x);
    const QStringView line = in.lines[size_t(x)];
    const bool isLast = x == s.count - 1;
    const ParagraphKind k = *s.kind(x);
    const bool embedLine = in.embedHeights.contains(x);
    const Family f = MarkdownEditorStyle::rhythmFamily(k, runs, embedLine);
    const bool b = s.blank(x);
    const bool p = x > 0 && s.blank(x - 1);
    const bool n = !isLast && s.blank(x + 1);
    const Family m = b ? Family::prose : f;
    const bool hintSeparator = x > 0 && !isLast && b && !p && !n && (!in.caretLineIndex || *in.caretLineIndex != x);

    bool boundary;
    const auto above = s.family(x - 1);
    if (!above)
        boundary = true;
    else if (m == Family::heading || m == Family::divider || m == Family::embed)
        boundary = true;
    else
        boundary = m != *above;

    std::optional<Family> r = above;
    if (above && *above == Family::blank) {
        const auto twoUp = s.family(x - 2);
        if (twoUp && *twoUp != Family::blank)
            r = twoUp;
    }

    const double e = in.embedHeights.value(x, 0);
    const auto placement = s.placements.constFind(x);
    const double after = placement != s.placements.constEnd() ? placement->spacingBelow : e;
    const double centre = in.tableCenterOffsetByLine.value(x, 0);
    const auto breakdown = in.tableRowBreakdownByLine.constFind(x);
    const int rowLineCount = breakdown != in.tableRowBreakdownByLine.constEnd() ? breakdown->maxLineCount : 1;
    const double extra = in.tableRowExtraHeightByLine.value(x, 0);
    const int depth = s.toggleDepth(x);
    const bool toggleLead = s.toggles.leadLines.contains(x);
    const int tocRows = in.tocRowCountByLine.value(x, 0);
    const bool firstTableRow = k == ParagraphKind::table && s.kind(x - 1) != ParagraphKind::table;
    const bool lastTableRow = k == ParagraphKind::table && s.kind(x + 1) != ParagraphKind::table;

    const bool hintEverywhere = in.showsHintInEveryEmptyBlock && b;
    const bool inFence = runs.empty() && s.insideFence(x); // read for lines without runs only
    const MarkdownEditorStyle::StyleRun* first = runs.empty() ? nullptr : &runs.front();

    if (depth <= 0 && e <= 0) {
        if (first && k == ParagraphKind::unstyled && !boundary && !(first->collapsedFence && first->concealed))
            return std::nullopt;
        if (!first && inFence)
            return std::nullopt;
    }
    const bool blankTreatment = !first && !inFence && depth == 0;

    ParagraphStyle style;
    style.paragraphSpacing = after;
    if (boundary) {
        const Family sf = blankTreatment ? Family::prose : MarkdownEditorStyle::rhythmFamily(k, runs, e > 0);
        double before = sf == Family::blank ? 0 : 12;
        if (sf == Family::table)
            before += 5;
        if (sf == Family::heading && r)
            before += headingLead(*r);
        style.paragraphSpacingBefore = before;
    }
    if (blankTreatment) {
        if (hintSeparator) {
            style.lineSpacing = 0;
            const double h = hintEverywhere ? std::ceil(MarkdownEditorStyle::companionHintLineHeight()) + 14 : 12;
            style.minimumLineHeight = style.maximumLineHeight = h;
        } else {
            style.lineSpacing = 8;
            style.minimumLineHeight = MarkdownEditorStyle::bodyNaturalLineHeight();
        }
    }

    const FontSpec bodyFont = MarkdownEditorStyle::font(Role::body);
    switch (k) {
    case ParagraphKind::heading:
        if (const auto level = MarkdownEditorStyle::markerOnlyHeadingLevel(line); level && *level >= 1 && *level <= 3) {
            style.minimumLineHeight = style.maximumLineHeight = MarkdownEditorStyle::markerOnlyHeadingLineHeight(*level);
            style.paragraphSpacingBefore = 0;
        }
        break;
    case ParagraphKind::marker:
        style.lineSpacing = 8;
        if (const auto& prefix = s.markerOf(line)) {
            // A tab's width in the indent is read with the list above the line.
            const auto lineAt = [&in](int i) { return in.lines[size_t(i)]; };
            const auto [firstIndent, head]
                = s.indentAtDepth(MarkdownEditorStyle::listLineDepth(lineAt, x), *prefix, bodyFont);
            if (s.calloutBody().contains(x)) {
                style.firstLineHeadIndent = firstIndent - head + 32;
                style.headIndent = 32;
                style.tailIndent = -14;
            } else {
                style.firstLineHeadIndent = firstIndent;
                const bool marker = first && (first->role == Role::listMarker || first->role == Role::checkbox);
                style.headIndent = marker ? firstIndent + s.markerColumnWidth(bodyFont) : head;
            }
            // The kerned marker's tabs end where the spaces they stand for would.
            const QStringView marker = first && (first->role == Role::listMarker || first->role == Role::checkbox)
                ? line.first(std::clamp<qsizetype>(first->range.length, 0, line.size()))
                : QStringView();
            if (marker.contains(u'\t')) {
                const double lineStart = std::max(0.0, style.firstLineHeadIndent) + in.lineFragmentPadding;
                for (const double stop : s.tabStopsOf(marker))
                    style.tabStops.append(TabStop {lineStart + stop, TabStop::Alignment::left});
            }
        }
        break;
    case ParagraphKind::body:
        style.lineSpacing = 8;
        if (first) {
            switch (first->role) {
            case Role::callout:
                style.firstLineHeadIndent = style.headIndent = 32;
                style.tailIndent = -14;
                break;
            case Role::tableMetaComment:
                if (first->concealed)
                    style.minimumLineHeight = style.maximumLineHeight = 6;
                break;
            case Role::toggleConcealed:
                if (first->concealed) {
                    style.minimumLineHeight = style.maximumLineHeight = 1;
                    style.lineSpacing = 0;
                }
                break;
            case Role::toggleChevron: {
                const FontSpec semibold = FontSpec::system(16, FontSpec::Weight::semibold);
                style.minimumLineHeight = std::max(style.minimumLineHeight,
                    EditorFonts::ascender(semibold) - EditorFonts::descender(semibold));
                break;
            }
            case Role::tocMarker:
                if (tocRows >= 1)
                    style.paragraphSpacing
                        = std::max(style.paragraphSpacing, MarkdownEditorStyle::tocRowLineHeight() * tocRows);
                break;
            default:
                break;
            }
            if (e > 0 && boundary && first->concealed) {
                // The embed line's text collapses; the image occupies the paragraph spacing.
                style.lineSpacing = 0;
                style.minimumLineHeight = style.maximumLineHeight = 12;
            }
        }
        break;
    case ParagraphKind::unstyled:
        if (first && first->collapsedFence && first->concealed)
            style.minimumLineHeight = style.maximumLineHeight = boundary ? 12 : 0.01;
        break;
    case ParagraphKind::table: {
        for (const auto& tab : in.tableTabStopsByLine.value(x))
            style.tabStops.append(TabStop {tab.position, TabStop::Alignment::left});
        if (firstTableRow)
            style.paragraphSpacingBefore = 17;
        style.lineBreakMode = ParagraphStyle::LineBreakMode::clipping;
        const FontSpec rowFont
            = MarkdownEditorStyle::font(first && first->role == Role::tableHeaderRow ? Role::tableHeaderRow : Role::tableRow);
        const double pipe = EditorFonts::width(u"|", rowFont);
        style.firstLineHeadIndent = style.headIndent = centre + 8 - pipe;
        if (first && first->role == Role::tableSeparator) {
            style.minimumLineHeight = style.maximumLineHeight = 6;
            break;
        }
        style.paragraphSpacing = std::max(style.paragraphSpacing, lastTableRow ? 5.0 : 10.0);
        if (rowLineCount >= 2)
            style.paragraphSpacing += lineHeightOf(rowFont) * (rowLineCount - 1);
        style.paragraphSpacing += std::max(extra, 0.0);
        break;
    }
    case ParagraphKind::divider:
        if (first && first->role == Role::divider && first->concealed)
            style.minimumLineHeight = style.maximumLineHeight = 8;
        break;
    }

    if (depth >= 1) {
        style.firstLineHeadIndent += MarkdownEditorStyle::toggleBodyIndent() * depth;
        style.headIndent += MarkdownEditorStyle::toggleBodyIndent() * depth;
    }
    if (toggleLead) {
        MarkdownEditorStyle::ParagraphMetrics metrics {style.paragraphSpacingBefore, style.lineSpacing,
            style.minimumLineHeight, style.firstLineHeadIndent, style.headIndent};
        MarkdownEditorStyle::applyToggleBodyLead(metrics, runs, true);
        style.paragraphSpacingBefore = metrics.paragraphSpacingBefore;
        style.lineSpacing = metrics.lineSpacing;
        style.minimumLineHeight = metrics.minimumLineHeight;
        style.firstLineHeadIndent = metrics.firstLineHeadIndent;
        style.headIndent = metrics.headIndent;
    }
    return style;
}

std::optional<ParagraphStyle> ParagraphStyles::apply(
    const Inputs& inputs, const std::vector<int>& lineIndices, TextStorage& storage)
{
    Styler styler(inputs);
    std::optional<ParagraphStyle> trailing;
    const int count = int(std::min({inputs.lineRanges.size(), inputs.lines.size(), size_t(inputs.runsByLine->lineCount())}));
    for (int x : lineIndices) {
        if (x < 0 || x >= count)
            continue;
        const auto style = styler.style(x);
        if (!style)
            continue;
        const TextRange range = inputs.lineRanges[size_t(x)];
        if (range.length > 0) {
            storage.addAttribute(TextAttributes::paragraphStyleKey, QVariant::fromValue(*style), range);
        } else if (range.location < storage.length()) {
            storage.addAttribute(TextAttributes::paragraphStyleKey, QVariant::fromValue(*style), {range.location, 1});
        } else if (inputs.lines[size_t(x)].isEmpty() && inputs.runsByLine->line(x).empty()) {
            trailing = style;
        }
    }
    return trailing;
}

void ParagraphStyles::applyKernAdjustments(const std::vector<int>& lineIndices,
    const std::vector<TextRange>& lineRanges, const QMap<int, QMap<int, double>>& kernOffsetsByLine,
    TextStorage& storage)
{
    for (int x : lineIndices) {
        const auto entry = kernOffsetsByLine.constFind(x);
        if (entry == kernOffsetsByLine.constEnd() || x < 0 || x >= int(lineRanges.size()))
            continue;
        const int start = lineRanges[size_t(x)].location;
        for (auto it = entry->constBegin(); it != entry->constEnd(); ++it) {
            const int index = start + it.key();
            if (index >= 0 && index + 1 <= storage.length())
                storage.addAttribute(TextAttributes::kernKey, it.value(), {index, 1});
        }
    }
}

} // namespace tollvane
