#include "platform/http/HttpLineReader.h"

#include <gtest/gtest.h>

using tollvane::HttpLineReader;

namespace {

struct LineCase {
    const char* name;
    QList<QByteArray> pieces;
    QList<QByteArray> lines;
};

} // namespace

TEST(HttpLineReader, SplitsAtEveryKindOfLineEndAcrossPieces)
{
    const QList<LineCase> cases = {
        {"lf", {"a\nb\n"}, {"a", "b"}},
        {"cr", {"a\rb\r"}, {"a", "b"}},
        {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
        {"crlf split between pieces", {"a\r", "\nb"}, {"a", "b"}},
        {"cr then lf later is still one end", {"a\r", "", "\n", "b\n"}, {"a", "b"}},
        {"lf cr is two ends", {"a\n\rb"}, {"a", "", "b"}},
        {"blank lines kept", {"data: x\n\n", "data: y\r\n\r\n"}, {"data: x", "", "data: y", ""}},
        {"last line without end", {"one\ntw", "o"}, {"one", "two"}},
        {"line cut mid-way", {"da", "ta: ", "z\n"}, {"data: z"}},
        {"nothing", {}, {}},
    };
    for (const LineCase& c : cases) {
        HttpLineReader reader;
        QList<QByteArray> lines;
        for (const QByteArray& piece : c.pieces)
            lines += reader.feed(piece);
        lines += reader.finish();
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}
