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
};

} // namespace tollvane
