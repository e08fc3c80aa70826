// Fuzz entry for the line a later start sends the running one over the single-instance socket: any bytes give a
// request or nothing, never a crash; a request read once writes itself as a line that reads back the same.
#include "app/SingleInstanceRequest.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto request = SingleInstanceRequest::parse(line);
    require(request == SingleInstanceRequest::parse(line), "the request line read two ways");
    if (request) {
        const QByteArray written = request->encode();
        require(written.endsWith('\n') && written.count('\n') == 1, "a request is written as one line");
        const auto again = SingleInstanceRequest::parse(written);
        require(again.has_value(), "a written request reads back");
        require(again->encode() == written, "a written request reads back as written");
    }
    return 0;
}
