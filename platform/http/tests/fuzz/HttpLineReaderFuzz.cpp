// Fuzz entry for the line reader of event streams: the first byte cuts the rest into pieces of its own sizes, and
// however the bytes arrive, the lines are those of the whole stream read at once.
#include "platform/http/HttpLineReader.h"
#include "testing/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    HttpLineReader whole;
    QList<QByteArray> expected = whole.feed(stream);
    expected += whole.finish();

    // Piece sizes from 1 to 8 bytes, chosen by the first byte's bits, so CR and LF land on every boundary.
    HttpLineReader pieces;
    QList<QByteArray> lines;
    qsizetype at = 0;
    for (unsigned seed = data[0]; at < stream.size(); seed = seed * 1103515245u + 12345u) {
        const qsizetype n = std::min<qsizetype>(1 + (seed >> 16) % 8, stream.size() - at);
        lines += pieces.feed(stream.mid(at, n));
        at += n;
    }
    lines += pieces.finish();
    require(lines == expected, "the lines do not depend on how the bytes arrive");
    for (const QByteArray& line : lines)
        require(!line.contains('\n') && !line.contains('\r'), "no line holds a line end");
    return 0;
}
