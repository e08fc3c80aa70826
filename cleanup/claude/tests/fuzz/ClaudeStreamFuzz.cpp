// Fuzz entry for the Claude tool's stream-JSON output: the bytes are cut into chunks at the points the first byte
// gives, split into lines as the warm session reads them, and each line read as a text delta and a terminal result.
// Cut anywhere, the chunks must give the same lines as the whole output.
#include "cleanup/claude/ClaudeWarmProtocol.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    ClaudeWarmLineBuffer whole;
    const QList<QByteArray> expected = whole.append(bytes);
    ClaudeWarmLineBuffer chunked;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        lines += chunked.append(bytes.mid(at, piece));
    require(lines == expected && chunked.pending == whole.pending, "chunked lines equal the whole output's");
    for (const QByteArray& line : lines) {
        (void)ClaudeWarmStreamDecoder::textDelta(line);
        if (const auto result = ClaudeWarmDecoder::terminalResult(line))
            (void)ClaudeWarmDecoder::outcome(*result);
    }
    return 0;
}
