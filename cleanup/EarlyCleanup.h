#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

// Freezes the windows of a transcript that settled while the user is still speaking, so they can be cleaned
// before the key is released. A window is frozen once and never re-cut; a later cut that disagrees with what
// is frozen freezes nothing more. A plain value owned by the dictation session.
struct EarlyCleanup {
    QString provider = QStringLiteral("claude");
    QStringList frozenWindows;

    // The windows newly frozen by this call (possibly none), recorded in frozenWindows.
    QStringList freeze(const QStringList& settledChunks);

    // Chunks trimmed, empty ones dropped, the rest joined with single spaces.
    static QString joinCollapsingWhitespace(const QStringList& chunks);
};

} // namespace tollvane
