#include "window/mainmodel/MeetingNoteShare.h"

#include "reader/NoteExport.h"
#include "vault/VaultFrontmatter.h"

#include <QMap>
#include <QRegularExpression>

namespace tollvane {

namespace {

struct Readable {
    QString title;
    QList<std::pair<QString, QString>> meta;
    QString summary;
    QStringList decisions;
    QStringList actionItems;
    QList<std::pair<QString, QString>> extras;
    QStringList transcriptLines;
    bool isEmpty() const
    {
        return summary.isEmpty() && decisions.isEmpty() && actionItems.isEmpty() && extras.isEmpty()
            && transcriptLines.isEmpty();
    }
};

const QStringList& writtenHeadings()
{
    static const QStringList headings {QStringLiteral("summary"), QStringLiteral("decisions"),
        QStringLiteral("action items"), QStringLiteral("transcript"), QStringLiteral("raw transcript")};
    return headings;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString spaceTrimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QStringList frontmatterLines(const QString& markdown)
{
    const QStringList lines = markdown.split(u'\n');
    if (lines.isEmpty() || lines.first() != QLatin1String("---"))
        return {};
    QStringList front;
    for (qsizetype i = 1; i < lines.size() && lines.at(i) != QLatin1String("---"); ++i)
        front.append(lines.at(i));
    return front;
}

QString frontmatterValue(const QString& key, const QStringList& front)
{
    for (const QString& line : front)
        if (line.startsWith(key + u':'))
            return spaceTrimmed(line.mid(key.size() + 1));
    return {};
}

QString unquoted(const QString& value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

QStringList inlineList(const QString& value)
{
    if (!value.startsWith(u'[') || !value.endsWith(u']'))
        return {};
    QStringList items;
    for (const QString& piece : value.mid(1, value.size() - 2).split(u','))
        if (const QString item = spaceTrimmed(piece); !item.isEmpty())
            items.append(item);
    return items;
}

// Fences as the note's own merges read them: after leading spaces, a run of backticks or tildes.
bool isFenceLine(const QString& line)
{
    qsizetype n = 0;
    while (n < line.size() && line.at(n) == u' ')
        ++n;
    const QStringView rest = QStringView(line).mid(n);
    return rest.startsWith(QLatin1String("```")) || rest.startsWith(QLatin1String("~~~"));
}

QString paragraphs(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(QStringLiteral("\n\n")))
        if (const QString p = piece.trimmed(); !p.isEmpty())
            out.append(QStringLiteral("<p>") + MeetingNoteShare::escaped(p) + QStringLiteral("</p>"));
    return out.isEmpty() ? QString() : out.join(u'\n') + u'\n';
}

QString keptLines(const QString& body)
{
    QString out;
    QStringList bullets;
    const auto flush = [&] {
        if (bullets.isEmpty())
            return;
        QStringList items;
        for (const QString& bullet : bullets)
            items.append(QStringLiteral("<li>") + MeetingNoteShare::escaped(bullet) + QStringLiteral("</li>"));
        out += QStringLiteral("<ul>\n") + items.join(u'\n') + QStringLiteral("\n</ul>\n");
        bullets.clear();
    };
    for (const QString& raw : body.split(u'\n')) {
        const QString line = spaceTrimmed(raw);
        if (line.isEmpty()) {
            flush();
            continue;
        }
        if (line.startsWith(QLatin1String("- "))) {
            bullets.append(spaceTrimmed(line.mid(2)));
            continue;
        }
        flush();
        qsizetype hashes = 0;
        while (hashes < line.size() && line.at(hashes) == u'#')
            ++hashes;
        const QString rest = spaceTrimmed(line.mid(hashes));
        if (hashes >= 1 && hashes <= 6 && !rest.isEmpty())
            out += QStringLiteral("<h3>") + MeetingNoteShare::escaped(rest) + QStringLiteral("</h3>\n");
        else
            out += QStringLiteral("<p>") + MeetingNoteShare::escaped(line) + QStringLiteral("</p>\n");
    }
    flush();
    return out;
}

Readable readable(const MeetingNoteShare::SavedNote& saved, bool includeTranscript)
{
    const MeetingNote& note = saved.note;
    const auto plain = &MeetingNoteShare::plainText;
    Readable r;
    r.title = plain(note.title);
    QStringList attendees;
    for (const QString& name : note.attendees)
        if (const QString shown = plain(name); !shown.isEmpty())
            attendees.append(shown);
    if (!attendees.isEmpty())
        r.meta.append({QStringLiteral("Attendees"), attendees.join(QStringLiteral(", "))});
    if (const QString app = plain(note.appName); !app.isEmpty())
        r.meta.append({QStringLiteral("App"), app});
    if (const QString used = plain(note.meetingTemplate); !used.isEmpty())
        r.meta.append({QStringLiteral("Template"), used});
    r.summary = plain(note.summary).trimmed();
    for (const QString& decision : note.decisions)
        if (const QString shown = plain(decision); !shown.isEmpty())
            r.decisions.append(shown);
    for (const ActionItem& item : note.actionItems)
        if (const QString shown = plain(item.renderLine(false).mid(6)); !shown.isEmpty())
            r.actionItems.append(shown);
    for (const MeetingNoteShare::ExtraSection& extra : saved.extras) {
        const QString heading = plain(extra.heading);
        const QString body = plain(extra.body);
        if (!heading.isEmpty() || !body.isEmpty())
            r.extras.append({heading, body});
    }
    if (includeTranscript)
        if (const QString transcript = plain(note.transcript).trimmed(); !transcript.isEmpty())
            r.transcriptLines = transcript.split(u'\n');
    return r;
}

QString markdownBody(const Readable& r)
{
    QString md;
    for (const auto& [label, value] : r.meta)
        md += label + QStringLiteral(": ") + value + u'\n';
    if (!r.meta.isEmpty())
        md += u'\n';
    if (!r.summary.isEmpty())
        md += QStringLiteral("## Summary\n\n") + r.summary + QStringLiteral("\n\n");
    const auto list = [](const QStringList& items, const QString& mark) {
        QStringList lines;
        for (const QString& item : items)
            lines.append(mark + item);
        return lines.join(u'\n');
    };
    if (!r.decisions.isEmpty())
        md += QStringLiteral("## Decisions\n\n") + list(r.decisions, QStringLiteral("- ")) + QStringLiteral("\n\n");
    if (!r.actionItems.isEmpty())
        md += QStringLiteral("## Action items\n\n") + list(r.actionItems, QStringLiteral("- [ ] "))
            + QStringLiteral("\n\n");
    if (!r.extras.isEmpty()) {
        md += QStringLiteral("## Notes\n\n");
        for (const auto& [heading, body] : r.extras) {
            if (!heading.isEmpty())
                md += QStringLiteral("### ") + heading + QStringLiteral("\n\n");
            if (const QString demoted = MeetingNoteShare::demotedHeadings(body); !demoted.isEmpty())
                md += demoted + QStringLiteral("\n\n");
        }
    }
    if (!r.transcriptLines.isEmpty())
        md += QStringLiteral("## Transcript\n\n") + r.transcriptLines.join(u'\n') + u'\n';
    return md.trimmed() + u'\n';
}

const char* const kPageHead = "<style>\n"
                              ":root { color-scheme: light dark; }\n"
                              "body { margin: 0; padding: 2.5rem 1.25rem; background: #fbfaf8; color: #1c1b19;\n"
                              "       font: 16px/1.6 -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, "
                              "sans-serif; }\n"
                              "article { max-width: 42rem; margin: 0 auto; }\n"
                              "h1 { font-size: 1.9rem; line-height: 1.2; margin: 0 0 1rem; }\n"
                              "h2 { font-size: 1.15rem; margin: 2rem 0 0.5rem; letter-spacing: 0.01em; }\n"
                              "h3 { font-size: 1rem; margin: 1.25rem 0 0.4rem; }\n"
                              "p { margin: 0 0 1rem; }\n"
                              "ul { margin: 0 0 1rem; padding-left: 1.2rem; }\n"
                              "li { margin: 0 0 0.35rem; }\n"
                              ".meta { display: flex; flex-wrap: wrap; gap: 0.35rem 1rem; margin: 0 0 1.5rem;\n"
                              "        padding: 0 0 1.25rem; border-bottom: 1px solid #e2ded6;\n"
                              "        font-size: 0.9rem; color: #5d574d; }\n"
                              ".tasks { list-style: none; padding-left: 0; }\n"
                              ".tasks li::before { content: \"\\2610\"; margin-right: 0.5rem; color: #8a8378; }\n"
                              ".talk p { margin: 0 0 0.6rem; }\n"
                              "@media (prefers-color-scheme: dark) {\n"
                              "  body { background: #171614; color: #ece8e1; }\n"
                              "  .meta { color: #a29b90; border-bottom-color: #332f2a; }\n"
                              "}\n"
                              "</style>\n"
                              "</head>\n"
                              "<body>\n"
                              "<article>\n";

QString htmlDocument(const Readable& r)
{
    const auto esc = &MeetingNoteShare::escaped;
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>")
        + esc(r.title) + QStringLiteral("</title>\n") + QString::fromUtf8(kPageHead);
    html += QStringLiteral("<h1>") + esc(r.title) + QStringLiteral("</h1>\n");
    if (!r.meta.isEmpty()) {
        QStringList spans;
        for (const auto& [label, value] : r.meta)
            spans.append(QStringLiteral("<span>") + esc(label) + QStringLiteral(": ") + esc(value)
                + QStringLiteral("</span>"));
        html += QStringLiteral("<p class=\"meta\">\n") + spans.join(u'\n') + QStringLiteral("\n</p>\n");
    }
    if (!r.summary.isEmpty())
        html += QStringLiteral("<h2>Summary</h2>\n") + paragraphs(r.summary);
    const auto items = [&esc](const QStringList& list) {
        QStringList out;
        for (const QString& item : list)
            out.append(QStringLiteral("<li>") + esc(item) + QStringLiteral("</li>"));
        return out.join(u'\n');
    };
    if (!r.decisions.isEmpty())
        html += QStringLiteral("<h2>Decisions</h2>\n<ul>\n") + items(r.decisions) + QStringLiteral("\n</ul>\n");
    if (!r.actionItems.isEmpty())
        html += QStringLiteral("<h2>Action items</h2>\n<ul class=\"tasks\">\n") + items(r.actionItems)
            + QStringLiteral("\n</ul>\n");
    if (!r.extras.isEmpty()) {
        html += QStringLiteral("<h2>Notes</h2>\n<div class=\"kept\">\n");
        for (const auto& [heading, body] : r.extras) {
            if (!heading.isEmpty())
                html += QStringLiteral("<h3>") + esc(heading) + QStringLiteral("</h3>\n");
            html += keptLines(body);
        }
        html += QStringLiteral("</div>\n");
    }
    if (!r.transcriptLines.isEmpty()) {
        QStringList lines;
        for (const QString& line : r.transcriptLines)
            lines.append(QStringLiteral("<p>") + esc(line) + QStringLiteral("</p>"));
        html += QStringLiteral("<h2>Transcript</h2>\n<div class=\"talk\">\n") + lines.join(u'\n')
            + QStringLiteral("\n</div>\n");
    }
    return html + QStringLiteral("</article>\n</body>\n</html>\n");
}

} // namespace

QString MeetingNoteShare::escaped(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    return out;
}

QString MeetingNoteShare::plainText(const QString& text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression aliased(
        QStringLiteral("\\[\\[([^\\]|]*)\\|([^\\]]*)\\]\\]"), QRegularExpression::MultilineOption);
    static const QRegularExpression linked(QStringLiteral("\\[\\[([^\\]]*)\\]\\]"), QRegularExpression::MultilineOption);
    static const QRegularExpression deepLink(QStringLiteral("tollvane:\\/\\/\\S*"), QRegularExpression::MultilineOption);
    static const QRegularExpression doubledSpace(QStringLiteral("[ \\t]{2,}"), QRegularExpression::MultilineOption);
    static const QRegularExpression trailing(QStringLiteral("[ \\t]+$"), QRegularExpression::MultilineOption);
    QString out = text;
    out.replace(aliased, QStringLiteral("\\2"));
    out.replace(linked, QStringLiteral("\\1"));
    if (out.contains(QLatin1String("tollvane:"))) {
        out.replace(deepLink, QString());
        out.replace(doubledSpace, QStringLiteral(" "));
        out.replace(trailing, QString());
    }
    return out;
}

QString MeetingNoteShare::demotedHeadings(const QString& text)
{
    QStringList lines = text.split(u'\n');
    bool inFence = false;
    for (QString& line : lines) {
        if (isFenceLine(line)) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        qsizetype n = 0;
        while (n < line.size() && line.at(n) == u'#')
            ++n;
        if (n >= 1 && n <= 6 && n < line.size() && line.at(n) == u' ')
            line = QString(std::min<qsizetype>(n + 2, 6), u'#') + line.mid(n);
    }
    return lines.join(u'\n');
}

MeetingNoteShare::SavedNote MeetingNoteShare::savedNote(const QString& savedMarkdown, const QString& fallbackTitle)
{
    const QStringList front = frontmatterLines(savedMarkdown);
    const QString body = VaultLibrary::body(savedMarkdown);
    const QStringList lines = body.split(u'\n');

    QList<std::pair<QString, QString>> sections;
    std::optional<std::pair<QString, QStringList>> open;
    QStringList preambleLines;
    const auto close = [&] {
        if (open)
            sections.append({open->first, open->second.join(u'\n').trimmed()});
    };
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("## "))) {
            close();
            open = std::pair<QString, QStringList> {spaceTrimmed(line.mid(3)), {}};
        } else if (open) {
            open->second.append(line);
        } else if (!spaceTrimmed(line).startsWith(u'>')) {
            preambleLines.append(line);
        }
    }
    close();
    const QString preamble = preambleLines.join(u'\n').trimmed();

    SavedNote saved;
    QMap<QString, QString> written;
    if (!sections.isEmpty() && !preamble.isEmpty())
        saved.extras.append({QString(), preamble});
    for (const auto& [heading, text] : sections) {
        const QString key = heading.toLower();
        if (writtenHeadings().contains(key) && !written.contains(key))
            written.insert(key, text);
        else
            saved.extras.append({heading, text});
    }

    MeetingNote& note = saved.note;
    const QString title = unquoted(frontmatterValue(QStringLiteral("title"), front));
    note.title = title.isEmpty() ? fallbackTitle : title;
    note.attendees = inlineList(frontmatterValue(QStringLiteral("attendees"), front));
    note.summary = written.value(QStringLiteral("summary"));
    for (const QString& line : written.value(QStringLiteral("decisions")).split(u'\n'))
        if (const QString t = spaceTrimmed(line); t.startsWith(QLatin1String("- ")))
            if (const QString decision = spaceTrimmed(t.mid(2)); !decision.isEmpty())
                note.decisions.append(decision);
    for (const QString& line : written.value(QStringLiteral("action items")).split(u'\n'))
        if (const auto parsed = ActionItem::parseLine(line))
            note.actionItems.push_back(parsed->first);
    if (written.contains(QStringLiteral("transcript")))
        note.transcript = written.value(QStringLiteral("transcript"));
    else if (sections.isEmpty())
        note.transcript = preamble;
    QStringList raw;
    for (const QString& line : written.value(QStringLiteral("raw transcript")).split(u'\n')) {
        const QString t = spaceTrimmed(line);
        if (!t.startsWith(QLatin1String("<details")) && !t.startsWith(QLatin1String("</details"))
            && !t.startsWith(QLatin1String("<summary")))
            raw.append(line);
    }
    note.rawTranscript = raw.join(u'\n').trimmed();
    note.appName = unquoted(frontmatterValue(QStringLiteral("app"), front));
    note.meetingTemplate = unquoted(frontmatterValue(QStringLiteral("template"), front));
    note.source = QStringLiteral("marrowbeck");
    return saved;
}

MeetingNoteShare::ShareArtifact MeetingNoteShare::artifact(const SavedNote& saved, Format format, bool polished)
{
    const Readable r = readable(saved, polished);
    ShareArtifact a;
    const QString stem = NoteExport::sanitizedStem(saved.note.title);
    switch (format) {
    case Format::markdown:
        a.filename = stem + QStringLiteral(".md");
        a.uti = QStringLiteral("net.daringfireball.markdown");
        a.data = (QStringLiteral("# ") + plainText(saved.note.title) + QStringLiteral("\n\n") + markdownBody(r)).toUtf8();
        break;
    case Format::pdf:
        a.filename = stem + QStringLiteral(".pdf");
        a.uti = QStringLiteral("com.adobe.pdf");
        a.data = markdownBody(r).toUtf8();
        break;
    case Format::webPage:
        a.filename = stem + QStringLiteral(".html");
        a.uti = QStringLiteral("public.html");
        a.data = htmlDocument(r).toUtf8();
        break;
    }
    a.isEmptyBody = r.isEmpty();
    return a;
}

} // namespace tollvane
