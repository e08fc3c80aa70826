#include "meetings/echo/EchoSuppression.h"

#include "foundation/EditDistance.h"
#include "foundation/TextChars.h"

#include <QChar>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <span>

namespace tollvane {

namespace {

constexpr int shortTextWords = 6;
constexpr int shingleSize = 3;
constexpr double shortPairSimilarity = 0.72;
constexpr double longPairSimilarity = 0.82;
constexpr double pairShingleContainment = 0.6;
constexpr double joinedRatio = 0.82;
constexpr double joinedSimilarity = 0.82;
constexpr double joinedContainment = 0.6;
constexpr int fragmentMinTokens = 4;
constexpr int minimumRun = 4;
constexpr double exactMinimumRunShare = 0.6;
constexpr double spanCoverage = 0.6;
constexpr int tokensBesideCut = 6;

const QSet<QString>& fillerTokens()
{
    static const QSet<QString> tokens {QStringLiteral("like"), QStringLiteral("um"), QStringLiteral("uh"),
        QStringLiteral("yeah"), QStringLiteral("so"), QStringLiteral("right"), QStringLiteral("okay"),
        QStringLiteral("dude")};
    return tokens;
}

const std::vector<std::pair<QString, QString>>& fillerPhrases()
{
    static const std::vector<std::pair<QString, QString>> phrases {
        {QStringLiteral("you"), QStringLiteral("know")}, {QStringLiteral("i"), QStringLiteral("mean")}};
    return phrases;
}

bool isEdgeSeparator(char32_t c)
{
    switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\r':
    case U',':
    case U'.':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U'-':
    case U'\u2013':
    case U'\u2014':
    case U'\u2026':
        return true;
    default:
        return false;
    }
}

int wordCount(const QString& text)
{
    const QString normalized = EchoSuppression::normalize(text);
    return normalized.isEmpty() ? 0 : int(normalized.count(QLatin1Char(' ')) + 1);
}

std::u32string scalars(const QString& text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

QString normalizedChunk(QStringView chunk)
{
    const bool ascii = std::all_of(chunk.begin(), chunk.end(), [](QChar c) { return c.unicode() < 0x80; });
    QString out;
    if (ascii) {
        for (QChar c : chunk) {
            const char16_t u = c.unicode();
            if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z'))
                out += c;
            else if (u >= u'A' && u <= u'Z')
                out += QChar(char16_t(u - u'A' + u'a'));
        }
        return out;
    }
    for (char32_t c : scalars(chunk.toString().toLower()))
        if (isLetterMarkOrNumber(c))
            out += QString::fromUcs4(&c, 1);
    return out;
}

struct Runs {
    int longest = 0;
    std::vector<std::pair<int, int>> ranges; // microphone token ranges [lo, hi)
};

// Common runs of token numbers: the length of the run ending at (i, b) grows from the one at (i - 1, b - 1). A run
// is recorded only where it cannot grow further, so every maximal stretch shows up once per system position.
Runs commonRuns(const std::vector<int>& mic, const std::vector<int>& system, int minimumLength)
{
    Runs runs;
    QHash<int, std::vector<int>> positions;
    for (int b = 0; b < int(system.size()); ++b)
        positions[system[b]].push_back(b);
    std::vector<int> previous(system.size(), 0);
    std::vector<int> current(system.size(), 0);
    const int n = int(mic.size());
    const int m = int(system.size());
    for (int i = 0; i < n; ++i) {
        std::fill(current.begin(), current.end(), 0);
        const auto found = positions.constFind(mic[i]);
        if (found != positions.constEnd()) {
            for (int b : *found) {
                const int length = (b > 0 ? previous[b - 1] : 0) + 1;
                current[b] = length;
                runs.longest = std::max(runs.longest, length);
                const bool canGrow = i + 1 < n && b + 1 < m && mic[i + 1] == system[b + 1];
                if (length >= minimumLength && !canGrow)
                    runs.ranges.push_back({i - length + 1, i + 1});
            }
        }
        std::swap(previous, current);
    }
    return runs;
}

std::pair<int, int> echoSpan(const std::vector<std::pair<int, int>>& runs)
{
    int lo = runs.front().first;
    int hi = runs.front().second;
    for (const auto& [begin, end] : runs) {
        lo = std::min(lo, begin);
        hi = std::max(hi, end);
    }
    std::vector<bool> covered(size_t(std::max(hi, 0)), false);
    for (const auto& [begin, end] : runs)
        for (int i = begin; i < end; ++i)
            covered[size_t(i)] = true;
    const auto count = std::count(covered.begin(), covered.end(), true);
    if (hi - lo > 0 && double(count) / double(hi - lo) >= spanCoverage)
        return {lo, hi};
    auto longest = runs.front();
    for (const auto& run : runs)
        if (run.second - run.first > longest.second - longest.first)
            longest = run;
    return longest;
}

QString trimmingLeadingSeparators(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && isEdgeSeparator(text.at(i).unicode()))
        ++i;
    return text.mid(i);
}

QString trimmingTrailingSeparators(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isEdgeSeparator(text.at(end - 1).unicode()))
        --end;
    return text.left(end);
}

