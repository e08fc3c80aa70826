#pragma once
#include "cleanup/ScratchEnhance.h"

#include <QString>
#include <optional>
#include <variant>

namespace tollvane {

// The answer of the cloud's enhance of the meeting pad, and the pad status each failure shows. Pure.
struct TollvaneCloudPad {
    struct Enhanced {
        QString text;
        bool operator==(const Enhanced&) const = default;
    };
    enum class Failure { noTranscript, padTooLarge, callTooLong, declined, unreachable, serverError };
    using Outcome = std::variant<Enhanced, Failure>;

    // None for an enhanced pad.
    static std::optional<ScratchEnhance::Status> status(const Outcome& outcome);
    static QString caseName(const Outcome& outcome);
};

} // namespace tollvane
