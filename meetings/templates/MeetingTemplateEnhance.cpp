#include "meetings/templates/MeetingTemplateEnhance.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "foundation/TextChars.h"

#include <QHash>
#include <cmath>

namespace tollvane {

namespace {

const QString headerMark = QStringLiteral("### ");

QHash<QString, QString> replyBodies(const QString& text)
{
    QHash<QString, QString> bodies;
    std::optional<QString> key;
    QStringList body;
    auto close = [&] {
        if (key)
            bodies.insert(*key, body.join(u'\n'));
        body.clear();
    };
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (trimmed.startsWith(headerMark)) {
            close();
            key = trimmed.mid(4).trimmed().toLower();
        } else if (key) {
            body.append(line);
        }
    }
    close();
    return bodies;
}

struct Block {
    QString header;
    QStringList bodyLines;
};

QList<Block> blocks(const QString& text)
{
    QList<Block> out;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (trimmed.startsWith(headerMark))
            out.append({trimSpacesAndTabs(trimmed.mid(4)), {}});
        else if (!out.isEmpty())
            out.last().bodyLines.append(line);
    }
    return out;
}

} // namespace

QString MeetingTemplateEnhance::templateContract(const MeetingTemplate& meetingTemplate)
{
    QStringList lines {
        QStringLiteral("This reply is for a specific meeting template. Additional rules:"),
        QStringLiteral("8. Your reply must consist of exactly these headers, in this exact order, each written as "
                       "\"### <header>\" on its own line, with nothing before the first header and no other headers:"),
    };
    for (const MeetingTemplate::Section& section : meetingTemplate.sections) {
        lines.append(headerMark + section.header);
        if (!section.prompt.isEmpty())
            lines.append(QStringLiteral("Question: ") + section.prompt);
    }
    lines += {
        QStringLiteral("9. When neither the transcript nor the typed notes cover a header, write exactly the line "
                       "\"Not discussed\" under it and nothing else. Never invent an answer to fill it."),
        QStringLiteral("10. Write each section as a synthesis in your own words: 2 to 5 short bullets that capture "
                       "what was decided or said. Never copy a run of lines from the transcript verbatim."),
        QStringLiteral("11. A direct quote is allowed only when it is short and marked as a quote with a leading "
                       "\"> \". Use at most one quote per section."),
        QStringLiteral("12. An action item is a commitment: a named owner or \"Me\" or \"Them\", plus a concrete "
                       "task that person agreed to do. A question, an opinion, or filler is not an action item; "
                       "leave it out."),
    };
    return lines.join(u'\n');
}

bool MeetingTemplateEnhance::answersTemplate(const MeetingTemplate& meetingTemplate, const QString& providerText)
{
    const QHash<QString, QString> bodies = replyBodies(providerText);
    for (const MeetingTemplate::Section& section : meetingTemplate.sections)
        if (bodies.contains(section.header.trimmed().toLower()))
            return true;
    return false;
}

std::optional<QString> MeetingTemplateEnhance::section(
    const MeetingTemplate& meetingTemplate, const std::optional<QString>& providerText)
{
    if (!providerText || providerText->trimmed().isEmpty())
        return std::nullopt;
    if (!meetingTemplate.sections.isEmpty() && !answersTemplate(meetingTemplate, *providerText))
        return std::nullopt;
    const QHash<QString, QString> bodies = replyBodies(*providerText);
    QStringList parts;
    for (const MeetingTemplate::Section& section : meetingTemplate.sections) {
        QString body
            = CleanupOutputSanitizer::enforceEmDashBan(bodies.value(section.header.trimmed().toLower()).trimmed());
        if (body.isEmpty())
            body = QString::fromLatin1(notDiscussed);
        parts.append(headerMark + section.header + QStringLiteral("\n\n") + body);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString TemplateSynthesisLint::stripLeadingMarker(const QString& line)
{
    for (const char* marker : {"- ", "* ", "+ ", "> "})
        if (line.startsWith(QLatin1String(marker)))
            return line.mid(2);
    qsizetype i = 0;
    while (i < line.size() && line[i].isLetterOrNumber())
        ++i;
    if (i == 0 || i == line.size() || (line[i] != u'.' && line[i] != u')'))
        return line;
    if (i + 1 < line.size() && line[i + 1] == u' ')
        return trimSpacesAndTabs(line.mid(i + 1));
    return line;
}

QString TemplateSynthesisLint::normalize(const QString& text)
{
    QString accumulated;
    for (const QString& line : text.split(u'\n'))
        accumulated += u' ' + stripLeadingMarker(trimSpacesAndTabs(line));
    accumulated = accumulated.toLower();
    QString out;
    out.reserve(accumulated.size());
    bool afterWord = false;
    for (const QChar c : accumulated) {
        if (c.isLetterOrNumber()) {
            out += c;
            afterWord = true;
        } else if (afterWord) {
            out += u' ';
            afterWord = false;
        }
    }
    return trimSpacesAndTabs(out);
}

QList<TemplateSynthesisLint::Finding> TemplateSynthesisLint::quoteDumpSections(
    const QString& sectionText, const QString& transcript, double threshold)
{
    const QString normalizedTranscript = normalize(transcript);
    const QString notDiscussed = normalize(QString::fromLatin1(MeetingTemplateEnhance::notDiscussed));
    QList<Finding> findings;
    for (const Block& block : blocks(sectionText)) {
        int counted = 0, verbatim = 0;
        for (const QString& raw : block.bodyLines) {
            const QString line = trimSpacesAndTabs(raw);
            if (line.isEmpty() || line.startsWith(u'>'))
                continue;
            const QString normalized = normalize(line);
            if (normalized == notDiscussed)
                continue;
            ++counted;
            if (normalized.size() >= 12 && normalizedTranscript.contains(normalized))
                ++verbatim;
        }
        if (counted == 0)
            continue;
        const double share = double(verbatim) / counted;
        if (share >= threshold)
            findings.append({block.header, share});
    }
    return findings;
}

QString TemplateSynthesisLint::logLine(const QList<Finding>& findings)
{
    QStringList items;
    for (const Finding& finding : findings)
        items.append(finding.header + QStringLiteral(" (") + QString::number(std::llround(finding.verbatimShare * 100))
            + QStringLiteral("%)"));
    return QStringLiteral("template-synthesis-lint: quote-dump sections: ") + items.join(QStringLiteral(", "));
}

} // namespace tollvane
