#include "meetings/hooks/MeetingHookOutcome.h"

namespace tollvane {

void MeetingHookStderrBuffer::append(const QByteArray& chunk)
{
    const qsizetype room = cap - data.size();
    if (room <= 0 || chunk.isEmpty())
        return;
    data += chunk.left(room);
}

} // namespace tollvane