// Cuts the echo span out of the microphone text. A span at an edge leaves the other side when at least six own
// tokens remain there. A span inside the text is cut out and the words on both sides kept, unless it covers most
// of the segment or fewer than six own tokens remain: a quoted phrase in the user's own sentence is not echo.
EchoSuppression::Verdict trimVerdict(
    const QString& micText, const std::vector<EchoSuppression::MatchToken>& tokens, std::pair<int, int> span)
{
    const int n = int(tokens.size());
    const auto [lo, hi] = span;
    QString remainder;
    if (lo > 0 && hi < n) {
        const int spanLength = hi - lo;
        const int remaining = n - spanLength;
        if (2 * spanLength > n || remaining < tokensBesideCut)
            return EchoSuppression::Drop {};
        const QString before = trimmingTrailingSeparators(micText.left(tokens[size_t(lo)].begin));
        const QString after = trimmingLeadingSeparators(micText.mid(tokens[size_t(hi - 1)].end));
        remainder = before.isEmpty() || after.isEmpty() ? before + after : before + QLatin1Char(' ') + after;
    } else if (lo > 0) {
        if (lo < tokensBesideCut)
            return EchoSuppression::Drop {};
        remainder = trimmingTrailingSeparators(micText.left(tokens[size_t(lo)].begin));
    } else {
        if (hi >= n || n - hi < tokensBesideCut)
            return EchoSuppression::Drop {};
        remainder = trimmingLeadingSeparators(micText.mid(tokens[size_t(hi - 1)].end));
    }
    if (remainder.isEmpty())
        return EchoSuppression::Drop {};
    return EchoSuppression::Trimmed {remainder};
}

} // namespace

