#include "meetings/scratch/TollvaneCloudPadMerge.h"

#include "cleanup/CleanupOutputSanitizer.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "meetings/finalize/MeetingNotesOutline.h"

#include <QDateTime>
#include <QMap>

namespace tollvane {

using apiclient::TollvaneMeeting;
using NotesV3 = TollvaneMeeting::NotesV3;

namespace {

struct PadBlock {
    QString key;
    qsizetype anchor = -1;
    QList<qsizetype> typed;
};

struct PadAdditions {
    QMap<qsizetype, QStringList> nested;
    QMap<qsizetype, QStringList> appended;
    QList<QStringList> newSections;
    QStringList after(qsizetype index) const { return nested.value(index) + appended.value(index); }
};

QString spacesAndTabsTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

QString leadingSpace(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && (text.at(n) == u' ' || text.at(n) == u'\t'))
        ++n;
    return text.left(n);
}

QString clean(const QString& text)
{
    return CleanupOutputSanitizer::enforceEmDashBan(text);
}

// The preamble block first, then one block per heading of the outline, each tied to the pad's line indices.
QList<PadBlock> padBlocks(const QList<TollvaneCloudPadMerge::Line>& lines, const MeetingNotesOutline& outline)
{
    QList<qsizetype> filled;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!MeetingNotesOutline::trimmed(lines.at(i).content).isEmpty())
            filled.append(i);
    qsizetype entry = 0;
    const auto next = [&] {
        const qsizetype k = entry++;
        if (k < filled.size())
            return filled.at(k);
        return filled.isEmpty() ? qsizetype(-1) : filled.last();
    };
    PadBlock preamble;
    for (qsizetype k = 0; k < outline.preamble.size(); ++k)
        preamble.typed.append(next());
    // A plain last line without headings may be a heading being started: nothing goes under it.
    if (outline.headings.isEmpty() && !outline.preamble.isEmpty()
        && MeetingNotesOutline::isFallbackHeading(outline.preamble.last()) && !preamble.typed.isEmpty())
        preamble.typed.removeLast();
    preamble.anchor = preamble.typed.isEmpty() ? -1 : preamble.typed.last();
    QList<PadBlock> blocks {preamble};
    for (const MeetingNotesOutline::Heading& heading : outline.headings) {
        PadBlock block;
        block.key = MeetingNotesOutline::keyForm(heading.name);
        const qsizetype headingLine = next();
        for (qsizetype k = 0; k < heading.lines.size(); ++k)
            block.typed.append(next());
        block.anchor = block.typed.isEmpty() ? headingLine : block.typed.last();
        blocks.append(block);
    }
    return blocks;
}

QStringList callLines(const NotesV3::Bullet& bullet)
{
    QStringList lines {QStringLiteral("- ") + clean(bullet.text)};
    for (const NotesV3::Child& child : bullet.children)
        if (child.source == NotesV3::Source::call)
            lines.append(QStringLiteral("  - ") + clean(child.text));
    return lines;
}

void place(const NotesV3::Topic& topic, const PadBlock& block, const QList<TollvaneCloudPadMerge::Line>& lines,
    PadAdditions& additions)
{
    for (const NotesV3::Bullet& bullet : topic.bullets) {
        if (bullet.source == NotesV3::Source::call) {
            additions.appended[block.anchor] += callLines(bullet);
            continue;
        }
        QList<NotesV3::Child> fromCall;
        for (const NotesV3::Child& child : bullet.children)
            if (child.source == NotesV3::Source::call)
                fromCall.append(child);
        if (fromCall.isEmpty())
            continue;
        const QString wanted = TollvaneCloudPadMerge::comparable(bullet.text);
        std::optional<qsizetype> matched;
        for (const qsizetype index : block.typed)
            if (TollvaneCloudPadMerge::comparable(lines.at(index).content) == wanted) {
                matched = index;
                break;
            }
        for (const NotesV3::Child& child : fromCall) {
            if (matched)
                additions.nested[*matched].append(
                    leadingSpace(lines.at(*matched).content) + QStringLiteral("  - ") + clean(child.text));
            else
                additions.appended[block.anchor].append(QStringLiteral("- ") + clean(child.text));
        }
    }
}

QString headingLine(const QString& heading, bool bare)
{
    const QString cleaned = clean(heading);
    if (bare) {
        QString name = cleaned.trimmed();
        while (name.endsWith(u'.'))
            name.chop(1);
        name = name.trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("### ") + cleaned;
}

QString compose(const QList<TollvaneCloudPadMerge::Line>& lines, const PadAdditions& additions, const QString& pad)
{
    const QString br = pad.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n")
        : pad.contains(u'\r')                              ? QStringLiteral("\r")
                                                           : QStringLiteral("\n");
    QString out;
    for (const QString& added : additions.after(-1))
        out += added + br;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TollvaneCloudPadMerge::Line& line = lines.at(i);
        out += line.content + line.end;
        const QStringList added = additions.after(i);
        if (added.isEmpty())
            continue;
        if (!line.end.isEmpty())
            for (const QString& one : added)
                out += one + br;
        else
            out += br + added.join(br);
    }
    if (!additions.newSections.isEmpty()) {
        if (!out.isEmpty()) {
            if (!out.endsWith(u'\n') && !out.endsWith(u'\r'))
                out += br;
            out += br;
        }
        QStringList sections;
        for (const QStringList& section : additions.newSections)
            sections.append(section.join(br));
        out += sections.join(br + br);
        if (!lines.isEmpty() && !lines.last().end.isEmpty())
            out += br;
    }
    return out;
}

} // namespace

