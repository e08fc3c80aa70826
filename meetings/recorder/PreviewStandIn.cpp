#include "meetings/recorder/PreviewStandIn.h"
#include "meetings/recorder/EllipsisArtifactStrip.h"
#include "meetings/recorder/ProvisionalMerge.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace tollvane {

namespace {

QString folded(const QString& word)
{
    QString out;
    for (const QChar c : word)
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    return out;
}

} // namespace

QString PreviewStandIn::withoutFarWords(const QString& micText, const QString& farText)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList mic = micText.split(space, Qt::SkipEmptyParts);
    const QStringList far = farText.split(space, Qt::SkipEmptyParts);
    if (mic.isEmpty() || far.isEmpty())
        return mic.join(u' ');
    QStringList a;
    QStringList b;
    for (const QString& w : mic)
        a.append(folded(w));
    for (const QString& w : far)
        b.append(folded(w));
    // The longest common subsequence of the two word lists, then which microphone words it takes.
    const size_t n = size_t(a.size());
    const size_t m = size_t(b.size());
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = !a[qsizetype(i)].isEmpty() && a[qsizetype(i)] == b[qsizetype(j)]
                ? lcs[i + 1][j + 1] + 1
                : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::vector<bool> matched(n, false);
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (!a[qsizetype(i)].isEmpty() && a[qsizetype(i)] == b[qsizetype(j)]) {
            matched[i] = true;
            ++i;
            ++j;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    // A lone shared word ("the", "and") is the user's own; only runs are echo.
    QStringList kept;
    for (size_t i = 0; i < n;) {
        size_t end = i;
        while (end < n && matched[end])
            ++end;
        if (end - i >= size_t(echoRunWords)) {
            i = end;
            continue;
        }
        for (size_t k = i; k < std::max(end, i + 1); ++k)
            kept.append(mic[qsizetype(k)]);
        i = std::max(end, i + 1);
    }
    return kept.join(u' ');
}

QList<TranscriptSegment> PreviewStandIn::decodedSegments(
    const QList<DecodedSegment>& decoded, qint64 carrySamples, AudioSource lane, double windowStart)
{
    const double carried = double(carrySamples) / 16000.0;
    QList<TranscriptSegment> out;
    for (const DecodedSegment& segment : decoded) {
        if (double(segment.end) <= carried + 0.05)
            continue;
        const QString text = ProvisionalMerge::stripTrailingEllipsis(
            ProvisionalMerge::stripLeadingEllipsis(EllipsisArtifactStrip::strip(segment.text)))
                                 .simplified();
        if (!text.isEmpty())
            out.append({lane, windowStart + double(segment.start), windowStart + double(segment.end), text,
                std::nullopt, std::nullopt});
    }
    return out;
}

QString PreviewStandIn::decodedWords(const QList<DecodedSegment>& decoded, qint64 carrySamples)
{
    QStringList texts;
    for (const TranscriptSegment& segment : decodedSegments(decoded, carrySamples, AudioSource::mic, 0))
        texts.append(segment.text);
    return texts.join(u' ');
}

} // namespace tollvane
