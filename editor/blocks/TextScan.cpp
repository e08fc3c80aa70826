#include "editor/blocks/TextScan.h"

#include "markdown/MarkdownText.h"

namespace tollvane {

int TextScan::debugFullScanCount = 0;

namespace {

constexpr QLatin1StringView detailsMarker("<details");

void fullScan(TextScan& scan, const QString& text)
{
    scan.text = text;
    const auto views = MarkdownText::splitLines(scan.text);
    scan.ranges = MarkdownEditorLineRanges::lineRanges(views);
    scan.hasToggles = MarkdownText::containsMarkerIgnoringCase(scan.text, detailsMarker);
    scan.toggles = scan.hasToggles ? ToggleBlock::editorToggles(views) : std::vector<ToggleBlock::EditorToggle> {};
    scan.headings = scan.text.contains(u'#') ? HeadingFold::headings(views) : std::vector<HeadingFold::Heading> {};
    ++TextScan::debugFullScanCount;
}

// A line that no toggle or heading rule can read: no markup opener, no hash, no fence.
bool inert(QStringView line) { return !line.contains(u'<') && !line.contains(u'#') && !line.contains(u'`'); }

int lineAt(const std::vector<TextRange>& ranges, int offset)
{
    const auto it = std::lower_bound(ranges.begin(), ranges.end(), offset, [](const TextRange& r, int v) { return r.end() < v; });
    return it == ranges.end() ? int(ranges.size()) - 1 : int(it - ranges.begin());
}

// Shifts the scan to `text` when it differs from the scanned text inside one inert line; false otherwise.
bool shiftWithinLine(TextScan& scan, const QString& text)
{
    const QString& old = scan.text;
    const qsizetype prefix = MarkdownText::commonPrefixLength(old, text);
    const qsizetype limit = std::min(old.size(), text.size()) - prefix;
    const qsizetype suffix = MarkdownText::commonSuffixLength(old, text, limit);
    const QStringView removed = QStringView(old).mid(prefix, old.size() - prefix - suffix);
    const QStringView inserted = QStringView(text).mid(prefix, text.size() - prefix - suffix);
    if (removed.contains(u'\n') || inserted.contains(u'\n'))
        return false;
    const int i = lineAt(scan.ranges, int(prefix));
    if (i < 0 || !scan.ranges[size_t(i)].containsOrEnds(int(prefix)))
        return false;
    const int delta = int(inserted.size() - removed.size());
    const QStringView oldLine = scan.line(i);
    const TextRange r = scan.ranges[size_t(i)];
    const QStringView newLine = QStringView(text).mid(r.location, r.length + delta);
    if (!inert(oldLine) || !inert(newLine))
        return false;
    // Letters typed into a line can complete "<details" only with a '<', so the marker test holds as well.
    scan.text = text;
    scan.ranges[size_t(i)].length += delta;
    for (size_t j = size_t(i) + 1; j < scan.ranges.size(); ++j)
        scan.ranges[j].location += delta;
    return true;
}

} // namespace

std::vector<QStringView> TextScan::lines() const
{
    std::vector<QStringView> v;
    v.reserve(ranges.size());
    for (int i = 0; i < count(); ++i)
        v.push_back(line(i));
    return v;
}

const TextScan& TextScan::of(const QString& text)
{
    static TextScan scan;
    static bool valid = false;
    if (valid && scan.text.constData() == text.constData() && scan.text.size() == text.size())
        return scan;
    if (!valid || !shiftWithinLine(scan, text))
        fullScan(scan, text);
    valid = true;
    return scan;
}

} // namespace tollvane
