#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// One checkpoint parsed back: its header fields and its body.
struct PartialTranscript {
    QString sessionID;
    QString startedAtISO; // empty when absent
    QString source; // "marrowbeck" when absent
    QString transcript; // the body, trimmed at both ends
    QString kind; // "meeting" when absent

    // Nothing without the leading "---\n", a closing "\n---\n", or a "sessionID" key.
    static std::optional<PartialTranscript> parse(const QString& text);

    bool operator==(const PartialTranscript&) const = default;
};

} // namespace tollvane
