#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// Where the opening of a note stands.
struct NoteOpenPhase {
    enum class Case { idle, opening, ready };
    Case kind = Case::idle;
    QString id; // the note's id (its file path) for opening and ready

    static NoteOpenPhase idle() { return {}; }
    static NoteOpenPhase opening(QString id) { return {Case::opening, std::move(id)}; }
    static NoteOpenPhase ready(QString id) { return {Case::ready, std::move(id)}; }
    std::optional<QString> noteID() const { return kind == Case::idle ? std::nullopt : std::optional<QString>(id); }
    bool operator==(const NoteOpenPhase& o) const { return kind == o.kind && (kind == Case::idle || id == o.id); }
};

// The phase machine of a note's opening. Main thread.
struct NoteOpenMachine {
    NoteOpenPhase phase;

    void begin(const QString& id) { phase = NoteOpenPhase::opening(id); }
    // A late report for a note no longer being opened changes nothing.
    void markReady(const QString& id)
    {
        if (isOpening(id))
            phase = NoteOpenPhase::ready(id);
    }
    // Whether the phase is opening or ready for `id`: its editor may mount.
    bool isOpening(const QString& id) const { return phase.kind != NoteOpenPhase::Case::idle && phase.id == id; }
    bool operator==(const NoteOpenMachine&) const = default;
};

} // namespace tollvane
