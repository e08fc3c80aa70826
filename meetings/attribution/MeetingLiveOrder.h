#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Live transcript snapshots into a stable list of lines: a line keeps its key and place while it survives (a
// revised text of the same speaker that opens with the same word is the same line), vanished lines go, new ones
// come last with fresh keys. Pure.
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
    static State updateLines(
        const State& state, const QStringList& snapshotLines, const QList<std::optional<double>>& starts);
    static bool canRevise(QStringView previous, QStringView snapshot);
};

} // namespace tollvane
