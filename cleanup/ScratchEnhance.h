#pragma once
#include <QString>
#include <variant>

namespace tollvane {

// Enhancing the meeting pad with the user's provider: whether it can run now, and how the last run ended.
struct ScratchEnhance {
    enum class Status {
        idle,
        running,
        skippedChanged,
        failed,
        undone,
        unchanged,
        refused,
        noTranscript,
        padTooLarge,
        callTooLong,
        declined,
        serverError,
    };
    enum class Reason { notCapturing, cleanupOff, running, empty };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Blocked {
        Reason reason;
        bool operator==(const Blocked&) const = default;
    };
    using Availability = std::variant<Ready, Blocked>;

    static QString toRaw(Status status);
};

// The texts the pad shows for a blocked Enhance and for the last enhance's outcome. Any thread.
struct ScratchEnhanceCopy {
    static QString blockedHint(ScratchEnhance::Reason reason);
    // Empty for idle.
    static QString statusText(ScratchEnhance::Status status);
    static QString cloudStatusText(ScratchEnhance::Status status);
};

} // namespace tollvane
