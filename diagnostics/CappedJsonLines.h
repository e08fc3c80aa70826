#pragma once
#include "diagnostics/JsonLinesFile.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

namespace tollvane {

// The read-modify-write of a plain JSON Lines log kept to its newest `cap` records: the lines that decode as
// `Record`, then the new one, the oldest dropped past the cap, written back atomically. Lines that do not
// decode are dropped. The caller runs it on the log's serial queue. False when nothing was written.
struct CappedJsonLines {
    template<typename Record>
    static bool append(const QString& dir, const QString& fileName, const Record& record, qsizetype cap)
    {
        JsonLinesFile::ensureDir(dir);
        const QString path = QDir(dir).filePath(fileName);
        QList<QByteArray> lines;
        if (const auto bytes = JsonLinesFile::read(path)) {
            for (const QByteArray& line : vaultcrypto::SealedSidecar::splitLines(*bytes)) {
                if (Record::fromJson(line))
                    lines.append(line);
            }
        }
        lines.append(record.toJson());
        if (lines.size() > cap)
            lines = lines.sliced(lines.size() - cap);
        QByteArray out;
        for (const QByteArray& line : lines)
            out.append(line).append('\n');
        return JsonLinesFile::writeAtomically(path, out);
    }
};

} // namespace tollvane
