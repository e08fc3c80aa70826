#include "meetings/preview/MeetingPreviewEchoGate.h"

#include "meetings/echo/EchoSuppression.h"

namespace tollvane {

namespace {

qsizetype wordCount(const QString& normalized)
{
    return normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

} // namespace

MeetingPreviewEchoGate::Decision MeetingPreviewEchoGate::decide(const QString& micPreview, const QString& systemText)
{
    const QString m = EchoSuppression::normalize(micPreview);
    const QString s = EchoSuppression::normalize(systemText);
    if (m.isEmpty() || s.isEmpty())
        return {};
    const double similarity = EchoSuppression::similarity(micPreview, systemText);
    const double containment = EchoSuppression::micContainment(micPreview, systemText);
    // A word or two of the user's own ("yeah") is never hidden behind a long stretch of the far side.
    if (wordCount(m) <= 2 && wordCount(s) >= 6)
        return {};
    if (similarity >= similarityAtLeast || containment >= containmentAtLeast
        || runRuleCoverage(micPreview, systemText) >= coverageAtLeast)
        return {true, similarity, containment};
    return {};
}

double MeetingPreviewEchoGate::runRuleCoverage(const QString& micPreview, const QString& systemText)
{
    const qsizetype n = qsizetype(EchoSuppression::matchTokens(micPreview).size());
    if (n == 0)
        return 0;
    const EchoSuppression::Verdict verdict = EchoSuppression::fragmentEchoVerdict(micPreview, systemText);
    if (std::holds_alternative<EchoSuppression::Keep>(verdict))
        return 0;
    if (std::holds_alternative<EchoSuppression::Drop>(verdict))
        return 1;
    const qsizetype rest
        = qsizetype(EchoSuppression::matchTokens(std::get<EchoSuppression::Trimmed>(verdict).text).size());
    return double(std::max<qsizetype>(0, n - rest)) / double(n);
}

QString MeetingPreviewEchoGate::systemComparisonText(
    const QList<TranscriptSegment>& sysPreview, const QList<TranscriptSegment>& finals, double nowSeconds)
{
    QList<TranscriptSegment> compared;
    for (const TranscriptSegment& segment : finals) {
        if (segment.source == AudioSource::system && nowSeconds - segment.end <= recentFinalsSeconds)
            compared.append(segment);
    }
    for (const TranscriptSegment& segment : sysPreview) {
        if (segment.source == AudioSource::system)
            compared.append(segment);
    }
    QStringList texts;
    for (const QString& text : EchoSuppression::startOrderedTexts(compared)) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    return texts.join(QLatin1Char(' '));
}

QString MeetingPreviewEchoGate::hideLogLine(double similarity, double containment)
{
    return QStringLiteral("meeting: preview echo gate hid mic preview sim=%1 cont=%2")
        .arg(QString::number(similarity, 'f', 2), QString::number(containment, 'f', 2));
}

QString MeetingPreviewEchoGate::energyHoldLogLine(double micRMS, double sysRMS)
{
    return QStringLiteral("meeting: preview held (mic energy) mic=%1 sys=%2")
        .arg(QString::number(micRMS, 'f', 4), QString::number(sysRMS, 'f', 4));
}

QString PreviewSkipStreak::logLine(double bufferedSeconds) const
{
    return QStringLiteral("meeting: preview skip (%1) x%2 buffered=%3s")
        .arg(reason)
        .arg(count)
        .arg(QString::number(bufferedSeconds, 'f', 1));
}

} // namespace tollvane
