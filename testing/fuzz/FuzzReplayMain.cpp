// Runs a fuzz entry without libFuzzer (GCC has none): over the files (or folders of files) named on the command
// line, then over N inputs drawn from a seeded generator that mixes the dictionary's tokens, runs of letters and
// random bytes, and mutated copies of the corpus files.
//   <entry> [--random N] [--seed S] [--max-len L] [--dict file] [path...]
// The dictionary is libFuzzer's format: one "token" a line, with \xNN, \\ and \" escapes; # starts a comment.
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

void runOne(const std::string& input)
{
    // A copy of its own, so that a read past the end lands outside the buffer the sanitizer watches.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::vector<std::string> readDictionary(const std::filesystem::path& path)
{
    std::vector<std::string> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        std::string token;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token.push_back(line[i]);
                continue;
            }
            const char next = line[++i];
            if (next == 'x' && i + 2 < close && hexDigit(line[i + 1]) >= 0 && hexDigit(line[i + 2]) >= 0) {
                token.push_back(char(hexDigit(line[i + 1]) * 16 + hexDigit(line[i + 2])));
                i += 2;
            } else {
                token.push_back(next);
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

std::string generate(std::mt19937_64& rng, size_t maxLen, const std::vector<std::string>& tokens)
{
    std::string out;
    const size_t target = rng() % (maxLen + 1);
    while (out.size() < target) {
        switch (rng() % 4) {
        case 0:
            out.push_back(char(rng() & 0xFF));
            break;
        case 1:
            out.append(std::string(size_t(rng() % 8), char('a' + rng() % 26)));
            break;
        default:
            if (tokens.empty())
                out.push_back(char(rng() & 0xFF));
            else
                out.append(tokens[rng() % tokens.size()]);
            break;
        }
    }
    return out;
}

// A corpus file with a few bytes changed, cut short or spliced with generated text: most parsers refuse pure noise
// at the first byte, so the mutations of valid inputs are what reach their inner paths.
std::string mutate(std::mt19937_64& rng, std::string input, const std::vector<std::string>& tokens)
{
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = input.empty() ? 0 : size_t(rng() % input.size());
        switch (rng() % 5) {
        case 0:
            if (!input.empty())
                input[at] = char(rng() & 0xFF);
            break;
        case 1:
            input.resize(at);
            break;
        case 2:
            input.insert(at, generate(rng, 16, tokens));
            break;
        case 3:
            if (!input.empty())
                input.erase(at, size_t(rng() % 8));
            break;
        default:
            if (!input.empty())
                input[at] = char(input[at] ^ (1 << (rng() % 8)));
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    long random = 0;
    unsigned long long seed = 1;
    size_t maxLen = 2048;
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> tokens;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc)
            random = std::atol(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--max-len" && i + 1 < argc)
            maxLen = size_t(std::atol(argv[++i]));
        else if (arg == "--dict" && i + 1 < argc)
            tokens = readDictionary(argv[++i]);
        else
            paths.emplace_back(arg);
    }
    std::vector<std::string> corpus;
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
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            runOne(corpus.back());
        }
    }
    std::mt19937_64 rng(seed);
    for (long i = 0; i < random; ++i) {
        if (!corpus.empty() && rng() % 2 == 0)
            runOne(mutate(rng, corpus[rng() % corpus.size()], tokens));
        else
            runOne(generate(rng, maxLen, tokens));
    }
    std::printf("%s: %zu files, %ld generated inputs (seed %llu), no failure\n", argv[0], corpus.size(), random, seed);
    return 0;
}
