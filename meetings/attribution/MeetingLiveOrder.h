#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Live transcript snapshots into a stable list of lines: a line keeps its key and its order among the others while
// it survives (a revised text of the same speaker that opens with the same word is the same line), vanished lines
// go, new ones come with fresh keys where the snapshot puts them among the surviving lines. Pure.
struct MeetingLiveOrder {
    struct Line {
        int key = 0;
        QString text; // label included
        std::optional<double> start;
        bool operator==(const Line&) const = default;
    };
    struct State {
        QList<Line> lines;
        int nextKey = 0;
        bool operator==(const State&) const = default;
        static State empty() { return {}; }
        QStringList texts() const;
        QList<int> keys() const;
        QList<std::optional<double>> starts() const;
    };

    // The snapshot is cut at line feeds (a carriage return before one is dropped); empty lines go with their
    // starts. Starts of another count than the lines are all taken as none.
    static State update(const State& state, const QString& snapshot, const QList<std::optional<double>>& starts);
    // The lines at the start of a snapshot that kept their place unchanged, and the offset after them (the start of
    // the next line).
    struct Kept {
        qsizetype lines = 0;
        qsizetype offset = 0;
    };
    // The same update in place, going on from `known` previous lines known to open the snapshot (a live refresh
    // whose snapshot keeps the earlier text reads only what follows). Returns what it kept.
    static Kept updateInPlace(
        State& state, const QString& snapshot, const QList<std::optional<double>>& starts, Kept known);
    // Whether the lines from `kept` on are the snapshot's lines from there on, as they stand: none empty, none
    // moved, none with a carriage return cut off. While it holds for the whole snapshot, the next snapshot that
    // keeps its text up to its last few lines may go on from there.
    static bool standsAsIs(const State& state, const QString& snapshot, Kept kept);
    static State updateLines(
        const State& state, const QStringList& snapshotLines, const QList<std::optional<double>>& starts);
    static bool canRevise(QStringView previous, QStringView snapshot);
};

} // namespace tollvane
