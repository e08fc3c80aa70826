// The Markdown to HTML export of notes against libcmark-gfm (with its table extension) on the same text, both
// from UTF-8 in to UTF-8 out: fifty generated notes of 20 to 200 KB in the mix a vault holds, and lines of unclosed
// markers, which must stay linear. Prints each pair and the ratio of ours to the reference, measured in this run.
// Then the shared page (links to notes and embeds read, pictures from a source) on pathological notes at two sizes,
// N and 2N: the ratio of their times is about 2 where the export is linear, 4 where it is quadratic.
#include "bench/PathologicalNotes.h"
#include "reader/MarkdownToHTML.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace tollvane;
using namespace tollvane::bench;

namespace {

// Headings, prose with emphasis, code spans and links, nested lists and tasks, quotes, fenced code, pipe tables and
// rules, in proportions like a long meeting or reference note.
std::string generatedNote(int targetBytes, unsigned seed)
{
    const char* prose[] = {
        "The quarterly plan keeps **three goals** and one *stretch* goal, see [the roadmap](notes/roadmap.md).",
        "Ship the `sync` fix before Friday; blocked on review from [the team](https://example.com/x?y=1).",
        "Notes from the call: café opening moved to März, budget 20k → 25k & more <maybe>.",
        "A plain sentence without any syntax at all, long enough to wrap in a narrow column of the reader.",
        "Use `git rebase main` and then **test** with *care*; 2 * 3 = 6 is not emphasis in most readers.",
    };
    std::string out;
    unsigned i = seed;
    while (int(out.size()) < targetBytes) {
        switch (i++ % 11) {
        case 0:
            out += "## Section " + std::to_string(i) + "\n\n";
            break;
        case 1:
        case 2:
        case 3:
            out += std::string(prose[i % 5]) + "\n" + prose[(i + 1) % 5] + "\n\n";
            break;
        case 4:
            out += "- a bullet with [a link](https://a.example) and *emphasis*\n  - nested item\n    - deeper\n- "
                   "back\n\n";
            break;
        case 5:
            out += "- [ ] follow up with Dana\n- [x] done thing\n1. first\n2. second\n\n";
            break;
        case 6:
            out += "> a quoted line with `code`\n> and a second one\n\n";
            break;
        case 7:
            out += "```swift\nlet value = compute(42) // answer\nstruct Foo { var x: Int }\n```\n\n";
            break;
        case 8:
            out += "| Name | Value | Note |\n|---|:---:|---|\n| a | 1 | **x** |\n| b | 2 | `y` |\n\n";
            break;
        case 9:
            out += "![diagram](attachments/d.png)\n\n";
            break;
        case 10:
            out += "---\n\n";
            break;
        }
    }
    return out;
}

// One benchmark input: one or more notes, each rendered on its own.
struct Input {
    std::string name;
    std::vector<std::string> notes;
    int64_t bytes() const
    {
        int64_t n = 0;
        for (const std::string& t : notes)
            n += int64_t(t.size());
        return n;
    }
};

const std::vector<Input>& inputs()
{
    static const std::vector<Input> all = [] {
        std::vector<Input> v;
        Input notes {"50 notes", {}};
        for (int n = 0; n < 50; ++n)
            notes.notes.push_back(generatedNote(20000 + n * 3700, unsigned(n * 7)));
        v.push_back(notes);
        v.push_back({"unclosed [ x320000", {std::string(320000, '[')}});
        std::string open;
        for (int n = 0; n < 80000; ++n)
            open += "[a](";
        v.push_back({"unclosed [a]( x80000", {open}});
        std::string stars;
        for (int n = 0; n < 80000; ++n)
            stars += "**a*";
        v.push_back({"stars x80000", {stars}});
        return v;
    }();
    return all;
}

const MarkdownToHTML::ImageSource& pictures()
{
    static const MarkdownToHTML::ImageSource source = [](QStringView target) -> std::optional<QString> {
        if (target.endsWith(u".png"))
            return QStringLiteral("data:image/png;base64,AAAA");
        return std::nullopt;
    };
    return source;
}

void page(benchmark::State& state, const Pathological* in, int times)
{
    const std::string text = in->text(times);
    for (auto _ : state) {
        const QByteArray html = MarkdownToHTML::render(QString::fromUtf8(text), pictures()).toUtf8();
        benchmark::DoNotOptimize(html.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

std::string pageName(const Pathological& in, int times)
{
    return "page/" + in.name + (times == 1 ? " N" : " 2N");
}

void ours(benchmark::State& state, const Input* in)
{
    for (auto _ : state) {
        for (const std::string& text : in->notes) {
            const QByteArray html = MarkdownToHTML::render(QString::fromUtf8(text)).toUtf8();
            benchmark::DoNotOptimize(html.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in->bytes());
}

void reference(benchmark::State& state, const Input* in)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    for (auto _ : state) {
        for (const std::string& text : in->notes) {
            cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
            cmark_parser_attach_syntax_extension(parser, table);
            cmark_parser_feed(parser, text.data(), text.size());
            cmark_node* doc = cmark_parser_finish(parser);
            char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
            benchmark::DoNotOptimize(html);
            std::free(html);
            cmark_node_free(doc);
            cmark_parser_free(parser);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in->bytes());
}

// Keeps every run's time per iteration so the pairs can be printed side by side at the end.
class PairReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms; // per iteration, in the unit each benchmark reports
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv)
{
    for (const Input& in : inputs()) {
        benchmark::RegisterBenchmark(("export/" + in.name).c_str(), ours, &in)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cmark-gfm/" + in.name).c_str(), reference, &in)->Unit(benchmark::kMillisecond);
    }
    for (const Pathological& in : pathological())
        for (const int times : {1, 2})
            benchmark::RegisterBenchmark(pageName(in, times).c_str(), page, &in, times)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-24s %12s %12s %8s\n", "input", "export ms", "cmark-gfm ms", "ratio");
    for (const Input& in : inputs()) {
        const auto a = reporter.ms.find("export/" + in.name);
        const auto b = reporter.ms.find("cmark-gfm/" + in.name);
        if (a == reporter.ms.end() || b == reporter.ms.end())
            continue;
        std::printf("%-24s %12.2f %12.2f %7.2fx\n", in.name.c_str(), a->second, b->second, a->second / b->second);
    }
    std::printf("\nthe shared page, N = %d characters\n%-24s %12s %12s %8s\n", pathologicalChars, "input", "N ms",
        "2N ms", "2N / N");
    for (const Pathological& in : pathological()) {
        const auto a = reporter.ms.find(pageName(in, 1));
        const auto b = reporter.ms.find(pageName(in, 2));
        if (a == reporter.ms.end() || b == reporter.ms.end())
            continue;
        std::printf("%-24s %12.2f %12.2f %7.2fx\n", in.name.c_str(), a->second, b->second, b->second / a->second);
    }
    benchmark::Shutdown();
    return 0;
}
