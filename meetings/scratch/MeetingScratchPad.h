#pragma once
#include <QString>
#include <variant>

namespace tollvane {

// What becomes of the meeting pad once its text was merged into the meeting note. Pure.
struct MeetingScratchPad {
    struct KeepRemainder {
        QString remainder;
        bool operator==(const KeepRemainder&) const = default;
    };
    struct CarryFilledTemplate {
        QString text, sessionID;
        bool operator==(const CarryFilledTemplate&) const = default;
    };
    struct KeepShown {
        QString text, sessionID;
        bool operator==(const KeepShown&) const = default;
    };
    struct NothingToMerge {
        bool operator==(const NothingToMerge&) const = default;
    };
    struct Merged {
        bool operator==(const Merged&) const = default;
    };
    struct KeepForRecovery {
        bool operator==(const KeepForRecovery&) const = default;
    };
    using AfterMeeting
        = std::variant<KeepRemainder, CarryFilledTemplate, KeepShown, NothingToMerge, Merged, KeepForRecovery>;

    // `currentText` is the pad's effective text, `mergedText` what reached the note. Text typed below the merged
    // text is kept on its own; a change inside the merged part keeps the whole pad.
    static AfterMeeting decideAfterMeeting(const QString& mergedText, const QString& currentText, bool noteWritten);

    // The decision at a meeting's stop. On the save path a note of nothing but the seeded skeleton whose filled
    // template came back carries that template, and a pad that reached the note whole keeps showing, held over from
    // the session for a continuation; other stops take `decideAfterMeeting` as it answers.
    struct Stop {
        bool savePath = true;
        bool noteWritten = false;
        QString mergedText;
        QString carriedTemplate;
        QString sessionID;
        QString effectiveText; // the pad's, now
        QString shownText; // the pad's text as shown
        bool skeletonSeeded = false;
    };
    static AfterMeeting decideAtStop(const Stop& stop);
};

} // namespace tollvane
