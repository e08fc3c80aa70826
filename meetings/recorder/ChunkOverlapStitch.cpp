#include "meetings/recorder/ChunkOverlapStitch.h"
#include "foundation/EditDistance.h"
#include "meetings/recorder/ProvisionalMerge.h"

#include <algorithm>

namespace tollvane {

namespace {

constexpr int kMaxExact = 12;
constexpr int kMaxFuzzy = 6;
constexpr double kWordFloor = 0.6;
constexpr double kEdgeFloor = 0.75;
constexpr double kMeanFloor = 0.75;

struct Token {
    QString word;
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<Token> wordTokensWithRanges(const QString& text)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        tokens.append({text.mid(start, i - start), start, i});
    }
    return tokens;
}

QString normalize(const QString& word)
{
    QString out;
    for (const char32_t c : word.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QStringList dropLeadingWords(int n, const QStringList& texts, const QList<QList<Token>>& tokens)
{
    QStringList out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QList<Token>& own = tokens.at(i);
        if (n == 0) {
            out.append(texts.at(i));
        } else if (own.size() > n) {
            out.append(texts.at(i).mid(own.at(n).start));
            n = 0;
        } else {
            out.append(QString());
            n -= int(own.size());
        }
    }
    return out;
}

bool fragmentPrecedes(const QString& fragment, const QString& head)
{
    if (!fragment.endsWith(u'-'))
        return false;
    const QString f = normalize(fragment);
    const QString h = normalize(head);
    return !f.isEmpty() && !h.isEmpty() && h.startsWith(f);
}

std::optional<double> fuzzyRunScore(const QStringList& previousWords, const QStringList& newWords)
{
    if (previousWords.size() != newWords.size() || previousWords.size() <= 1)
        return std::nullopt;
    QList<double> similarities;
    for (qsizetype i = 0; i < previousWords.size(); ++i) {
        const QList<uint> a = normalize(previousWords.at(i)).toUcs4();
        const QList<uint> b = normalize(newWords.at(i)).toUcs4();
        if (a.isEmpty() || b.isEmpty())
            return std::nullopt;
        const int distance = EditDistance::levenshtein<uint>(a, b);
        const double similarity = 1.0 - double(distance) / double(std::max(a.size(), b.size()));
        if (similarity < kWordFloor)
            return std::nullopt;
        similarities.append(similarity);
    }
    if (similarities.constFirst() < kEdgeFloor || similarities.constLast() < kEdgeFloor)
        return std::nullopt;
    double sum = 0;
    for (const double s : similarities)
        sum += s;
    const double mean = sum / double(similarities.size());
    return mean >= kMeanFloor ? std::optional<double>(mean) : std::nullopt;
}

} // namespace

ChunkOverlapStitch::SeamSplice ChunkOverlapStitch::spliceDetailed(
    const QString& previousChunkTailText, const QStringList& segmentTexts)
{
    if (segmentTexts.isEmpty())
        return {ProvisionalMerge::stripTrailingEllipsis(previousChunkTailText), {}, std::nullopt, std::nullopt};
    QStringList texts = segmentTexts;
    texts[0] = ProvisionalMerge::stripLeadingEllipsis(texts.at(0));
    const QString previous = ProvisionalMerge::stripTrailingEllipsis(previousChunkTailText);

    const QList<Token> previousTokens = wordTokensWithRanges(previous);
    QStringList previousWords;
    for (const Token& token : previousTokens)
        previousWords.append(token.word);
    QList<QList<Token>> tokens;
    QStringList newWords;
    for (const QString& text : texts) {
        tokens.append(wordTokensWithRanges(text));
        for (const Token& token : tokens.constLast())
            newWords.append(token.word);
    }
    if (previousWords.isEmpty() || newWords.isEmpty())
        return {previous, texts, std::nullopt, std::nullopt};

    const int longestExact = int(std::min({previousWords.size(), newWords.size(), qsizetype(kMaxExact)}));
    const int shortestExact = previousWords.size() == 1 ? 1 : 2;
    for (int n = longestExact; n >= shortestExact; --n) {
        bool same = true;
        for (int i = 0; i < n && same; ++i)
            same = normalize(previousWords.at(previousWords.size() - n + i)) == normalize(newWords.at(i));
        if (same)
            return {previous, dropLeadingWords(n, texts, tokens), std::nullopt, std::nullopt};
    }

    const Token& last = previousTokens.constLast();
    if (fragmentPrecedes(last.word, newWords.constFirst())) {
        qsizetype end = last.start;
        while (end > 0 && previous.at(end - 1).isSpace())
            --end;
        return {previous.left(end), texts, std::nullopt, last.word};
    }

    const int longestFuzzy = int(std::min({previousWords.size(), newWords.size(), qsizetype(kMaxFuzzy)}));
    for (int n = longestFuzzy; n >= 2; --n) {
        const std::optional<double> score
            = fuzzyRunScore(previousWords.mid(previousWords.size() - n), newWords.mid(0, n));
        if (score)
            return {previous, dropLeadingWords(n, texts, tokens), score, std::nullopt};
    }
    return {previous, texts, std::nullopt, std::nullopt};
}

QStringList ChunkOverlapStitch::dropRepeatedCarriedWord(
    const QString& previousChunkTailText, const QStringList& segmentTexts)
{
    const QList<Token> previous = wordTokensWithRanges(ProvisionalMerge::stripTrailingEllipsis(previousChunkTailText));
    QList<QList<Token>> tokens;
    for (const QString& text : segmentTexts)
        tokens.append(wordTokensWithRanges(text));
    const auto first = std::find_if(tokens.begin(), tokens.end(), [](const QList<Token>& t) { return !t.isEmpty(); });
    if (previous.isEmpty() || first == tokens.end())
        return segmentTexts;
    const QString last = normalize(previous.constLast().word);
    if (last.isEmpty() || normalize(first->constFirst().word) != last)
        return segmentTexts;
    return dropLeadingWords(1, segmentTexts, tokens);
}

QStringList ChunkOverlapStitch::dropMisheardCarryHead(
    const QString& previousChunkTailText, const QStringList& segmentTexts)
{
    constexpr int kMisheardWords = 2;
    constexpr int kCarriedWords = 4;
    constexpr qsizetype kLoneRepeatLetters = 4;
    QStringList previous;
    for (const Token& token : wordTokensWithRanges(ProvisionalMerge::stripTrailingEllipsis(previousChunkTailText)))
        previous.append(normalize(token.word));
    QList<QList<Token>> tokens;
    QStringList words;
    for (const QString& text : segmentTexts) {
        tokens.append(wordTokensWithRanges(text));
        for (const Token& token : tokens.constLast())
            words.append(normalize(token.word));
    }
    // `unheard`: the tail's last words that the cut word was heard as in the chunk before, missing from the repeat.
    for (int unheard = 0; unheard <= kMisheardWords; ++unheard) {
        for (int misheard = unheard == 0 ? 1 : 0; misheard <= kMisheardWords; ++misheard) {
            // Words of the chunk's own follow the repeat: a text that ends on the tail's words may be a phrase of
            // its own.
            const int longest = int(std::min(
                {previous.size() - unheard, words.size() - misheard - 1, qsizetype(kCarriedWords - misheard)}));
            const int shortest = unheard == 0 ? 1 : 2;
            for (int n = longest; n >= shortest; --n) {
                bool same = true;
                for (int i = 0; i < n && same; ++i) {
                    const QString& word = previous.at(previous.size() - unheard - n + i);
                    same = !word.isEmpty() && word == words.at(misheard + i);
                }
                if (same && (n > 1 || previous.constLast().size() >= kLoneRepeatLetters))
                    return dropLeadingWords(misheard + n, segmentTexts, tokens);
            }
        }
    }
    return segmentTexts;
}

std::optional<QString> ChunkOverlapStitch::seamStitchLogLine(const QString& stream, const SeamSplice& result)
{
    if (result.fuzzyScore)
        return QStringLiteral("meeting: seam stitch %1 fuzzy=%2")
            .arg(stream, QString::number(*result.fuzzyScore, 'f', 2));
    if (result.fragment)
        return QStringLiteral("meeting: seam stitch %1 fragment=\"%2\"").arg(stream, *result.fragment);
    return std::nullopt;
}

int ChunkOverlapStitch::dropWordsOfQuietCarry(QList<DecodedSegment>& decoded, double carrySeconds)
{
    // The decoder's stamps come in steps of 20 ms and drift a little past a short word's end.
    constexpr double kTimingSlack = 0.05;
    if (carrySeconds <= 0)
        return 0;
    return int(decoded.removeIf([&](const DecodedSegment& s) { return double(s.end) <= carrySeconds + kTimingSlack; }));
}

} // namespace tollvane
