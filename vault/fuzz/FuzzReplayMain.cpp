// Runs a fuzz entry without libFuzzer: over the files (or folders of files) named on the command line, and over
// N inputs drawn from a seeded generator that mixes the note dialect's tokens with random bytes.
//   vault_fuzz [--random N] [--seed S] [--max-len L] [path...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* const kTokens[] = {"---", "\n", "\r\n", "\xEF\xBB\xBF", "title: ", "tags: ", "tags:\n", "- ", "  - ", "[",
    "]", "[[", "]]", ", ", "\"", "'", "status: ", "people: ", "project: ", "icon: ", "\xF0\x9F\x9A\x80",
    "created_by: ", "- [ ] ", "- [x] ", "- [X] ", "- [-] ", "```", "\xE2\x9C\x85 2026-03-01", "\xE2\x9D\x8C 2026-03-02",
    "\xF0\x9F\x93\x85 2026-04-01", "\xE2\x8F\xAB", "@ann", "(owner unclear)", "#tag", "#123", " ", "\t", "tomorrow",
    "next Friday", "at 3pm", "May 5th", "12/31", "in two weeks", ":", "\\", "\xC3\xA9", "\xFF", "\x00"};

void runOne(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string generate(std::mt19937_64& rng, size_t maxLen)
{
    std::string out;
    const size_t target = rng() % (maxLen + 1);
    const size_t tokenCount = sizeof(kTokens) / sizeof(kTokens[0]);
    while (out.size() < target) {
        switch (rng() % 4) {
        case 0:
            out.push_back(char(rng() & 0xFF));
            break;
        case 1:
            out.append(std::string(size_t(rng() % 8), char('a' + rng() % 26)));
            break;
        default: {
            const char* t = kTokens[rng() % tokenCount];
            out.append(t, t[0] ? std::strlen(t) : 1);
            break;
        }
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    long random = 0;
    unsigned long long seed = 1;
    size_t maxLen = 2048;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc)
            random = std::atol(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--max-len" && i + 1 < argc)
            maxLen = size_t(std::atol(argv[++i]));
        else
            paths.emplace_back(arg);
    }
    long files = 0;
    for (const auto& p : paths) {
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        } else {
            inputs.push_back(p);
        }
        for (const auto& f : inputs) {
            std::ifstream in(f, std::ios::binary);
            runOne(std::string(std::istreambuf_iterator<char>(in), {}));
            ++files;
        }
    }
    std::mt19937_64 rng(seed);
    for (long i = 0; i < random; ++i)
        runOne(generate(rng, maxLen));
    std::printf("vault fuzz: %ld files, %ld generated inputs (seed %llu), no failure\n", files, random, seed);
    return 0;
}
