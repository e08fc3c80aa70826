#include "meetings/templates/MeetingTemplateMarkdown.h"
#include "foundation/TextChars.h"

#include <QHash>
#include <QSet>

namespace tollvane {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimTrailingBlanks(const QString& s)
{
    qsizetype to = s.size();
    while (to > 0 && isBlank(s[to - 1]))
        --to;
    return s.left(to);
}

QString oneLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

QString trimmedPrompt(QStringList lines)
{
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

} // namespace

std::optional<MeetingTemplate> MeetingTemplateMarkdown::parse(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    const QStringList lines = normalized.split(u'\n');
    if (lines.isEmpty() || trimSpacesAndTabs(lines.first()) != QStringLiteral("---"))
        return std::nullopt;

    QHash<QString, QString> front;
    qsizetype i = 1;
    bool closed = false;
    for (; i < lines.size(); ++i) {
        const QString line = trimSpacesAndTabs(lines[i]);
        if (line == QStringLiteral("---")) {
            closed = true;
            break;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon >= 0)
            front.insert(trimSpacesAndTabs(line.left(colon)), trimSpacesAndTabs(line.mid(colon + 1)));
    }
    if (!closed || front.value(QStringLiteral("type")) != QStringLiteral("meeting-template")
        || front.value(QStringLiteral("id")).isEmpty() || front.value(QStringLiteral("title")).isEmpty())
        return std::nullopt;
    return MeetingTemplate {
        front.value(QStringLiteral("id")), front.value(QStringLiteral("title")), parseSections(lines.mid(i + 1))};
}

QString MeetingTemplateMarkdown::serialize(const MeetingTemplate& meetingTemplate)
{
    QStringList lines {QStringLiteral("---"), QStringLiteral("id: ") + oneLine(meetingTemplate.id),
        QStringLiteral("title: ") + oneLine(meetingTemplate.name), QStringLiteral("type: meeting-template"),
        QStringLiteral("---")};
    lines += sectionLines(meetingTemplate.sections);
    return lines.join(u'\n') + u'\n';
}

QStringList MeetingTemplateMarkdown::sectionLines(const QList<MeetingTemplate::Section>& sections)
{
    QStringList lines;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        lines.append(QStringLiteral("## ") + sections[i].header);
        if (!sections[i].prompt.isEmpty())
            lines += sections[i].prompt.split(u'\n');
        if (i + 1 < sections.size())
            lines.append(QString());
    }
    return lines;
}

QList<MeetingTemplate::Section> MeetingTemplateMarkdown::parseSections(const QStringList& lines)
{
    QList<MeetingTemplate::Section> sections;
    std::optional<QString> header;
    QStringList body;
    auto close = [&] {
        if (header)
            sections.append({*header, trimmedPrompt(body)});
        body.clear();
    };
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("## "))) {
            close();
            header = trimTrailingBlanks(line.mid(3));
        } else if (header) {
            body.append(trimTrailingBlanks(line));
        }
    }
    close();
    return sections;
}

std::optional<MeetingTemplateValidation::Problem> MeetingTemplateValidation::check(
    const MeetingTemplate& meetingTemplate, const QList<MeetingTemplate>& others)
{
    const QString name = meetingTemplate.name.trimmed();
    if (name.isEmpty())
        return Problem {Problem::Case::emptyName, {}};
    QStringList headers;
    for (const MeetingTemplate::Section& section : meetingTemplate.sections)
        if (const QString header = section.header.trimmed(); !header.isEmpty())
            headers.append(header);
    if (headers.isEmpty())
        return Problem {Problem::Case::noHeaders, {}};
    for (const MeetingTemplate& other : others)
        if (other.id != meetingTemplate.id && other.name.trimmed().toLower() == name.toLower())
            return Problem {Problem::Case::duplicateName, meetingTemplate.name};
    QSet<QString> seen;
    for (const QString& header : headers) {
        const QString key = header.toLower();
        if (seen.contains(key))
            return Problem {Problem::Case::duplicateHeader, header};
        seen.insert(key);
    }
    return std::nullopt;
}

QString MeetingTemplateValidation::message(const Problem& problem)
{
    switch (problem.kind) {
    case Problem::Case::duplicateName:
        return QStringLiteral("A template named ") + problem.value + QStringLiteral(" already exists.");
    case Problem::Case::duplicateHeader:
        return QStringLiteral("The header ") + problem.value + QStringLiteral(" is used more than once.");
    case Problem::Case::emptyName:
        return QStringLiteral("Give the template a name.");
    case Problem::Case::noHeaders:
        return QStringLiteral("Add at least one header.");
    case Problem::Case::storage:
        break;
    }
    return QStringLiteral("The template could not be saved.");
}

} // namespace tollvane
