#pragma once
#include "foundation/TextRange.h"
#include "markdown/HeadingFold.h"
#include "markdown/ToggleBlock.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace tollvane {

// The line ranges, toggles and heading sections of the last text the planners were asked about. The caret
// guards, chevrons and fold queries are pure functions of the text, asked many times per keystroke; they share
// this one scan. A repeated ask of the same text is answered at once, and an edit inside one line that touches
// no toggle or heading markup only shifts the line ranges. The answer is always that of a full scan of the text.
struct TextScan {
    QString text;
    std::vector<TextRange> ranges;
    std::vector<ToggleBlock::EditorToggle> toggles; // empty when the text holds no "<details"
    std::vector<HeadingFold::Heading> headings;
    bool hasToggles = false;

    int count() const { return int(ranges.size()); }
    QStringView line(int i) const { return QStringView(text).mid(ranges[size_t(i)].location, ranges[size_t(i)].length); }
    std::vector<QStringView> lines() const;

    // Main thread only: the scan lives until the next ask with another text.
    static const TextScan& of(const QString& text);
    static int debugFullScanCount;
};

} // namespace tollvane
