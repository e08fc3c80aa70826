#pragma once
#include "dictation/recovery/PartialTranscript.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The checkpoint files of running sessions (dictations and meetings), one "<session id>.md" each in the
// "partials" folder of the application-support area. The header is written whole and atomically; appends write
// at the end. Every line is written as it is, sealed into one envelope (Base64) while an encrypted vault is
// unlocked, or not at all while it is locked. No lock and no queue: each session's file has one writer.
//
// Session identifiers come back from files on disk at recovery and name files that get deleted, so only the
// generator's pattern ("HHmmss-" and eight hex digits) is accepted; any other is refused with a log line.
struct PartialStore {
    QString dir;

    static QString defaultDir();
    static bool isValidSessionID(const QString& sessionID);

    void writeHeader(const QString& sessionID, const QString& startedAtISO, const QString& source, const QString& kind,
        const vaultcrypto::VaultLockState& state) const;
    // True when written, or when `lines` is empty; false for a locked vault, a session without a header file, or
    // a failed write.
    bool appendLines(
        const QString& sessionID, const QStringList& lines, const vaultcrypto::VaultLockState& state) const;
    // False when there was nothing to remove or it could not be removed (callers ignore it).
    bool remove(const QString& sessionID) const;
    // The checkpoint files (paths), sorted by file name.
    QStringList list() const;
    // Reads one checkpoint back: sealed lines opened with the key, lines that cannot be read dropped; nothing when
    // no line is left or the text does not parse (the file then stays for a later launch).
    static std::optional<PartialTranscript> read(const QString& path, const vaultcrypto::VaultLockState& state);

    // The path of a session's file with the given extension ("md" or "pcm"); nothing for a refused identifier.
    std::optional<QString> fileOf(const QString& sessionID, const char* extension) const;
};

} // namespace tollvane
