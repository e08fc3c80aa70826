#pragma once
#include "cleanup/CleanupIntensity.h"
#include <QString>
#include <variant>

namespace tollvane {

// Which provider a dictation's cleanup would use, or that a local provider is bypassed.
struct CleanupProviderGating {
    struct Run {
        QString provider;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct RawOnly {
        QString bypassedLocal;
        friend bool operator==(const RawOnly&, const RawOnly&) = default;
    };
    using Resolution = std::variant<Run, RawOnly>;
};

// Whether one dictation is cleaned, and with which provider and intensity.
struct CleanupPlan {
    enum class Kind { raw, clean };

    Kind kind = Kind::raw;
    QString provider; // clean: the provider id
    CleanupIntensity intensity = CleanupIntensity::standard;
    QString bypassedLocal; // raw from a raw-only resolution: the local provider not used

    bool shouldClean() const { return kind == Kind::clean; }

    // verbatim gives raw whatever the provider; light and standard clean with the provider.
    static CleanupPlan decide(CleanupIntensity intensity, const QString& provider);
    // The same, and a raw-only resolution gives raw carrying the bypassed local provider.
    static CleanupPlan decide(CleanupIntensity intensity, const CleanupProviderGating::Resolution& resolution);

    friend bool operator==(const CleanupPlan&, const CleanupPlan&) = default;
};

} // namespace tollvane
