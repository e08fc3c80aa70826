#pragma once
#include "editor/text/AttributedString.h"
#include "markdown/StyleRun.h"

namespace tollvane::test {

// A delimiter's attribute holds its range when it was styled, which a pass over other lines leaves as it was;
// readers take the run's extent, so only where delimiters are counts.
inline AttributedString delimiterPlacesOnly(const AttributedString& s)
{
    const QString key = QString::fromUtf16(MarkdownEditorStyle::emphasisDelimiterAttributeKey);
    AttributedString out;
    int at = 0;
    for (const AttributeRun& run : s.runs()) {
        TextAttributes attributes = run.attributes;
        if (attributes.value(key).isValid())
            attributes.setValue(key, true);
        out.append(s.string().mid(at, run.length), attributes);
        at += run.length;
    }
    return out;
}

} // namespace tollvane::test
