#pragma once
#include <QString>
#include <QStringList>

namespace tollvane {

// The files beside the notes that a quit left behind them, kept in ".tollvane/unwritten.json" so that the next
// launch makes those first instead of finding them out by rebuilding and comparing everything (at a million notes
// that took longer than a short launch lasts, and each quit threw away what its launch had done). Names only, no
// note text: a sealed vault's record is plain too. Any thread.
struct UnwrittenSidecars {
    static QString path(const QString& vaultRoot);
    // The file names recorded; none when there is no record or it cannot be read.
    static QStringList read(const QString& vaultRoot);
    // Records `names` beside those recorded already.
    static void add(const QString& vaultRoot, const QStringList& names);
    // `name` holds what the notes hold now: it leaves the record, and the record goes once it lists nothing.
    static void written(const QString& vaultRoot, const QString& name);
};

} // namespace tollvane
