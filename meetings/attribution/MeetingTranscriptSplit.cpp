#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "meetings/attribution/TranscriptText.h"

#include <QStringList>

namespace tollvane {

namespace {

const QStringView kTranscriptHeading = u"## Transcript";
const QStringView kRawHeading = u"## Raw transcript";

struct Line {
    qsizetype start = 0;
    QStringView content; // without its line feed and one carriage return
};

QList<Line> scanLines(const QString& body)
{
    QList<Line> lines;
    const QStringView view(body);
    qsizetype start = 0;
    while (start < view.size()) {
        qsizetype feed = view.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? view.size() : feed;
        QStringView content = view.mid(start, end - start);
        if (content.endsWith(u'\r'))
            content.chop(1);
        lines.append(Line {start, content});
        if (feed < 0)
            break;
        start = feed + 1;
    }
    return lines;
}

// A trimmed line opening with either fence marker toggles the state; lines inside a fence are not looked at.
bool isFenceMarker(QStringView line)
{
    const QStringView t = TranscriptText::trimmedSpacesAndTabs(line);
    return t.startsWith(u"```") || t.startsWith(u"~~~");
}

struct Located {
    QList<Line> lines;
    qsizetype headingIndex = -1;
};

std::optional<Located> locate(const QString& body)
{
    Located found;
    found.lines = scanLines(body);
    const QList<Line>& lines = found.lines;
    bool fenced = false;
    int count = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isFenceMarker(lines[i].content)) {
            fenced = !fenced;
            continue;
        }
        if (!fenced && lines[i].content == kTranscriptHeading && count++ == 0)
            found.headingIndex = i;
    }
    if (count != 1)
        return std::nullopt;
    // The transcript must be the last section, followed at most by one raw transcript section.
    fenced = false;
    bool rawSeen = false;
    for (qsizetype i = found.headingIndex + 1; i < lines.size(); ++i) {
        const QStringView content = lines[i].content;
        if (isFenceMarker(content)) {
            fenced = !fenced;
            continue;
        }
        if (fenced || !MeetingTranscriptSplit::isHeading(content))
            continue;
        if (content == kRawHeading && !rawSeen) {
            rawSeen = true;
            continue;
        }
        return std::nullopt;
    }
    return found;
}

QString joinTrimmed(const QList<Line>& lines, qsizetype from, qsizetype to)
{
    QStringList parts;
    for (qsizetype i = from; i < to; ++i)
        parts.append(lines[i].content.toString());
    return parts.join(QLatin1Char('\n')).trimmed();
}

qsizetype rawHeadingIndex(const QList<Line>& lines, qsizetype heading)
{
    for (qsizetype i = heading + 1; i < lines.size(); ++i)
        if (lines[i].content == kRawHeading)
            return i;
    return -1;
}

} // namespace

bool MeetingTranscriptSplit::isHeading(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    return hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == u' ';
}

std::optional<MeetingTranscriptSplit::Sections> MeetingTranscriptSplit::sections(const QString& body)
{
    const std::optional<Located> found = locate(body);
    if (!found)
        return std::nullopt;
    const QList<Line>& lines = found->lines;
    const qsizetype heading = found->headingIndex;
    Sections s;
    s.headingStart = lines[heading].start;
    s.transcriptStart = heading + 1 < lines.size() ? lines[heading + 1].start : body.size();
    if (const qsizetype raw = rawHeadingIndex(lines, heading); raw >= 0)
        s.rawHeadingStart = lines[raw].start;
    return s;
}

MeetingTranscriptSplit::Parts MeetingTranscriptSplit::split(const QString& body)
{
    const std::optional<Located> found = locate(body);
    if (!found)
        return Parts {body, std::nullopt, std::nullopt, std::nullopt};
    const QList<Line>& lines = found->lines;
    const qsizetype heading = found->headingIndex;
    qsizetype cut = lines[heading].start;
    while (cut > 0 && (body[cut - 1] == u'\n' || body[cut - 1] == u'\r'))
        --cut;
    Parts parts;
    parts.notes = body.left(cut);
    parts.tail = body.mid(cut);
    const qsizetype raw = rawHeadingIndex(lines, heading);
    parts.transcript = joinTrimmed(lines, heading + 1, raw < 0 ? lines.size() : raw);
    if (raw >= 0) {
        for (qsizetype i = raw + 1; i < lines.size(); ++i) {
            const QStringView t = TranscriptText::trimmedSpacesAndTabs(lines[i].content);
            if (t == u"</details>")
                break; // a closed details block before any summary: no raw text
            if (!t.startsWith(u"<summary"))
                continue;
            qsizetype end = i + 1;
            while (end < lines.size() && TranscriptText::trimmedSpacesAndTabs(lines[end].content) != u"</details>")
                ++end;
            parts.rawTranscript = joinTrimmed(lines, i + 1, end);
            break;
        }
    }
    return parts;
}

QString MeetingTranscriptSplit::join(const QString& notes, const QString& tail)
{
    qsizetype end = notes.size();
    while (end > 0 && (notes[end - 1] == u'\n' || notes[end - 1] == u'\r'))
        --end;
    const QStringView kept = QStringView(notes).left(end);
    if (!kept.isEmpty() && !tail.startsWith(u'\n') && !tail.startsWith(u'\r'))
        return kept.toString() + QLatin1Char('\n') + tail;
    return kept.toString() + tail;
}

QList<MeetingTranscriptSplit::Turn> MeetingTranscriptSplit::turns(const QString& transcript)
{
    QList<Turn> out;
    std::optional<QString> speaker;
    QStringList current;
    const auto flush = [&] {
        if (!current.isEmpty())
            out.append(Turn {speaker, current.join(QLatin1Char(' '))});
    };
    for (QStringView line : QStringView(transcript).tokenize(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (TranscriptText::trimmedSpacesAndTabs(line).isEmpty()) {
            flush();
            current.clear();
            speaker.reset();
        } else if (line.startsWith(u"Me: ")) {
            flush();
            speaker = QStringLiteral("Me");
            current = QStringList {line.mid(4).toString()};
        } else if (line.startsWith(u"Them: ")) {
            flush();
            speaker = QStringLiteral("Them");
            current = QStringList {line.mid(6).toString()};
        } else {
            if (current.isEmpty())
                speaker.reset();
            current.append(line.toString());
        }
    }
    flush();
    return out;
}

QList<MeetingTranscriptSplit::Match> MeetingTranscriptSplit::matches(const QList<Turn>& turns, const QString& query)
{
    QList<Match> out;
    if (query.isEmpty())
        return out;
    for (qsizetype t = 0; t < turns.size(); ++t) {
        const QString& text = turns[t].text;
        qsizetype from = 0;
        while (from <= text.size()) {
            const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            out.append(Match {int(t), at, query.size()});
            from = at + std::max<qsizetype>(query.size(), 1);
        }
    }
    return out;
}

} // namespace tollvane
