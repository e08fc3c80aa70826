#pragma once
#include "meetings/templates/MeetingTemplate.h"

#include <QStringList>
#include <optional>

namespace tollvane {

// The text of one template file, both ways: front matter (id, title, type) and one "## " section per header with
// its question below. Pure.
struct MeetingTemplateMarkdown {
    // Nothing when the text is not a template file (no front matter, unclosed, wrong type, blank id or title).
    static std::optional<MeetingTemplate> parse(const QString& text);
    // Line breaks in the id and name are written as spaces: the front matter has no quoting, so a break would end
    // the block early or add a key, and the file would no longer read as a template.
    static QString serialize(const MeetingTemplate& meetingTemplate);
    static QStringList sectionLines(const QList<MeetingTemplate::Section>& sections);
    static QList<MeetingTemplate::Section> parseSections(const QStringList& lines);
};

// The checks a template passes before it is written, first failing one wins.
struct MeetingTemplateValidation {
    struct Problem {
        enum class Case { duplicateName, duplicateHeader, emptyName, noHeaders, storage };
        Case kind;
        QString value; // the name for duplicateName, the trimmed header for duplicateHeader
        bool operator==(const Problem&) const = default;
    };

    static std::optional<Problem> check(const MeetingTemplate& meetingTemplate, const QList<MeetingTemplate>& others);
    static QString message(const Problem& problem);
};

} // namespace tollvane
