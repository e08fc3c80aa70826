#include "search/NoteSearchEntry.h"

#include "search/SearchFold.h"

namespace tollvane {

NoteSearchEntry::NoteSearchEntry(const VaultDoc& note)
    : doc(note)
    , foldedTitle(SearchFold::foldedUtf8(note.title))
    , foldedTags(SearchFold::foldedUtf8(note.tags.join(QLatin1Char(' '))))
    , foldedBody(SearchFold::foldedUtf8(note.bodyText))
    , foldedFilename(SearchFold::foldedUtf8(note.filenameStem))
{
    for (const QString& tag : note.tags)
        foldedTagValues << SearchFold::fold(tag);
    // An ASCII body is as long in UTF-8 as in UTF-16.
    bodyIsPlainASCII = note.bodyText.size() == foldedBody.size() && QtPrivate::isAscii(QStringView(note.bodyText));
}

NoteSearchEntry::BodySnippetPlan NoteSearchEntry::bodySnippetPlan(const QString& query) const
{
    const QStringList words = SearchActivation::terms(query);
    if (words.isEmpty())
        return NoBodyMatch {};
    qsizetype bestStart = -1, bestEnd = -1;
    bool typedNonASCII = false;
    for (const QString& word : words) {
        const QByteArray folded = SearchFold::foldedUtf8(word);
        if (folded.isEmpty())
            return Rescan {};
        for (QChar c : word)
            typedNonASCII = typedNonASCII || c.unicode() >= 0x80;
        const qsizetype at = foldedBody.indexOf(folded);
        if (at >= 0 && (bestStart < 0 || at < bestStart)) {
            bestStart = at;
            bestEnd = at + folded.size();
        }
    }
    if (bestStart < 0)
        return NoBodyMatch {};
    if (!bodyIsPlainASCII || typedNonASCII)
        return Rescan {};
    return Utf8Range {bestStart, bestEnd};
}

} // namespace tollvane
