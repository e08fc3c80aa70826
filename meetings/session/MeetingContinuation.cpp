#include "meetings/session/MeetingContinuation.h"

#include "tasks/ActionItem.h"

#include <array>

namespace tollvane {

namespace {

struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
};

const QString kTranscript = QStringLiteral("## Transcript");

// Where the line equal to `heading` starts (followed by a line feed, or by the end when `atEnd`), first match.
qsizetype headingStart(const QString& body, const QString& heading, bool atEnd)
{
    if (body.startsWith(heading + u'\n') || (atEnd && body == heading))
        return 0;
    const qsizetype at = body.indexOf(u'\n' + heading + u'\n');
    if (at >= 0)
        return at + 1;
    if (atEnd && body.endsWith(u'\n' + heading))
        return body.size() - heading.size();
    return -1;
}

// The section's body, from just after its heading's line feed to the next "\n## "; none when the heading starts at
// or after `before`. A "### " sub-heading does not end it.
std::optional<Range> sectionBody(const QString& heading, const QString& body, qsizetype before)
{
    const qsizetype start = headingStart(body, heading, false);
    if (start < 0 || start >= before)
        return std::nullopt;
    const qsizetype from = start + heading.size() + 1;
    // From the heading's own line feed, so an empty section directly followed by a heading ends at once.
    const qsizetype next = body.indexOf(QStringLiteral("\n## "), from - 1);
    const qsizetype end = next < 0 ? body.size() : qMax(next, from);
    return Range {from, end - from};
}

QString withoutTrailingLineFeeds(QString text)
{
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The rebuilt action items with each open task the user had ticked before put back as their ticked line.
QString keepingTicks(const QString& fresh, const QString& old)
{
    QList<std::pair<QString, QString>> ticked; // lower-cased text, the old line
    for (const QString& line : old.split(u'\n')) {
        const auto parsed = ActionItem::parseLine(line);
        if (parsed && parsed->second)
            ticked.append({parsed->first.text.toLower(), line});
    }
    if (ticked.isEmpty())
        return fresh;
    QStringList lines = fresh.split(u'\n');
    for (QString& line : lines) {
        const auto parsed = ActionItem::parseLine(line);
        if (!parsed || parsed->second)
            continue;
        const QString key = parsed->first.text.toLower();
        for (const auto& [text, oldLine] : ticked) {
            if (text == key) {
                line = oldLine;
                break;
            }
        }
    }
    return lines.join(u'\n');
}

} // namespace

std::optional<QString> MeetingContinuation::identity(const std::optional<QUrl>& callURL,
    const std::optional<QString>& appBundleID, const std::optional<QString>& windowTitle)
{
    if (callURL && !callURL->host().isEmpty()) {
        QString path = callURL->path().toLower();
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.isEmpty())
            return std::nullopt;
        return QStringLiteral("url:") + callURL->host().toLower() + path;
    }
    const QString bundle = appBundleID.value_or(QString()).trimmed();
    const QString title = windowTitle.value_or(QString()).trimmed();
    if (!bundle.isEmpty() && !title.isEmpty())
        return QStringLiteral("app:") + bundle + QLatin1Char('|') + title;
    return std::nullopt;
}

bool MeetingContinuation::continues(
    const std::optional<Ended>& last, const std::optional<QString>& identity, const QDateTime& at)
{
    if (!last || !identity || last->identity != identity || last->reason != EndReason::sourceEnded)
        return false;
    const qint64 since = last->endedAt.msecsTo(at);
    return since >= 0 && since <= windowSeconds * 1000; // both ends included
}

std::optional<QString> MeetingContinuation::padToCarry(
    const std::optional<Ended>& last, const std::optional<QString>& identity, const QDateTime& at)
{
    if (!continues(last, identity, at))
        return std::nullopt;
    return last->padText;
}

