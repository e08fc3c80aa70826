// A driver for compilers without libFuzzer: runs the files given on the command line through the fuzz entry,
// or, without files, a number of seeded random notes built from the dialect's syntax.
//   markdown_fuzzer [--runs N] [--seed S] [FILE...]
#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* const kPieces[] = {"\n", "\n\n", "# ", "## ", "### ", "#### ", "- ", "* ", "+ ", "1. ", "12) ", "> ",
    "> [!note] ", "> [!tip]- ", "- [ ] ", "- [x] ", "- [X]", "- [-] ", "```", "```swift\n", "```python\n", "```json\n",
    "~~~", "**", "*", "`", "~~", "==", "[[", "]]", "![[a.png]]", "![[doc.pdf]]", "[label](url)", "[a](", "](", "|",
    " | ", "|---|---|", ":-:", "<details>", "<details open>", "</details>", "<summary>", "</summary>", "<h2>", "</h2>",
    "<!-- toc -->", "<!-- tollvane:table {\"columnWidths\":[0.5,null],\"rowHeights\":[40,80]} -->", "<br>", "@dana",
    "⏫", "📅 ", "---", "***", "\t", "  ", "\r\n", "é", "\xcc\x81", "😀", "/*", "*/", "\"\"\"", "'", "\"", "\\", "0x1F",
    "3.14", "word", "Another line of text", "x"};

std::vector<uint8_t> randomNote(std::mt19937& rng)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(rng() % 4)); // mostly UTF-8, sometimes raw UTF-16
    const int pieces = int(rng() % 120);
    for (int i = 0; i < pieces; ++i) {
        if (rng() % 10 == 0) {
            bytes.push_back(uint8_t(rng()));
            continue;
        }
        const char* piece = kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
        bytes.insert(bytes.end(), piece, piece + std::strlen(piece));
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 1000;
    unsigned seed = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else
            files.emplace_back(argv[i]);
    }
    if (!files.empty()) {
        for (const std::string& path : files) {
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
            const QByteArray data = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
        }
        std::printf("replayed %zu file(s)\n", files.size());
        return 0;
    }
    std::mt19937 rng(seed);
    for (long i = 0; i < runs; ++i) {
        const std::vector<uint8_t> note = randomNote(rng);
        LLVMFuzzerTestOneInput(note.data(), note.size());
    }
    std::printf("ran %ld seeded input(s), seed %u\n", runs, seed);
    return 0;
}
