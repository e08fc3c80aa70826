#include "semantic/SemanticChunker.h"

#include "meetings/attribution/TranscriptTurns.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace tollvane {

namespace {

// Whether a UTF-16 unit is a whole character that never joins a neighbour into one cluster: below U+0300 all but CR
// (CR LF is one), and the letters, punctuation and symbols of the common scripts past it that are neither marks,
// format characters, Hangul jamo nor halves of a pair. A text of such units has its units as its characters, which
// spares the boundary finder on most notes (planning chunks every note at every scan).
bool standsAlone(char16_t c)
{
    if (c < 0x300)
        return c != u'\r';
    static constexpr std::pair<char16_t, char16_t> ranges[] = {
        {0x0370, 0x0482}, // Greek and Coptic, Cyrillic up to its combining marks
        {0x048A, 0x052F}, // the rest of Cyrillic
        {0x05D0, 0x05EA}, // Hebrew letters
        {0x0620, 0x064A}, // Arabic letters before the vowel marks
        {0x0660, 0x066F}, // Arabic digits and letters past the marks
        {0x0671, 0x06D3}, // up to the Quranic marks
        {0x1E00, 0x1EFF}, // Latin Extended Additional
        {0x2010, 0x2027}, // dashes, quotes, bullets, ellipsis
        {0x2030, 0x205E}, // per mille, primes and the rest of the punctuation before the invisible operators
        {0x20A0, 0x20BF}, // currency signs
        {0x2100, 0x2BFF}, // letterlike symbols, arrows, mathematical and technical signs, shapes
        {0x3000, 0x3029}, // CJK punctuation
        {0x3041, 0x3096}, // Hiragana
        {0x30A0, 0x30FF}, // Katakana
        {0x3400, 0x4DBF}, // CJK ideographs, extension A
        {0x4E00, 0x9FFF}, // CJK unified ideographs
        {0xFF01, 0xFF9D}, // full-width forms before the sound marks
    };
    for (const auto& [from, to] : ranges)
        if (c >= from && c <= to)
            return true;
    return false;
}

bool everyUnitIsACharacter(QStringView text)
{
    // Most text stays below U+0300 throughout: one pass the compiler can widen, the table only for the rest.
    const char16_t* units = text.utf16();
    unsigned beyond = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        beyond |= unsigned(units[i] >= 0x300) | unsigned(units[i] == u'\r');
    if (beyond == 0)
        return true;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!standsAlone(units[i]))
            return false;
    return true;
}

// Calls `f` with every line of the text as SemanticChunker::lines() splits it.
template<typename F> void forEachLine(QStringView text, F&& f)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == 0x0b || c == 0x0c || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            f(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    f(text.mid(start));
}

struct TextSpan {
    QString text;
    int startLine = 0;
    int endLine = 0;
};

// A text as its grapheme clusters, with the whitespace and line-feed marks the cuts ask about.
struct Clusters {
    explicit Clusters(const QString& text)
        : source(text)
    {
        if (everyUnitIsACharacter(text)) {
            for (qsizetype at = 0; at <= text.size(); ++at)
                starts.push_back(at);
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            qsizetype at = 0;
            while (at < text.size()) {
                qsizetype next = finder.toNextBoundary();
                if (next < 0 || next <= at)
                    next = at + 1;
                starts.push_back(at);
                at = next;
            }
            starts.push_back(text.size());
        }
        const qsizetype n = count();
        space.resize(std::size_t(n));
        newlinesBefore.resize(std::size_t(n) + 1, 0);
        for (qsizetype i = 0; i < n; ++i) {
            space[std::size_t(i)] = text.at(starts[std::size_t(i)]).isSpace();
            const bool lineFeed = text.at(starts[std::size_t(i)]) == u'\n';
            newlinesBefore[std::size_t(i) + 1] = newlinesBefore[std::size_t(i)] + (lineFeed ? 1 : 0);
        }
    }
    qsizetype count() const { return qsizetype(starts.size()) - 1; }
    bool isSpace(qsizetype i) const { return space[std::size_t(i)]; }
    bool isPeriod(qsizetype i) const
    {
        return starts[std::size_t(i) + 1] - starts[std::size_t(i)] == 1 && source.at(starts[std::size_t(i)]) == u'.';
    }
    // Clusters [a, b) without the whitespace at both ends, and how many are left.
    std::pair<QString, qsizetype> trimmed(qsizetype a, qsizetype b) const
    {
        while (a < b && isSpace(a))
            ++a;
        while (b > a && isSpace(b - 1))
            --b;
        return {source.mid(starts[std::size_t(a)], starts[std::size_t(b)] - starts[std::size_t(a)]), b - a};
    }

