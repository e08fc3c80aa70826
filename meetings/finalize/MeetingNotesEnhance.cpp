#include "meetings/finalize/MeetingNotesEnhance.h"

#include "design/L10n.h"

#include <QStringList>
#include <optional>

namespace tollvane {

namespace {

bool isFenceLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ')
        ++i;
    const QStringView rest = line.mid(i);
    return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

const QString enhancedHeading = QStringLiteral("## Enhanced notes\n");
const QString myNotesHeading = QStringLiteral("## My notes\n");

// The start of the first "## Transcript" line outside a fence, walked as sectionEnd walks (an unclosed fence ends
// at the first such line after its opener); -1 when there is none.
qsizetype transcriptHeadingLine(const QString& body)
{
    bool inFence = false;
    qsizetype candidate = -1; // none
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype end = body.indexOf(u'\n', start);
        if (end < 0)
            break; // the heading needs its line feed
        const QStringView line = QStringView(body).mid(start, end - start);
        if (isFenceLine(line)) {
            inFence = !inFence;
            candidate = -1;
        } else if (start > 0 && line == u"## Transcript") {
            if (!inFence)
                return start;
            if (candidate < 0)
                candidate = start;
        }
        start = end + 1;
    }
    return inFence ? candidate : -1;
}

// Where the body of the section under `heading` (with its line feed) starts: at the note's start or after its
// first line; -1 when there is none.
qsizetype sectionBodyStart(const QString& body, const QString& heading)
{
    if (body.startsWith(heading))
        return heading.size();
    if (const qsizetype match = body.indexOf(u'\n' + heading); match >= 0)
        return match + 1 + heading.size();
    return -1;
}

// The body with a new section: right above "## Transcript" with a blank line, else after the body's last line.
QString withNewSection(const QString& body, const QString& heading, const QString& sectionText)
{
    const QString block = u'\n' + heading + u'\n' + sectionText + u'\n';
    if (const qsizetype transcript = transcriptHeadingLine(body); transcript > 0)
        return body.left(transcript - 1) + block + body.mid(transcript - 1);
    QString trimmedBody = body;
    while (trimmedBody.endsWith(u'\n'))
        trimmedBody.chop(1);
    if (trimmedBody.isEmpty())
        return block.mid(1);
    return trimmedBody + u'\n' + block;
}

} // namespace

QString ScratchPadMerge::demotingHeadings(const QString& text)
{
    QStringList lines = text.split(u'\n');
    bool inFence = false;
    for (QString& line : lines) {
        if (isFenceLine(line))
            inFence = !inFence;
        else if (inFence)
            continue;
        else if (line.startsWith(QStringLiteral("## ")))
            line = QStringLiteral("### ") + line.mid(3);
        else if (line.startsWith(QStringLiteral("# ")))
            line = QStringLiteral("### ") + line.mid(2);
    }
    return lines.join(u'\n');
}

qsizetype ScratchPadMerge::sectionEnd(const QString& text, qsizetype from)
{
    bool inFence = false;
    qsizetype candidate = -1; // none
    qsizetype start = from;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).mid(start, end - start);
        if (isFenceLine(line)) {
            inFence = !inFence;
            candidate = -1;
        } else if (line.startsWith(u"## ")) {
            if (!inFence)
                return start - 1;
            if (candidate < 0)
                candidate = start - 1;
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    if (inFence && candidate >= 0)
        return candidate;
    return text.size();
}

QString ScratchPadMerge::removingSection(const QString& body)
{
    qsizetype removalStart = 0, walkStart = 0;
    if (body.startsWith(myNotesHeading)) {
        walkStart = myNotesHeading.size();
    } else {
        const qsizetype match = body.indexOf(u'\n' + myNotesHeading);
        if (match < 0)
            return body;
        removalStart = match;
        walkStart = match + 1 + myNotesHeading.size();
    }
    const qsizetype removalEnd = sectionEnd(body, walkStart);
    QString result = body.left(removalStart) + body.mid(removalEnd);
    if (removalStart == 0) {
        while (result.startsWith(u'\n'))
            result.remove(0, 1);
    } else if (removalEnd == body.size()) {
        while (result.endsWith(u'\n'))
            result.chop(1);
        result += u'\n';
    }
    return result;
}

QString ScratchPadMerge::decide(const QString& noteBody, const QString& scratchText)
{
    const QString notes = demotingHeadings(scratchText.trimmed());
    if (notes.isEmpty())
        return noteBody;

    const qsizetype bodyStart = sectionBodyStart(noteBody, myNotesHeading);
    if (bodyStart >= 0) {
        const qsizetype bodyEnd = sectionEnd(noteBody, bodyStart);
        const QString existing = noteBody.mid(bodyStart, qMax<qsizetype>(0, bodyEnd - bodyStart)).trimmed();
        if (!existing.isEmpty() && existing.endsWith(notes))
            return noteBody;
        const QString section = existing.isEmpty()
            ? u'\n' + notes + u'\n'
            : u'\n' + existing + QStringLiteral("\n\n") + notes + u'\n';
        return noteBody.left(bodyStart) + section + noteBody.mid(bodyEnd);
    }

    return withNewSection(noteBody, myNotesHeading, notes);
}

QString MeetingNotesEnhance::decideSection(const QString& noteBody, const QString& enhancedText)
{
    const QString enhanced = ScratchPadMerge::demotingHeadings(enhancedText.trimmed());
    if (enhanced.isEmpty())
        return noteBody;

    const qsizetype bodyStart = sectionBodyStart(noteBody, enhancedHeading);
    if (bodyStart >= 0) {
        const qsizetype bodyEnd = ScratchPadMerge::sectionEnd(noteBody, bodyStart);
        if (noteBody.mid(bodyStart, qMax<qsizetype>(0, bodyEnd - bodyStart)).trimmed() == enhanced)
            return noteBody;
        return noteBody.left(bodyStart) + u'\n' + enhanced + u'\n' + noteBody.mid(bodyEnd);
    }

    return withNewSection(noteBody, enhancedHeading, enhanced);
}

QString MeetingNoteAssembly::unavailableNotice()
{
    return QStringLiteral(
        "Notes enhance is not available on Tollvane Cloud yet. Your notes are saved as you typed them.");
}

QString MeetingNoteAssembly::failedNotice()
{
    return L10n::string(QStringLiteral("library.meeting_notes.enhance_failed"), QStringLiteral("Library"),
        QStringLiteral("Could not enhance your notes this time. Your notes are saved as you typed them."));
}

bool MeetingNoteAssembly::replacesMyNotes(const std::optional<QString>& enhancedUserNotes)
{
    if (!enhancedUserNotes)
        return false;
    const QString text = enhancedUserNotes->trimmed();
    return !text.isEmpty() && !text.startsWith(unavailableNotice()) && !text.startsWith(failedNotice());
}

std::optional<QString> MeetingNoteAssembly::typedNotesToKeep(
    const QString& scratch, const std::optional<QString>& enhancedUserNotes)
{
    if (!replacesMyNotes(enhancedUserNotes))
        return std::nullopt;
    const QString text = scratch.trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace tollvane
