#pragma once
#include "window/notechrome/NoteTabs.h"

#include <QByteArray>
#include <functional>

namespace tollvane {

// The note tabs a window had open, kept from one run to the next as a small JSON text: the notes of its note tabs
// in order and which tab was in front. Pure.
struct NoteTabsMemory {
    static constexpr const char* prefsKey = "openNoteTabs";

    static QByteArray encode(const NoteTabs& tabs);
    // The tabs back, each a permanent note tab after the list tab; a note `exists` refuses is left out, and the
    // front tab falls back to the list when its note is gone. Unreadable text gives the list tab alone.
    static NoteTabs decode(const QByteArray& text, const std::function<bool(const QString&)>& exists);
};

} // namespace tollvane
