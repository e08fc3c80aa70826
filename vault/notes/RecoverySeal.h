#pragma once
#include <QByteArray>
#include <optional>

namespace tollvane {

// The files that keep a note's unsaved text outside the vault (the live-draft recovery record, the refused drafts)
// hold the note's words, so in an encrypted vault they are sealed with the vault key like the notes themselves.
// Reads the vault's lock state when called; any thread.
struct RecoverySeal {
    // The bytes as they go to disk: unchanged for a plaintext vault, sealed for an unlocked one; none when the vault
    // is encrypted and locked (the text must then not be written at all).
    static std::optional<QByteArray> seal(const QByteArray& bytes);
    // The bytes as read back: a sealed file opened with the vault key, a plain one as it is; none when it cannot be
    // opened now.
    static std::optional<QByteArray> open(const QByteArray& bytes);
};

} // namespace tollvane
