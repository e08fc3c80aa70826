#include "semantic/SemanticChunker.h"

#include "meetings/attribution/TranscriptTurns.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace tollvane {

namespace {

// Below U+0300 no character joins another into one cluster but CR before LF: such a text's UTF-16 units are its
// characters, which spares the boundary finder on most notes (planning chunks every note at every scan).
bool everyUnitIsACharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x300 || c == u'\r')
            return false;
    return true;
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

void appendParagraph(const QStringList& group, int firstLine, QList<TextSpan>& out)
{
    const QString text = group.join(QLatin1Char('\n')).trimmed();
    if (!text.isEmpty())
        out.append({text, firstLine, firstLine + int(group.size()) - 1});
}

QList<TextSpan> paragraphs(const QString& text)
{
    QList<TextSpan> out;
    QStringList group;
    int first = 0, number = 0;
    for (const QString& line : SemanticChunker::lines(text)) {
        ++number;
        if (isBlank(line)) {
            appendParagraph(group, first, out);
            group.clear();
        } else if (SemanticChunker::isHeading(line)) {
            appendParagraph(group, first, out);
            group = {line};
            first = number;
        } else {
            if (group.isEmpty())
                first = number;
            group.append(line);
        }
    }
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
// recounted.
QList<SemanticChunk> merge(const QList<TextSpan>& pieces, const QString& separator, qsizetype limit)
{
    QList<SemanticChunk> out;
    const qsizetype separatorCount = characterCount(separator);
    SemanticChunk open;
    qsizetype openCount = 0;
    for (const TextSpan& piece : pieces) {
        const qsizetype count = characterCount(piece.text);
        if (openCount > 0 && openCount + separatorCount + count <= limit) {
            open.text += separator + piece.text;
            open.endLine = piece.endLine;
            openCount += separatorCount + count;
            continue;
        }
        if (openCount > 0) {
            open.text.squeeze(); // grown by appends; a chunk may be held until it is embedded
            out.append(std::move(open));
        }
        open = {piece.text, piece.startLine, piece.endLine};
        openCount = count;
    }
    if (openCount > 0) {
        open.text.squeeze();
        out.append(std::move(open));
    }
    return out;
}

} // namespace

QStringList SemanticChunker::lines(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == 0x0b || c == 0x0c || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    out.append(text.mid(start));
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
