#include "editor/inline/SlashMenuActions.h"

#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"

#include <algorithm>

namespace tollvane {

namespace {

QString withoutTrigger(const QString& text, TextRange trigger)
{
    QString out = text;
    const int start = std::clamp(trigger.location, 0, int(out.size()));
    out.remove(start, std::clamp(trigger.length, 0, int(out.size()) - start));
    return out;
}

QString trimSpacesTabs(QStringView s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t'))
        ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t'))
        --b;
    return s.mid(a, b - a).toString();
}

// Whether the line at `index` belongs to a list: it is an item, or a line run on from one without a blank line.
bool inListRun(const std::vector<QStringView>& lines, int index)
{
    for (int i = index; i >= 0 && i < int(lines.size()); --i) {
        const QString line = trimSpacesTabs(lines[size_t(i)]);
        if (line.isEmpty())
            return false;
        if (line.startsWith(u"- ") || line.startsWith(u"* ") || line.startsWith(u"+ ") || line == u"-"
            || NoteBlockParser::orderedListMatch(line))
            return true;
    }
    return false;
}

} // namespace

std::optional<BlockConvert::BlockType> SlashMenuConversion::blockConvertTarget(const SlashMenuRow::Kind& kind)
{
    using T = BlockConvert::BlockType::Case;
    using C = SlashMenuRow::Kind::Case;
    switch (kind.kase) {
    case C::block:
        switch (kind.block) {
        case BlockInsertion::Kind::h1: return BlockConvert::BlockType {T::heading1};
        case BlockInsertion::Kind::h2: return BlockConvert::BlockType {T::heading2};
        case BlockInsertion::Kind::h3: return BlockConvert::BlockType {T::heading3};
        case BlockInsertion::Kind::todo: return BlockConvert::BlockType {T::todo};
        case BlockInsertion::Kind::bullet: return BlockConvert::BlockType {T::bulleted};
        case BlockInsertion::Kind::ordered: return BlockConvert::BlockType {T::numbered};
        case BlockInsertion::Kind::quote: return BlockConvert::BlockType {T::quote};
        case BlockInsertion::Kind::codeFence: return BlockConvert::BlockType {T::code};
        case BlockInsertion::Kind::divider: return std::nullopt;
        }
        return std::nullopt;
    case C::toggleHeading: return BlockConvert::BlockType {T::toggleHeading, kind.level};
    case C::toggle: return BlockConvert::BlockType {T::toggle};
    case C::callout: return BlockConvert::BlockType {T::callout};
    case C::text: return BlockConvert::BlockType {T::text};
    default: return std::nullopt;
    }
}

std::optional<SlashSplice> SlashMenuConversion::plan(
    const QString& text, TextRange trigger, BlockConvert::BlockType target, const SlashBlockPlanners& blocks)
{
    if (!blocks.blockLineRange || !blocks.convert)
        return std::nullopt;
    const QString rest = withoutTrigger(text, trigger);
    const int p = std::clamp(trigger.location, 0, int(rest.size()));
    const auto lines = MarkdownText::splitLines(rest);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(lines);
    const auto it = std::find_if(ranges.begin(), ranges.end(), [&](const TextRange& r) { return r.containsOrEnds(p); });
    if (it == ranges.end())
        return std::nullopt;
    const auto block = blocks.blockLineRange(rest, int(it - ranges.begin()));
    if (!block || block->isEmpty() || block->lowerBound >= int(lines.size()))
        return std::nullopt;
    if (trimSpacesTabs(lines[size_t(block->lowerBound)]).isEmpty())
        return std::nullopt;
    const auto converted = blocks.convert(rest, *block, target);
    if (!converted)
        return std::nullopt;
    QStringList all;
    for (QStringView l : lines)
        all << l.toString();
    const LineRange r = converted->first;
    const int from = std::clamp(r.lowerBound, 0, int(all.size()));
    const int to = std::clamp(r.upperBound, from, int(all.size()));
    all.remove(from, to - from);
    for (qsizetype k = 0; k < converted->second.size(); ++k)
        all.insert(from + k, converted->second[k]);
    const QString newText = all.join(u'\n');
    using T = BlockConvert::BlockType::Case;
    const int j = r.lowerBound
        + (target.kind == T::toggle || target.kind == T::code || target.kind == T::toggleHeading ? 1 : 0);
    const auto newLines = MarkdownText::splitLines(newText);
    const auto newRanges = MarkdownEditorLineRanges::lineRanges(newLines);
    const qint64 caret = j >= 0 && j < int(newRanges.size()) ? newRanges[size_t(j)].end() : newText.size();
    return SlashSplice {newText, caret};
}

TextRange SlashMenuActions::triggerRange(const SlashMenuModel::OpenState& open)
{
    return TextRange(int(open.triggerLocation), int(open.query.size()) + 1);
}

SlashSplice SlashMenuActions::placeBlock(
    const QString& text, TextRange trigger, const QStringList& blockLines, int caretOffset)
{
    QString rest = withoutTrigger(text, trigger);
    const int p = std::clamp(trigger.location, 0, int(rest.size()));
    const auto lines = MarkdownText::splitLines(rest);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(lines);
    TextRange line = ranges.empty() ? TextRange(0, 0) : ranges.back();
    for (const TextRange& r : ranges) {
        if (r.containsOrEnds(p)) {
            line = r;
            break;
        }
    }
    const QString joined = blockLines.join(u'\n');
    const int lineIndex = int(std::find(ranges.begin(), ranges.end(), line) - ranges.begin());
    // A block placed straight under a list is set apart by a blank line, or other readers put it in the last item.
    if (p == line.location) {
        const QString gap = inListRun(lines, lineIndex - 1) ? QStringLiteral("\n") : QString();
        rest.insert(p, gap + (blockLines.size() > 1 ? joined + u'\n' : joined));
        return {rest, p + int(gap.size()) + caretOffset};
    }
    const QString gap = inListRun(lines, lineIndex) ? QStringLiteral("\n\n") : QStringLiteral("\n");
    rest.insert(line.end(), gap + joined);
    return {rest, line.end() + int(gap.size()) + caretOffset};
}

SlashSplice SlashMenuActions::applyTable(const QString& text, TextRange trigger)
{
    const QString row = u"| | | |"_qs;
    return placeBlock(text, trigger, {row, u"| --- | --- | --- |"_qs, row, row}, 1);
}

SlashSplice SlashMenuActions::applyLinkToNote(const QString& text, TextRange trigger)
{
    QString rest = withoutTrigger(text, trigger);
    const int p = std::clamp(trigger.location, 0, int(rest.size()));
    rest.insert(p, u"[[]]"_qs);
    return {rest, p + 2};
}

SlashSplice SlashMenuActions::applyImageEmbed(const QString& text, TextRange trigger, const QString& attachmentName)
{
    QString rest = withoutTrigger(text, trigger);
    const int p = std::clamp(trigger.location, 0, int(rest.size()));
    const QString embed = u"![["_qs + attachmentName + u"]]\n"_qs;
    rest.insert(p, embed);
    return {rest, p + embed.size()};
}

SlashSplice SlashMenuActions::applyCallout(const QString& text, TextRange trigger)
{
    return placeBlock(text, trigger, {u"> [!note] "_qs}, 10);
}

SlashMenuActions::Outcome SlashMenuActions::apply(const QString& text, const SlashMenuModel::OpenState& open,
    const SlashMenuRow::Item& row, const SlashBlockPlanners& blocks)
{
    using C = SlashMenuRow::Kind::Case;
    const TextRange trigger = triggerRange(open);
    if (const auto target = SlashMenuConversion::blockConvertTarget(row.kind))
        if (auto converted = SlashMenuConversion::plan(text, trigger, *target, blocks))
            return {converted, Follow::none};
    switch (row.kind.kase) {
    case C::block:
        if (!blocks.insert)
            return {};
        return {blocks.insert(withoutTrigger(text, trigger), trigger.location, row.kind.block), Follow::none};
    case C::toggleHeading:
        if (!blocks.toggleHeading)
            return {};
        return {blocks.toggleHeading(row.kind.level, text, trigger), Follow::none};
    case C::table: return {applyTable(text, trigger), Follow::none};
    case C::linkToNote: return {applyLinkToNote(text, trigger), Follow::openNoteLink};
    case C::image: return {std::nullopt, Follow::pickImage};
    case C::toggle:
        if (!blocks.toggle)
            return {};
        return {blocks.toggle(text, trigger), Follow::none};
    case C::tableOfContents:
        if (!blocks.tableOfContents)
            return {};
        return {blocks.tableOfContents(text, trigger), Follow::none};
    case C::callout: return {applyCallout(text, trigger), Follow::none};
    case C::text: return {SlashSplice {withoutTrigger(text, trigger), trigger.location}, Follow::none};
    }
    return {};
}

} // namespace tollvane
