// Fuzz entry for the cloud API's answers the program decodes: a meeting's notes (both layouts) and an answer to a
// question about a meeting. Any text gives an answer or nothing, never a crash, and the same text always decodes
// the same way.
#include "packages/TollvaneAPIClient/TollvaneAsk.h"
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"
#include "packages/TollvaneAPIClient/TollvaneMeetingNotesV3.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace apiclient;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto meeting = TollvaneMeeting::decode(output);
    require(meeting == TollvaneMeeting::decode(output), "the meeting answer read two ways");
    if (meeting)
        (void)TollvaneMeeting::outputObject(*meeting);
    require(TollvaneMeeting::NotesV3::decode(output) == TollvaneMeeting::NotesV3::decode(output),
        "the notes read two ways");
    require(TollvaneAsk::decode(output) == TollvaneAsk::decode(output), "the ask answer read two ways");
    return 0;
}
