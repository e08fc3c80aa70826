#include "window/notereader/ReaderInlineText.h"

#include "markdown/CharacterBoundaries.h"
#include "markdown/NoteBlockParser.h"



namespace tollvane {

QString ReaderInlineText::unwrapWikilinks(const QString& text)
{
    return NoteBlockParser::removingWikilinkBrackets(text);
}

QList<ReaderInlineText::Highlight> ReaderInlineText::highlights(
    const QString& unwrapped, qint64 blockIndex, const NoteFindModel& find)
{
    const auto it = find.matchesByBlock().constFind(blockIndex);
    if (it == find.matchesByBlock().cend() || it->isEmpty())
        return {};
    const CharacterBoundaries clusters(unwrapped);
    QList<int> bounds {0};
    for (qsizetype at = 0; at < unwrapped.size();)
        bounds.push_back(int(at = clusters.next(at)));
    const qint64 characters = qint64(bounds.size()) - 1;
    const auto current = find.currentMatch();
    QList<Highlight> out;
    for (const NoteFindMatch& m : *it) {
        if (m.start < 0 || m.length < 0 || m.start > characters || m.start + m.length > characters)
            continue;
        const int from = bounds[m.start];
        const int to = bounds[m.start + m.length];
        out.push_back({TextRange::fromBounds(from, to), current && *current == m});
    }
    return out;
}

std::optional<QString> ReaderInlineText::ownerCaption(const std::optional<QString>& owner)
{
    if (!owner)
        return std::nullopt;
    QString out = u"  "_qs;
    bool wordStart = true;
    for (const QChar c : *owner) {
        if (c.isSpace()) {
            wordStart = true;
            out += c;
            continue;
        }
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

bool ReaderInlineText::isOpenableLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace tollvane
