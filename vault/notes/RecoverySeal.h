#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace tollvane {

// The files that keep a note's unsaved text outside the vault (the live-draft recovery record, the refused drafts)
// hold the note's words, so in an encrypted vault they are sealed with the vault key like the notes themselves.
// Reads the vault's lock state when called; any thread.
struct RecoverySeal {
    // Writes the file owner-only and atomically: the bytes unchanged for a plaintext vault, sealed for an unlocked
    // one and written under the vault's seal gate, so a lock that dropped the key since refuses it and one arriving
    // during it waits. False, nothing written, when the vault is encrypted and locked (the text must then not be
    // written at all) or the write fails.
    static bool writePrivately(const QString& path, const QByteArray& bytes);
    // The bytes as read back: a sealed file opened with the vault key, a plain one as it is; none when it cannot be
    // opened now.
    static std::optional<QByteArray> open(const QByteArray& bytes);
};

} // namespace tollvane
