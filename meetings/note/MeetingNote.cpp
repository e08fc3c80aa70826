#include "meetings/note/MeetingNote.h"

#include "design/MacTextMapping.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tollvane {

namespace {

// Every kind of line break a YAML reader or the vault's frontmatter reader would take as the end of a line.
QString onOneLine(const QString& value)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    QString out = value;
    return out.replace(breaks, QStringLiteral(" "));
}

QString quoted(const QString& value)
{
    QString inner = onOneLine(value);
    inner.replace(QLatin1Char('"'), QLatin1Char('\''));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// An item of an inline list: a comma or a bracket in it would split the list or end it early.
QString listItem(const QString& value)
{
    const QString flat = onOneLine(value);
    static const QRegularExpression special(QStringLiteral("[,\\[\\]{}]"));
    return flat.contains(special) ? quoted(flat) : flat;
}

QString inlineList(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items)
        out << listItem(item);
    return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The note page and the reader cut a meeting note at its one "## Transcript" line; a second one (or a stray raw
// transcript heading) in text the model wrote would make them take the transcript for notes. Such lines go one
// level down; everything else stays as written.
QString demoteReservedHeadings(const QString& text)
{
    if (!text.contains(QLatin1String("## ")))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringView content(line);
        if (content.endsWith(u'\r'))
            content.chop(1);
        qsizetype indent = 0;
        while (indent < content.size() && isSpaceOrTab(content[indent]))
            ++indent;
        qsizetype end = content.size();
        while (end > indent && isSpaceOrTab(content[end - 1]))
            --end;
        const QStringView heading = content.mid(indent, end - indent);
        if (heading == QLatin1String(MeetingNote::transcriptHeading)
            || heading == QLatin1String(MeetingNote::rawTranscriptHeading))
            line.insert(indent, QLatin1Char('#'));
    }
    return lines.join(QLatin1Char('\n'));
}

QString section(const QString& title, const QStringList& items)
{
    if (items.isEmpty())
        return {};
    QStringList lines;
    for (const QString& item : items)
        lines << QStringLiteral("- ") + item;
    return QStringLiteral("\n## ") + title + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString trimmedString(const QJsonValue& value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

// Strings of an array, trimmed of spaces and tabs (line breaks kept), the empty ones dropped; anything but an
// array gives none.
QStringList strings(const QJsonValue& value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            continue;
        const QString s = element.toString();
        qsizetype b = 0, e = s.size();
        while (b < e && isSpaceOrTab(s[b]))
            ++b;
        while (e > b && isSpaceOrTab(s[e - 1]))
            --e;
        if (e > b)
            out << s.mid(b, e - b);
    }
    return out;
}

} // namespace

QString MeetingNote::markdown(const QString& createdISO) const
{
    const QString templateLine = QStringLiteral("template: ") + quoted(meetingTemplate) + QLatin1Char('\n');
    QString md = QStringLiteral("---\n");
    md += QStringLiteral("title: ") + quoted(title) + QLatin1Char('\n');
    md += QStringLiteral("created: ") + onOneLine(createdISO) + QLatin1Char('\n');
    md += QStringLiteral("type: meeting\n");
    if (!source.isEmpty())
        md += QStringLiteral("source: ") + onOneLine(source) + QLatin1Char('\n');
    if (!meetingTemplate.isEmpty() && mode.isEmpty())
        md += templateLine;
    if (!appName.isEmpty())
        md += QStringLiteral("app: ") + quoted(appName) + QLatin1Char('\n');
    if (!windowTitle.isEmpty())
        md += QStringLiteral("window: ") + quoted(windowTitle) + QLatin1Char('\n');
    if (!sessionID.isEmpty())
        md += QStringLiteral("session: ") + onOneLine(sessionID) + QLatin1Char('\n');
    if (!mode.isEmpty()) {
        md += QStringLiteral("mode: ") + onOneLine(mode) + QLatin1Char('\n');
        if (!meetingTemplate.isEmpty())
            md += templateLine;
    }
    if (!attendees.isEmpty())
        md += QStringLiteral("attendees: ") + inlineList(attendees) + QLatin1Char('\n');
    if (!calendarEventID.isEmpty())
        md += QStringLiteral("calendar_event: ") + quoted(calendarEventID) + QLatin1Char('\n');
    if (!project.isEmpty())
        md += QStringLiteral("project: ") + quoted(QStringLiteral("[[") + project + QStringLiteral("]]"))
            + QLatin1Char('\n');
    if (!tags.isEmpty()) {
        QStringList hyphenated;
        for (const QString& tag : tags)
            hyphenated << onOneLine(tag).replace(QLatin1Char(' '), QLatin1Char('-'));
        md += QStringLiteral("tags: ") + inlineList(hyphenated) + QLatin1Char('\n');
    }
    md += QStringLiteral("---\n");

    if (micWarning)
        md += QStringLiteral("\n> **Heads up:** your microphone wasn't captured for this meeting. Only the other "
                             "participant's audio is included below.\n");
    if (systemAudioWarning)
        md += QLatin1Char('\n')
            + MacTextMapping::apply(QStringLiteral(
                "> **Heads up:** System audio from the meeting app never reached Tollvane. Check System Settings > "
                "Privacy & Security > Screen & System Audio Recording, and that the meeting app was the one playing "
                "audio."))
            + QLatin1Char('\n');
    if (structuringDegraded)
        md += QStringLiteral("\n> **Heads up:** parts of this meeting could not be structured. The full transcript "
                             "is still saved below.\n");
    if (summaryMissing && cleanupOff)
        md += QStringLiteral("\n> **No summary:** cleanup is switched off in Settings, so Tollvane didn't summarize "
                             "this meeting. The full transcript is below.\n");
    else if (summaryMissing)
        md += QStringLiteral("\n> **No summary:** this meeting could not be summarized. The full transcript is "
                             "below.\n");

    QString body;
    if (!summary.isEmpty())
        body += QStringLiteral("\n## Summary\n\n") + summary + QLatin1Char('\n');
    body += section(QStringLiteral("Decisions"), decisions);
    if (!actionItems.empty()) {
        QStringList lines;
        for (const ActionItem& item : actionItems)
            lines << item.renderLine(false);
        body += QStringLiteral("\n## Action items\n\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    body += section(QStringLiteral("Open questions"), openQuestions);
    md += demoteReservedHeadings(body);

    md += QStringLiteral("\n## Transcript\n\n") + demoteReservedHeadings(transcript.trimmed()) + QLatin1Char('\n');
    if (!rawTranscript.isEmpty())
        md += QStringLiteral("\n## Raw transcript\n\n<details>\n<summary>Show raw transcript</summary>\n\n")
            + demoteReservedHeadings(rawTranscript.trimmed()) + QStringLiteral("\n\n</details>\n");
    return md;
}

std::optional<MeetingNote> MeetingNote::parse(const QString& json, const QString& transcript)
{
    const qsizetype open = json.indexOf(QLatin1Char('{'));
    const qsizetype close = json.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    MeetingNote note;
    note.title = trimmedString(object.value(QLatin1String("title")));
    if (note.title.isEmpty())
        return std::nullopt;
    note.project = trimmedString(object.value(QLatin1String("project")));
    note.attendees = strings(object.value(QLatin1String("attendees")));
    note.summary = trimmedString(object.value(QLatin1String("summary")));
    note.decisions = strings(object.value(QLatin1String("decisions")));
    // "actionItems" wins whenever it is present, null included.
    note.actionItems = ActionItem::parseArray(object.contains(QLatin1String("actionItems"))
            ? object.value(QLatin1String("actionItems"))
            : object.value(QLatin1String("action_items")));
    note.tags = strings(object.value(QLatin1String("tags")));
    note.transcript = transcript;
    note.source = QStringLiteral("marrowbeck");
    return note;
}

} // namespace tollvane
