// Hostile and broken notes: no crash, and time that grows linearly with the input.
#include "markdown/LinkSpan.h"
#include "markdown/ListMarkers.h"
#include "markdown/MarkdownText.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/StyleRuns.h"
#include "markdown/TableLayout.h"

#include <QStringList>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>

using namespace tollvane;
using namespace tollvane::MarkdownEditorStyle;

namespace {

// Every reader of a note over one text.
void readEverything(const QString& text)
{
    LineRunCache lines;
    ConcealmentCache cache;
    StyleRunsRequest request;
    request.activeLines = {0};
    request.wikilinkResolves = [](QStringView t) { return t.size() % 2 == 0; };
    request.imageNaturalSize = [](QStringView) { return std::optional<QSizeF>(QSizeF(10, 10)); };
    request.collapsedToggles = {0, 1};
    request.collapsedHeadings = {0};
    request.lineRunCache = &lines;
    request.concealmentCache = &cache;
    const auto runs = styleRuns(text, request);
    // A keystroke at the end, served incrementally.
    request.structureUnchanged = true;
    styleRuns(text + u'x', request);
    NoteBlockParser::parseWithLineRanges(text);
    NoteBlockParser::visibleTexts(text);
    tableGeometries(text, 600);
    orderedMarkerRenders(text);
    LinkSpan::all(text);
    const auto ranges = MarkdownEditorLineRanges::lineRanges(MarkdownText::splitLines(text));
    listMarkerKernOffsetsByLine(text, ranges, runs);
    completedTaskLabelRangesByLine(text, ranges, runs);
}

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The fastest of a few runs in this thread's CPU time, so other processes on the machine do not count.
double fastestMs(const std::function<void()>& work)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double start = threadCpuMs();
        work();
        best = std::min(best, threadCpuMs() - start);
    }
    return best;
}

struct Shape {
    const char* name;
    std::function<QString(int)> make; // a note of about n characters
};

QString repeated(QStringView unit, int n)
{
    return unit.toString().repeated(std::max<qsizetype>(1, n / unit.size()));
}

} // namespace

TEST(BadInput, PathologicalLinesTakeLinearTime)
{
    // Large buffers would otherwise come fresh from the kernel on every run, and page faults, not the work,
    // would be measured.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const Shape shapes[] = {
        {"open wikilinks", [](int n) { return repeated(u"[[", n) + u"]]"_qs; }},
        {"nested wikilinks", [](int n) { return repeated(u"[[a", n) + repeated(u"]]", n); }},
        {"lone stars", [](int n) { return repeated(u"*a ", n); }},
        {"unclosed bold", [](int n) { return u"x "_qs + repeated(u"**a", n); }},
        {"tildes", [](int n) { return repeated(u"~", n); }},
        {"equals", [](int n) { return u"a"_qs + repeated(u"=", n); }},
        {"backticks", [](int n) { return u"a"_qs + repeated(u"`", n); }},
        {"link openers", [](int n) { return repeated(u"[a](", n); }},
        {"brackets", [](int n) { return repeated(u"[", n); }},
        {"embeds", [](int n) { return repeated(u"![[", n); }},
        {"pipes", [](int n) { return u"| a | b |\n|---|---|\n"_qs + repeated(u"| ", n); }},
        {"code", [](int n) { return u"```swift\n"_qs + repeated(u"/*\"a\\", n); }},
        {"python strings", [](int n) { return u"```python\n"_qs + repeated(u"\"\"\"'", n); }},
        {"surrogates", [](int n) { return repeated(u"\xD800*\xDC00[[\xDBFF", n); }},
        {"combining marks", [](int n) { return repeated(u"*\u0301[\u0308", n); }},
        {"summary", [](int n) { return u"<details>\n<summary>"_qs + repeated(u"<h2>", n) + u"</summary>"_qs; }},
        {"mentions", [](int n) { return u"- [ ] "_qs + repeated(u"@a ", n); }},
    };
    // Four times the input: a linear reader takes about four times as long, a quadratic one sixteen times.
    // Both sizes are large enough that caches and allocation behave alike; the bound leaves room for a busy
    // machine.
    for (const Shape& shape : shapes) {
        const QString small = shape.make(40000);
        const QString large = shape.make(160000);
        readEverything(small); // warm caches and fonts
        const double smallMs = fastestMs([&] { readEverything(small); });
        const double largeMs = fastestMs([&] { readEverything(large); });
        EXPECT_LT(largeMs, std::max(30.0, smallMs * 10)) << shape.name << ": " << smallMs << " ms then " << largeMs;
    }
}

TEST(BadInput, BrokenStructuresParseWithoutLosingLines)
{
    QStringList quotes;
    QString prefix;
    for (int depth = 0; depth < 50; ++depth) {
        prefix += u"> "_qs;
        quotes << prefix + u"deep"_qs;
    }
    QStringList ragged {u"| a | b | c |"_qs, u"|---|---|---|"_qs};
    for (int i = 0; i < 200; ++i)
        ragged << (u"| x "_qs.repeated(i % 7) + u"|"_qs);
    const QString texts[] = {
        u"```js\nlet a = \"open\n/* never closed\n# still code"_qs,
        u"**bold never closed\n*italic\n`code\n~~strike\n==mark\n[[link\n[label](no close"_qs,
        quotes.join(u'\n'),
        ragged.join(u'\n'),
        u"<details>\n<details>\n<summary><h1>x</summary>\n</details>\n</details>\n</details>"_qs,
        u"---\nfront: matter\nnever closed\n| a |\n|---|"_qs,
        u"\xD800\n\xDC00# \xDBFF\n- [ ] \xD800"_qs,
        u"\r\n\r\n# x\r\n| a |\r\n|---|\r\n"_qs,
    };
    for (const QString& text : texts) {
        readEverything(text);
        const int lineCount = int(MarkdownText::splitLines(text).size());
        const auto parsed = NoteBlockParser::parseWithLineRanges(text);
        ASSERT_FALSE(parsed.empty());
        EXPECT_EQ(parsed.front().lineRange.lowerBound, 0);
        EXPECT_EQ(parsed.back().lineRange.upperBound, lineCount);
        EXPECT_EQ(styleRuns(text).lineCount(), lineCount);
    }
}