bool TollvaneCloudPadMerge::isOpen(const TollvaneCloudNotes::Gate& gate, const QString& pad)
{
    return gate.useClaude && !pad.trimmed().isEmpty() && !gate.localOnlyAI && gate.pinnedProvider == u"tollvane";
}

QList<TollvaneCloudPadMerge::Line> TollvaneCloudPadMerge::split(const QString& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        const qsizetype width = (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
        lines.append({text.mid(start, i - start), text.mid(i, width)});
        i += width - 1;
        start = i + 1;
    }
    if (start < text.size())
        lines.append({text.mid(start), QString()});
    return lines;
}

QString TollvaneCloudPadMerge::comparable(const QString& line)
{
    QString text = spacesAndTabsTrimmed(line);
    for (const char* prefix : {"- [ ] ", "- [x] ", "- [X] ", "- ", "* ", "+ ", "• "}) {
        const QString mark = QString::fromUtf8(prefix);
        if (text.startsWith(mark)) {
            text = text.mid(mark.size());
            break;
        }
    }
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits) >= u'0' && text.at(digits) <= u'9')
        ++digits;
    if (digits > 0 && (text.mid(digits, 2) == QLatin1String(". ") || text.mid(digits, 2) == QLatin1String(") ")))
        text = text.mid(digits + 2);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start).isSpace() || text.at(start) == u'*'))
        ++start;
    while (end > start && (text.at(end - 1).isSpace() || text.at(end - 1) == u'*'))
        --end;
    return text.mid(start, end - start).toLower();
}

QString TollvaneCloudPadMerge::render(const NotesV3::Note& note, const QString& pad)
{
    const QList<Line> lines = split(pad);
    const MeetingNotesOutline outline = MeetingNotesOutline::parse(pad);
    const QList<PadBlock> blocks = padBlocks(lines, outline);
    const bool bare = !outline.headings.isEmpty() && !outline.hasExplicitHeadings;
    PadAdditions additions;
    QList<bool> used(blocks.size(), false);
    for (const QList<NotesV3::Topic>* list : {&note.topics, &note.sections}) {
        for (const NotesV3::Topic& topic : *list) {
            if (topic.heading.isEmpty()) {
                place(topic, blocks.first(), lines, additions);
                continue;
            }
            const QString key = MeetingNotesOutline::keyForm(topic.heading);
            qsizetype found = -1;
            for (qsizetype b = 1; b < blocks.size() && found < 0; ++b)
                if (!used.at(b) && blocks.at(b).key == key)
                    found = b;
            if (found >= 0) {
                used[found] = true;
                place(topic, blocks.at(found), lines, additions);
                continue;
            }
            QStringList section;
            for (const NotesV3::Bullet& bullet : topic.bullets)
                if (bullet.source == NotesV3::Source::call)
                    section += callLines(bullet);
            if (!section.isEmpty())
                additions.newSections.append(QStringList {headingLine(topic.heading, bare)} + section);
        }
    }
    return compose(lines, additions, pad);
}

void TollvaneCloudPadEnhance::enhance(const QString& pad, const QString& transcript,
    const TollvaneCloudNotes::Gate& gate, const QString& today, const Send& send,
    std::function<void(const TollvaneCloudPad::Outcome&)> done)
{
    using Failure = TollvaneCloudPad::Failure;
    if (!TollvaneCloudPadMerge::isOpen(gate, pad))
        return done(Failure::declined);
    if (pad.toUtf8().size() > NotesV3::maxUserNotesBytes)
        return done(Failure::padTooLarge);
    const TollvaneMeeting::WireTurns wire = TollvaneMeetingNotes::turns(transcript);
    if (wire.turns.isEmpty())
        return done(Failure::noTranscript);
    const NotesV3::Built built = NotesV3::build(wire.turns, wire.known, pad, std::nullopt, {}, today);
    if (const auto* refusal = std::get_if<NotesV3::Refusal>(&built)) {
        switch (*refusal) {
        case NotesV3::Refusal::noTurns:
            return done(Failure::noTranscript);
        case NotesV3::Refusal::invalidTurnID:
        case NotesV3::Refusal::noUserNotes:
            return done(Failure::declined);
        case NotesV3::Refusal::userNotesTooLarge:
            return done(Failure::padTooLarge);
        case NotesV3::Refusal::tooManyTurns:
        case NotesV3::Refusal::turnsTooLarge:
        case NotesV3::Refusal::bodyTooLarge:
            break;
        }
        return done(Failure::callTooLong);
    }
    if (!send)
        return done(Failure::unreachable);
    send(std::get<NotesV3::Request>(built).body, TollvaneMeeting::requestTimeout,
        [pad, done = std::move(done)](const TollvaneAPIProvider::Result& result) {
            if (result.text) {
                const std::optional<NotesV3::Note> note = NotesV3::decode(*result.text);
                if (!note)
                    return done(Failure::serverError);
                return done(TollvaneCloudPad::Enhanced {TollvaneCloudPadMerge::render(*note, pad)});
            }
            if (result.httpStatus == 0 && result.failure == apiclient::TollvaneAPIFailure::unreachable)
                return done(Failure::unreachable);
            done(Failure::serverError);
        });
}

void TollvaneCloudPadEnhance::enhance(const QString& pad, const QString& transcript, const QString& provider,
    std::function<void(const TollvaneCloudPad::Outcome&)> done)
{
    enhance(pad, transcript, MeetingCloudNotes::gate(provider), ClaudeCleaner::todayString(QDateTime::currentDateTime()),
        &TollvaneMeetingNotes::processResult, std::move(done));
}

} // namespace tollvane