    const QString& source;
    std::vector<qsizetype> starts;
    std::vector<bool> space;
    std::vector<int> newlinesBefore;
};

qsizetype characterCount(const QString& text)
{
    if (everyUnitIsACharacter(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

// The group's lines joined by line feeds, without the whitespace at both ends: the lines are not blank, so only
// the first one's start and the last one's end are trimmed. Built in one buffer of its final size.
void appendParagraph(const std::vector<QStringView>& group, int firstLine, QList<TextSpan>& out)
{
    if (group.empty())
        return;
    QStringView first = group.front();
    while (!first.isEmpty() && isSpace(first.front()))
        first = first.mid(1);
    QStringView last = group.size() == 1 ? first : group.back();
    while (!last.isEmpty() && isSpace(last.back()))
        last.chop(1);
    if (group.size() == 1) {
        if (!last.isEmpty())
            out.append({last.toString(), firstLine, firstLine});
        return;
    }
    qsizetype size = first.size() + last.size() + qsizetype(group.size()) - 1;
    for (std::size_t i = 1; i + 1 < group.size(); ++i)
        size += group[i].size();
    QString text;
    text.reserve(size);
    text.append(first);
    for (std::size_t i = 1; i + 1 < group.size(); ++i) {
        text.append(QLatin1Char('\n'));
        text.append(group[i]);
    }
    text.append(QLatin1Char('\n'));
    text.append(last);
    out.append({std::move(text), firstLine, firstLine + int(group.size()) - 1});
}

QList<TextSpan> paragraphs(const QString& text)
{
    QList<TextSpan> out;
    std::vector<QStringView> group;
    int first = 0, number = 0;
    forEachLine(text, [&](QStringView line) {
        ++number;
        if (isBlank(line)) {
            appendParagraph(group, first, out);
            group.clear();
        } else if (SemanticChunker::isHeading(line)) {
            appendParagraph(group, first, out);
            group.assign(1, line);
            first = number;
        } else {
            if (group.empty())
                first = number;
            group.push_back(line);
        }
    });
    appendParagraph(group, first, out);
    return out;
}

// An over-long paragraph in windows of `limit` characters, each cut at its last sentence end, else its last
// whitespace, else hard.
void splitLong(const TextSpan& paragraph, qsizetype limit, bool anchorWholeParagraph, QList<TextSpan>& out)
{
    // No more units than the limit: no more characters either.
    if (paragraph.text.size() <= limit) {
        out.append(paragraph);
        return;
    }
    const Clusters c(paragraph.text);
    const qsizetype n = c.count();
    if (n <= limit) {
        out.append(paragraph);
        return;
    }
    auto emitPiece = [&](qsizetype s, qsizetype end) {
        const auto [text, k] = c.trimmed(s, end);
        if (k == 0)
            return;
        if (anchorWholeParagraph) {
            out.append({text, paragraph.startLine, paragraph.endLine});
            return;
        }
        const qsizetype last = std::min(std::max(s, s + k - 1), n - 1);
        out.append({text, paragraph.startLine + c.newlinesBefore[std::size_t(s)],
            paragraph.startLine + c.newlinesBefore[std::size_t(last)]});
    };
    qsizetype s = 0;
    while (true) {
        const qsizetype e = s + limit;
        qsizetype cut = -1;
        for (qsizetype at = e; at >= s + 2 && cut < 0; --at)
            if (c.isPeriod(at - 1) && c.isSpace(at))
                cut = at;
        for (qsizetype at = e; at >= s + 1 && cut < 0; --at)
            if (c.isSpace(at))
                cut = at;
        if (cut < 0)
            cut = e;
        emitPiece(s, cut);
        qsizetype p = cut;
        while (p < n && c.isSpace(p))
            ++p;
        if (p >= n)
            return;
        if (n - p <= limit) {
            emitPiece(p, n);
            return;
        }
        s = p;
    }
}

// Neighbouring pieces joined by `separator` while the whole stays within the limit; counts are added, not
// recounted. Each chunk's text is built once, at its final size.
QList<SemanticChunk> merge(const QList<TextSpan>& pieces, const QString& separator, qsizetype limit)
{
    QList<SemanticChunk> out;
    const qsizetype separatorCount = characterCount(separator);
    qsizetype from = 0; // the open chunk's pieces: [from, to)
    qsizetype openCount = 0;
    const auto close = [&](qsizetype to) {
        if (to - from == 1) {
            out.append({pieces[from].text, pieces[from].startLine, pieces[from].endLine});
            return;
        }
        qsizetype size = separator.size() * (to - from - 1);
        for (qsizetype i = from; i < to; ++i)
            size += pieces[i].text.size();
        QString text;
        text.reserve(size);
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                text.append(separator);
            text.append(pieces[i].text);
        }
        out.append({std::move(text), pieces[from].startLine, pieces[to - 1].endLine});
    };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const qsizetype count = characterCount(pieces[i].text);
        if (openCount > 0 && openCount + separatorCount + count <= limit) {
            openCount += separatorCount + count;
            continue;
        }
        if (openCount > 0)
            close(i);
        from = i;
        openCount = count;
    }
    if (openCount > 0)
        close(pieces.size());
    return out;
}

} // namespace

