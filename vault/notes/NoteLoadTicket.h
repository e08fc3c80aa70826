#pragma once
#include <QtGlobal>

namespace tollvane {

// Lets a body loader drop the result of a load that a newer one has overtaken. Main thread.
struct NoteLoadTicket {
    qint64 latest = 0;

    qint64 issue() { return ++latest; }
    bool isCurrent(qint64 ticket) const { return ticket == latest; }
};

} // namespace tollvane