QString EchoSuppression::normalize(const QString& text)
{
    QString kept;
    for (char32_t c : scalars(text.toLower())) {
        if (c == U'\t' || QChar::category(c) == QChar::Separator_Space || isLetterMarkOrNumber(c))
            kept += QString::fromUcs4(&c, 1);
    }
    return kept.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

double EchoSuppression::similarity(const QString& a, const QString& b)
{
    const std::u32string left = scalars(normalize(a));
    const std::u32string right = scalars(normalize(b));
    if (left.empty() && right.empty())
        return 1.0;
    const double longest = double(std::max(left.size(), right.size()));
    return 1.0
        - double(EditDistance::levenshtein(std::span<const char32_t>(left), std::span<const char32_t>(right)))
        / longest;
}

QSet<QStringList> EchoSuppression::tokenShingles(const QString& text, int n)
{
    const QStringList words = normalize(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    if (n <= 0 || words.size() < n)
        return {words};
    QSet<QStringList> shingles;
    for (qsizetype i = 0; i + n <= words.size(); ++i)
        shingles.insert(words.mid(i, n));
    return shingles;
}

double EchoSuppression::micContainment(const QString& micText, const QString& systemText)
{
    const auto mic = tokenShingles(micText, shingleSize);
    const auto system = tokenShingles(systemText, shingleSize);
    if (mic.isEmpty() || system.isEmpty())
        return 0;
    return double(QSet<QStringList>(mic).intersect(system).size()) / double(mic.size());
}

double EchoSuppression::shingleContainment(const QString& a, const QString& b)
{
    const auto left = tokenShingles(a, shingleSize);
    const auto right = tokenShingles(b, shingleSize);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    return double(QSet<QStringList>(left).intersect(right).size()) / double(std::min(left.size(), right.size()));
}

std::vector<EchoSuppression::MatchToken> EchoSuppression::matchTokens(const QString& text)
{
    std::vector<MatchToken> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        const qsizetype begin = i;
        while (i < text.size() && !text.at(i).isSpace())
            ++i;
        if (i > begin) {
            const QString normalized = normalizedChunk(QStringView(text).mid(begin, i - begin));
            if (!normalized.isEmpty())
                tokens.push_back({normalized, begin, i});
        }
    }
    std::vector<bool> kept(tokens.size(), true);
    for (size_t t = 0; t + 1 < tokens.size(); ++t)
        for (const auto& [first, second] : fillerPhrases())
            if (tokens[t].text == first && tokens[t + 1].text == second)
                kept[t] = kept[t + 1] = false;
    std::vector<MatchToken> result;
    for (size_t t = 0; t < tokens.size(); ++t)
        if (kept[t] && !fillerTokens().contains(tokens[t].text))
            result.push_back(tokens[t]);
    return result;
}

EchoSuppression::Verdict EchoSuppression::fragmentEchoVerdict(const QString& micText, const QString& systemText)
{
    const auto micTokens = matchTokens(micText);
    if (int(micTokens.size()) < fragmentMinTokens)
        return Keep {};
    const auto systemTokens = matchTokens(systemText);
    if (systemTokens.empty())
        return Keep {};
    // Integers in place of texts, so the run search compares numbers.
    QHash<QString, int> numbers;
    const auto intern = [&numbers](const QString& text) {
        const auto found = numbers.constFind(text);
        if (found != numbers.constEnd())
            return *found;
        const int next = int(numbers.size());
        numbers.insert(text, next);
        return next;
    };
    std::vector<int> mic;
    for (const auto& token : micTokens)
        mic.push_back(intern(token.text));
    std::vector<int> system;
    for (const auto& token : systemTokens)
        system.push_back(intern(token.text));
    const Runs runs = commonRuns(mic, system, minimumRun);
    const bool exactMinimumCounts
        = runs.longest != minimumRun || double(minimumRun) / double(micTokens.size()) >= exactMinimumRunShare;
    if (!(runs.longest > minimumRun - 1 && !runs.ranges.empty() && exactMinimumCounts))
        return Keep {};
    return trimVerdict(micText, micTokens, echoSpan(runs.ranges));
}

EchoSuppression::Verdict EchoSuppression::pairVerdict(const QString& micText, const QString& systemText)
{
    if (wordCount(micText) < shortTextWords) {
        if (wordCount(systemText) > shortTextWords)
            return fragmentEchoVerdict(micText, systemText);
        if (similarity(micText, systemText) >= shortPairSimilarity)
            return Drop {};
        return fragmentEchoVerdict(micText, systemText);
    }
    if (similarity(micText, systemText) >= longPairSimilarity)
        return Drop {};
    if (shingleContainment(micText, systemText) >= pairShingleContainment)
        return Drop {};
    return fragmentEchoVerdict(micText, systemText);
}

EchoSuppression::Verdict EchoSuppression::joinedVerdict(const QString& micText, const QStringList& systemTexts)
{
    if (systemTexts.size() < 2)
        return Keep {};
    const QString joined = systemTexts.join(QLatin1Char(' '));
    const QString joinedNormalized = normalize(joined);
    if (joinedNormalized.isEmpty())
        return Keep {};
    if (wordCount(micText) < shortTextWords)
        return fragmentEchoVerdict(micText, joined);
    const qsizetype micLength = normalize(micText).size();
    const qsizetype joinedLength = joinedNormalized.size();
    const qsizetype longest = std::max(micLength, joinedLength);
    const double ratio = longest < 1 ? 1.0 : double(std::min(micLength, joinedLength)) / double(longest);
    if ((ratio >= joinedRatio && similarity(micText, joined) >= joinedSimilarity)
        || micContainment(micText, joined) >= joinedContainment)
        return Drop {};
    return fragmentEchoVerdict(micText, joined);
}

QStringList EchoSuppression::startOrderedTexts(const QList<TranscriptSegment>& segments)
{
    QList<TranscriptSegment> ordered = segments;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
    QStringList texts;
    for (const auto& segment : ordered)
        texts << segment.text;
    return texts;
}

bool EchoSuppression::overlaps(const TranscriptSegment& mic, const TranscriptSegment& system)
{
    return system.end >= mic.start - overlapWindowSeconds && system.start <= mic.end + overlapWindowSeconds;
}

TranscriptSegment EchoSuppression::withText(const TranscriptSegment& segment, const QString& text)
{
    if (text == segment.text)
        return segment;
    TranscriptSegment copy = segment;
    copy.text = text;
    copy.speakerName.reset();
    return copy;
}

QList<TranscriptSegment> EchoSuppression::suppress(const QList<TranscriptSegment>& segments)
{
    QList<TranscriptSegment> system;
    for (const auto& segment : segments)
        if (segment.source == AudioSource::system)
            system << segment;
    if (system.isEmpty())
        return segments;
    QList<TranscriptSegment> out;
    for (const auto& segment : segments) {
        if (segment.source == AudioSource::system) {
            out << segment;
            continue;
        }
        QString text = segment.text;
        QList<TranscriptSegment> overlapping;
        bool dropped = false;
        for (const auto& other : system) {
            if (!overlaps(segment, other))
                continue;
            overlapping << other;
            const Verdict verdict = pairVerdict(text, other.text);
            if (std::holds_alternative<Drop>(verdict)) {
                dropped = true;
                break;
            }
            if (const auto* trimmed = std::get_if<Trimmed>(&verdict))
                text = trimmed->text;
        }
        if (dropped)
            continue;
        const Verdict joined = joinedVerdict(text, startOrderedTexts(overlapping));
        if (std::holds_alternative<Drop>(joined))
            continue;
        if (const auto* trimmed = std::get_if<Trimmed>(&joined))
            text = trimmed->text;
        out << withText(segment, text);
    }
    return out;
}

EchoSuppressionObservability::Summary EchoSuppressionObservability::summarize(
    const QList<TranscriptSegment>& before, const QList<TranscriptSegment>& after)
{
    const auto mics = [](const QList<TranscriptSegment>& list) {
        return int(std::count_if(
            list.begin(), list.end(), [](const TranscriptSegment& s) { return s.source == AudioSource::mic; }));
    };
    const int total = mics(before);
    return {total - mics(after), total};
}

QString EchoSuppressionObservability::logLine(const Summary& summary)
{
    return QStringLiteral("meeting: echo suppression dropped %1 of %2 mic segments")
        .arg(summary.dropped)
        .arg(summary.totalMic);
}

} // namespace tollvane