QString MeetingContinuation::appendSegment(const QString& noteBody, const QString& segment, const QString& clock)
{
    const QString marker = QStringLiteral("---\n\n*Resumed at ") + clock + u'*';
    const QString trimmedSegment = segment.trimmed();
    if (const std::optional<Range> range = sectionBody(kTranscript, noteBody, noteBody.size() + 1)) {
        const QString existing = noteBody.mid(range->start, range->length).trimmed();
        const QString body = (existing.isEmpty() ? marker : existing + QStringLiteral("\n\n") + marker)
            + QStringLiteral("\n\n") + trimmedSegment;
        QString out = noteBody;
        return out.replace(range->start, range->length, u'\n' + body + u'\n');
    }
    return withoutTrailingLineFeeds(noteBody) + QStringLiteral("\n\n") + kTranscript + QStringLiteral("\n\n") + marker
        + QStringLiteral("\n\n") + trimmedSegment + u'\n';
}

std::optional<QString> MeetingContinuation::transcriptText(const QString& noteBody)
{
    const std::optional<Range> range = sectionBody(kTranscript, noteBody, noteBody.size() + 1);
    if (!range)
        return std::nullopt;
    return noteBody.mid(range->start, range->length).trimmed();
}

namespace {

const std::array<QString, 3> kSummaryHeadings {
    QStringLiteral("## Summary"), QStringLiteral("## Decisions"), QStringLiteral("## Action items")};

} // namespace

QString MeetingContinuation::summarySections(const QString& noteBody)
{
    const qsizetype transcriptAt = headingStart(noteBody, kTranscript, true);
    const qsizetype limit = transcriptAt < 0 ? noteBody.size() : transcriptAt;
    QString sections;
    for (const QString& heading : kSummaryHeadings)
        if (const std::optional<Range> range = sectionBody(heading, noteBody, limit))
            sections += heading + u'\n' + noteBody.mid(range->start, range->length).trimmed() + u'\n';
    return sections;
}

QString MeetingContinuation::replaceSummarySections(const QString& noteBody, const MeetingNote& newNote)
{
    QStringList decisions;
    for (const QString& decision : newNote.decisions)
        decisions << QStringLiteral("- ") + decision;
    QStringList items;
    for (const ActionItem& item : newNote.actionItems)
        items << item.renderLine(false);
    const std::array<std::pair<QString, QString>, 3> parts {{
        {kSummaryHeadings[0], newNote.summary.trimmed()},
        {kSummaryHeadings[1], decisions.join(u'\n')},
        {kSummaryHeadings[2], items.join(u'\n')},
    }};
    const QStringList later {QStringLiteral("## Open questions"), QStringLiteral("## My notes"),
        QStringLiteral("## Enhanced notes"), kTranscript};

    QString body = noteBody;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& [heading, fresh] = parts[i];
        if (fresh.isEmpty())
            continue;
        // Headings inside the transcript are never taken for sections.
        const qsizetype transcriptAt = headingStart(body, kTranscript, true);
        const qsizetype limit = transcriptAt < 0 ? body.size() : transcriptAt;
        if (const std::optional<Range> range = sectionBody(heading, body, limit)) {
            const QString text = i == 2 ? keepingTicks(fresh, body.mid(range->start, range->length)) : fresh;
            body.replace(range->start, range->length, u'\n' + text + u'\n');
            continue;
        }
        // A missing section goes in before the first of the sections that follow it.
        QStringList following;
        for (size_t j = i + 1; j < parts.size(); ++j)
            following << parts[j].first;
        following << later;
        qsizetype insertAt = -1;
        for (const QString& next : following) {
            const qsizetype at = headingStart(body, next, false);
            if (at >= 0 && (insertAt < 0 || at < insertAt))
                insertAt = at;
        }
        if (insertAt >= 0)
            body.insert(insertAt, heading + QStringLiteral("\n\n") + fresh + QStringLiteral("\n\n"));
        else
            body = withoutTrailingLineFeeds(body) + QStringLiteral("\n\n") + heading + QStringLiteral("\n\n") + fresh
                + u'\n';
    }
    return body;
}

} // namespace tollvane
