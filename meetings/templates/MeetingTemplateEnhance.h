#pragma once
#include "meetings/templates/MeetingTemplate.h"

#include <QStringList>
#include <optional>

namespace tollvane {

// The reply contract a templated notes request adds to its system prompt, and the cut of the model's reply back
// into the template's sections. Pure.
struct MeetingTemplateEnhance {
    static constexpr const char* notDiscussed = "Not discussed";

    // Rules 8 to 12, the template's headers and questions between rules 8 and 9; no final line feed.
    static QString templateContract(const MeetingTemplate& meetingTemplate);
    // The template's sections in its order, "Not discussed" under the ones the reply leaves empty. Nothing for a
    // blank reply, and nothing for a reply that holds none of the template's headers (a refusal or an error text
    // is no answer: filling every section with "Not discussed" would state that nothing was said).
    static std::optional<QString> section(
        const MeetingTemplate& meetingTemplate, const std::optional<QString>& providerText);
    // Whether the reply holds at least one of the template's "### " headers.
    static bool answersTemplate(const MeetingTemplate& meetingTemplate, const QString& providerText);
};

// Finds the sections of a templated note that mostly copy transcript lines instead of summing them up.
struct TemplateSynthesisLint {
    struct Finding {
        QString header;
        double verbatimShare = 0;
        bool operator==(const Finding&) const = default;
    };

    static QList<Finding> quoteDumpSections(const QString& sectionText, const QString& transcript, double threshold);
    // The log line for findings: "template-synthesis-lint: quote-dump sections: Budget (50%), …".
    static QString logLine(const QList<Finding>& findings);

    static QString normalize(const QString& text);
    static QString stripLeadingMarker(const QString& line);
};

} // namespace tollvane
