#include "meetings/finalize/MeetingNotesOutline.h"

namespace tollvane {

namespace {

bool isWhite(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isListDigit(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Number_DecimalDigit || cat == QChar::Number_Letter || cat == QChar::Number_Other;
}

bool isIndented(const QString& line)
{
    return !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t');
}

std::optional<int> markdownHeadingPrefixLength(const QString& text)
{
    int count = 0;
    while (count < text.size() && text[count] == u'#')
        ++count;
    if (count < 1 || count > 6 || count >= text.size() || text[count] != u' ')
        return std::nullopt;
    return count;
}

bool isCandidate(const QString& line)
{
    return !isIndented(line) && !MeetingNotesOutline::isBullet(line)
        && !MeetingNotesOutline::headingName(line).isEmpty();
}

bool isBoldWrapped(const QString& text)
{
    const qsizetype pieces = text.split(QStringLiteral("**")).size();
    const bool starts = text.startsWith(QStringLiteral("**")), ends = text.endsWith(QStringLiteral("**"));
    return (pieces == 2 && (starts || ends)) || (pieces == 3 && starts && ends);
}

bool isExplicitHeading(const QString& line)
{
    if (!isCandidate(line))
        return false;
    const QString text = MeetingNotesOutline::trimmed(line);
    return markdownHeadingPrefixLength(text).has_value() || isBoldWrapped(text);
}

} // namespace

QString MeetingNotesOutline::trimmed(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isWhite(text[from]))
        ++from;
    while (to > from && isWhite(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString MeetingNotesOutline::keyForm(const QString& name)
{
    return trimmed(name).toLower();
}

bool MeetingNotesOutline::isBullet(const QString& line)
{
    const QString text = trimmed(line);
    for (const char16_t* marker : {u"- ", u"* ", u"+ ", u"\u2022 "})
        if (text.startsWith(QStringView(marker)))
            return true;
    qsizetype digits = 0;
    while (digits < text.size() && isListDigit(text[digits]))
        ++digits;
    if (digits == 0 || digits + 1 >= text.size())
        return false;
    return (text[digits] == u'.' || text[digits] == u')') && text[digits + 1] == u' ';
}

QString MeetingNotesOutline::headingName(const QString& line)
{
    QString text = trimmed(line);
    if (const auto prefix = markdownHeadingPrefixLength(text))
        text = text.mid(*prefix);
    text = trimmed(text);
    while (text.startsWith(u'*'))
        text.remove(0, 1);
    while (text.endsWith(u'*'))
        text.chop(1);
    return trimmed(text);
}

bool MeetingNotesOutline::isFallbackHeading(const QString& line)
{
    return isCandidate(line) && !trimmed(line).endsWith(u'.');
}

MeetingNotesOutline MeetingNotesOutline::parse(const QString& notes)
{
    QString text = notes;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList kept;
    for (const QString& line : text.split(u'\n'))
        if (!trimmed(line).isEmpty())
            kept.append(line);
    MeetingNotesOutline outline;
    if (kept.isEmpty())
        return outline;

    const bool explicitMode = std::any_of(kept.begin(), kept.end(), isExplicitHeading);
    std::optional<Heading> current;
    for (const QString& line : kept) {
        const bool opens = explicitMode ? isExplicitHeading(line) : isFallbackHeading(line);
        if (opens) {
            if (current)
                outline.headings.append(*current);
            current = Heading {headingName(line), {}};
        } else if (current) {
            current->lines.append(line);
        } else {
            outline.preamble.append(line);
        }
    }
    if (current)
        outline.headings.append(*current);

    if (explicitMode) {
        outline.hasExplicitHeadings = true;
        return outline;
    }
    // One inferred heading with nothing under it is a plain line, not structure.
    const bool accepted
        = outline.headings.size() >= 2 || (outline.headings.size() == 1 && !outline.headings.first().lines.isEmpty());
    if (!accepted)
        return MeetingNotesOutline {kept, {}, false};
    return outline;
}

} // namespace tollvane
