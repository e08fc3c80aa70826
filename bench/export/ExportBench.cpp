// The Markdown to HTML export of notes against libcmark-gfm (with its table extension) on the same text, both
// from UTF-8 in to UTF-8 out: fifty generated notes of 20 to 200 KB in the mix a vault holds, fifty large notes as
// users keep them (lists nested by tabs, transcripts), and lines of unclosed markers, which must stay linear. Prints
// each pair and the ratio of ours to the reference, the best of alternating passes measured in this run.
// Then the shared page (links to notes and embeds read, pictures from a source) on pathological notes at two sizes,
// N and 2N, lists among them: the ratio of their best times is about 2 where the export is linear, 4 where it is
// quadratic.
#include "bench/PathologicalNotes.h"
#include "reader/MarkdownToHTML.h"

#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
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

// A large note as users keep them: meetings' summaries and decisions in bullets nested by tabs, continuation lines
// under items, tasks with owners, numbered steps, links to notes, tables, code and callouts, between stretches of
// transcript, whose long lines make many of a large note's bytes.
std::string largeNote(int targetBytes, unsigned seed)
{
    const char* said[] = {
        "so the budget for the first quarter is approved at twenty-five thousand, and marketing takes about forty "
        "percent of it, mostly for the events we moved to March",
        "I think we should keep the launch on the fourteenth and tell the partners this week, otherwise they plan "
        "around the old date and we lose the slot at the fair",
        "the sync fix is in review, Lee has a few comments about the retry logic but nothing that blocks it, we can "
        "ship it on Friday if the tests stay green",
        "can you share the deck after the call, I want to go through the numbers again before I send it to finance "
        "on Monday",
        "yes, and the café opening moved to März, so the Berlin trip is two weeks later than we said — 20k → 25k & "
        "more for travel <maybe>",
    };
    const char* owners[] = {"Dana", "Lee", "Priya", "Sam"};
    std::string out
        = "# Weekly sync " + std::to_string(seed) + "\n\n**Attendees:** Dana, Lee, [[Priya Raman]], Sam\n\n";
    for (unsigned i = seed; int(out.size()) < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            out += "## Summary " + n
                + "\n\n- Budget for Q1 approved at **25k**, see [[Budget 2027#Q1]]\n"
                  "\t- Marketing gets 40 %, mostly [events](https://events.example/march)\n"
                  "\t\t- the fair moved to March\n"
                  "\t\t- the *booth* is the same size as last year\n"
                  "\t- Hiring freeze lifted for two roles\n"
                  "- Launch date stays on the 14th\n"
                  "  because the partners already planned for it\n"
                  "- Open questions\n"
                  "    - who owns the `sync` rollout\n"
                  "    - whether the café is big enough\n\n";
            break;
        case 1:
            out += "## Action items\n\n";
            for (unsigned k = 0; k < 5; ++k)
                out += std::string("- [") + (k % 3 == 0 ? "x" : " ") + "] " + owners[(i + k) % 4]
                    + ": send the `deck` and the [[Q1 numbers]] by Friday\n";
            out += "\n1. Ask about the fair\n2. Check the room for the offsite\n\t1. the big one on floor 3\n"
                   "\t2. or the café\n3. Follow up with finance\n\n| Owner | Item | Due |\n|---|---|:---:|\n"
                   "| Dana | deck | Fri |\n| Lee | review | Thu |\n\n```bash\ngit rebase main && ctest -R sync\n```\n\n"
                   "> [!note] Decided\n> Keep the 14th.\n\n";
            break;
        default:
            out += "### Transcript " + n + "\n\n";
            for (unsigned k = 0; k < 6; ++k)
                out += (k % 3 == 0 ? std::string("Me: ") : "Speaker " + std::to_string(k % 3 + 1) + ": ")
                    + said[(i + k) % 5] + ", " + said[(i + k + 2) % 5] + ".\n\n";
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
        Input large {"50 large notes", {}};
        for (int n = 0; n < 50; ++n)
            large.notes.push_back(largeNote(30000 + n * 5000, unsigned(n)));
        v.push_back(large);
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

void renderPage(const std::string& text)
{
    const QByteArray html = MarkdownToHTML::render(QString::fromUtf8(text), pictures()).toUtf8();
    benchmark::DoNotOptimize(html.data());
}

void page(benchmark::State& state, const Pathological* in, int times)
{
    const std::string text = in->text(times);
    for (auto _ : state)
        renderPage(text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

std::string pageName(const Pathological& in, int times)
{
    return "page/" + in.name + (times == 1 ? " N" : " 2N");
}

void renderOurs(const Input& in)
{
    for (const std::string& text : in.notes) {
        const QByteArray html = MarkdownToHTML::render(QString::fromUtf8(text)).toUtf8();
        benchmark::DoNotOptimize(html.data());
    }
}

void renderReference(const Input& in)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* table = cmark_find_syntax_extension("table");
    for (const std::string& text : in.notes) {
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

void ours(benchmark::State& state, const Input* in)
{
    for (auto _ : state)
        renderOurs(*in);
    state.SetBytesProcessed(int64_t(state.iterations()) * in->bytes());
}

void reference(benchmark::State& state, const Input* in)
{
    for (auto _ : state)
        renderReference(*in);
    state.SetBytesProcessed(int64_t(state.iterations()) * in->bytes());
}

// The best of `rounds` passes of each, the two taking turns and each going first every other round, so a machine
// whose load changes during the run slows both alike: the ratios printed are of these.
template<class First, class Second>
std::pair<double, double> bestOfAlternatingRounds(const First& first, const Second& second, int rounds)
{
    using Clock = std::chrono::steady_clock;
    auto pass = [&](bool one) {
        const auto start = Clock::now();
        one ? first() : second();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double best[2] = {1e300, 1e300};
    for (int r = 0; r < rounds; ++r)
        for (const bool one : {r % 2 == 0, r % 2 != 0})
            best[one ? 0 : 1] = std::min(best[one ? 0 : 1], pass(one));
    return {best[0], best[1]};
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
    constexpr int rounds = 30;
    std::printf("\nbest of %d passes each, taking turns\n%-24s %12s %12s %8s\n", rounds, "input", "export ms",
        "cmark-gfm ms", "ratio");
    for (const Input& in : inputs()) {
        if (!reporter.ms.contains("export/" + in.name) || !reporter.ms.contains("cmark-gfm/" + in.name))
            continue;
        const auto [mine, theirs]
            = bestOfAlternatingRounds([&] { renderOurs(in); }, [&] { renderReference(in); }, rounds);
        std::printf("%-24s %12.2f %12.2f %7.2fx\n", in.name.c_str(), mine, theirs, mine / theirs);
    }
    std::printf("\nthe shared page, N = %d characters, best of %d passes each, taking turns\n%-24s %12s %12s %8s\n",
        pathologicalChars, rounds, "input", "N ms", "2N ms", "2N / N");
    for (const Pathological& in : pathological()) {
        if (!reporter.ms.contains(pageName(in, 1)) || !reporter.ms.contains(pageName(in, 2)))
            continue;
        const std::string once = in.text(1);
        const std::string twice = in.text(2);
        const auto [a, b] = bestOfAlternatingRounds([&] { renderPage(once); }, [&] { renderPage(twice); }, rounds);
        std::printf("%-24s %12.2f %12.2f %7.2fx\n", in.name.c_str(), a, b, b / a);
    }
    benchmark::Shutdown();
    return 0;
}
