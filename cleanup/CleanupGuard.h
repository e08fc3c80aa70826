#pragma once
#include <QString>

namespace tollvane {

// Decides whether a model's cleaned text may be used in place of the raw transcript: a lead-in and
// a code fence around the answer are removed; an empty answer, a refusal the speaker did not say,
// or an answer that grew far beyond the transcript gives the raw transcript back. Pure; never
// fails and logs nothing (what to record about a rejection is the caller's).
struct CleanupGuard {
    struct Verdict {
        QString text; // the accepted, stripped candidate, or the raw transcript
        bool rejected = false; // true when the raw transcript is delivered instead
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    static Verdict verdict(const QString& candidate, const QString& raw);
};

} // namespace tollvane
