// Fuzz entry for the reader of a Chromium-family browser's session file: any bytes are read as one, as the call
// monitor reads the file of a browser that records while the browser may be writing it. Every tab read has an
// address, and there are never more tabs than commands.
#include "meetings/calls/ChromiumSessionTabs.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto tabs = ChromiumSessionTabs::tabsFromSession(bytes);
    if (!tabs)
        return 0;
    require(tabs->size() <= qsizetype(size / 3), "no more tabs than commands");
    for (const BrowserTab& tab : *tabs)
        require(!tab.url.isEmpty(), "every tab has an address");
    return 0;
}