qsizetype SemanticChunker::characters(const QString& text)
{
    return characterCount(text);
}

QStringList SemanticChunker::lines(const QString& text)
{
    QStringList out;
    forEachLine(text, [&](QStringView line) { out.append(line.toString()); });
    return out;
}

bool SemanticChunker::isHeading(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return false;
    return i + hashes == line.size() || line[i + hashes].isSpace();
}

QList<SemanticChunk> SemanticChunker::shifted(QList<SemanticChunk> chunks, int by)
{
    for (SemanticChunk& chunk : chunks) {
        chunk.startLine += by;
        chunk.endLine += by;
    }
    return chunks;
}

QList<SemanticChunk> SemanticChunker::chunks(const QString& text, int maxChars)
{
    const qsizetype limit = std::max(maxChars, 1);
    QList<TextSpan> pieces;
    for (const TextSpan& paragraph : paragraphs(text))
        splitLong(paragraph, limit, false, pieces);
    return merge(pieces, QStringLiteral("\n\n"), limit);
}

QList<SemanticChunk> SemanticChunker::transcriptChunks(const QString& text, int maxChars)
{
    const qsizetype limit = std::max(maxChars, 1);
    if (text.isEmpty())
        return {};
    TranscriptTurns::FoldState state;
    QList<std::pair<int, int>> spans;
    int firstBeforeTurns = 0;
    int number = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        ++number;
        const qsizetype before = state.turns.size();
        TranscriptTurns::fold(line, state);
        const bool blank = isBlank(line);
        if (state.turns.size() > before)
            spans.append({number, number});
        else if (!state.turns.isEmpty() && !blank)
            spans.last().second = number;
        else if (state.turns.isEmpty() && !blank && firstBeforeTurns == 0)
            firstBeforeTurns = number;
    }
    const QList<TranscriptTurn> turns = TranscriptTurns::finish(state);
    if (turns.isEmpty() || turns.size() != spans.size())
        return chunks(text, int(limit));
    if (firstBeforeTurns > 0)
        spans.first().first = firstBeforeTurns;
    QList<TextSpan> pieces;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const TranscriptTurn& turn = turns[i];
        const QString body = turn.lines.join(QLatin1Char(' ')).trimmed();
        if (body.isEmpty())
            continue;
        const QString label = turn.speaker == TranscriptSpeaker::me ? QStringLiteral("Me")
            : turn.speakerIndex ? QStringLiteral("Speaker %1").arg(*turn.speakerIndex)
                                : QStringLiteral("Them");
        splitLong({label + QStringLiteral(": ") + body, spans[i].first, spans[i].second}, limit, true, pieces);
    }
    return merge(pieces, QStringLiteral("\n"), limit);
}

} // namespace tollvane
