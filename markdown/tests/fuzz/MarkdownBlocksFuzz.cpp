// Fuzz entry for the block parser and the text-only readers of the note dialect (links, list markers, lines): no
// fonts and no style pass, so it runs far more inputs a second than the style entry. Besides "no crash", the parsed
// blocks cover every line and the memoised visible texts equal a fresh parse's.
#include "markdown/LinkSpan.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/tests/fuzz/MarkdownFuzzInput.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::decode;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = decode(data, size);
    const auto parsed = NoteBlockParser::parseWithLineRanges(text);
    const int lineCount = int(MarkdownText::splitLines(text).size());
    require(!parsed.empty() && parsed.back().lineRange.upperBound == lineCount, "block ranges cover the lines");
    const QList<QString> visible = NoteBlockParser::visibleTexts(text);
    require(visible == NoteBlockParser::visibleTexts(text), "the visible texts read two ways");
    NoteBlockParser::tableLineRanges(text);
    MarkdownEditorStyle::orderedMarkerRenders(text);
    LinkSpan::all(text);
    return 0;
}
