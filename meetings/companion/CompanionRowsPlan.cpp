#include "meetings/companion/CompanionRowsPlan.h"

#include "meetings/capture/CommitWavePlan.h"
#include "meetings/capture/WordDiff.h"
#include "meetings/attribution/TranscriptText.h"

#include <cmath>

namespace tollvane {

int MeetingTranscriptScroll::characterCount(const QString& text)
{
    return int(TranscriptText::graphemeCount(text));
}

quint64 MeetingTranscriptScroll::linesHash(const QStringList& lines)
{
    return linesHash(lines, 0, hashBasis);
}

quint64 MeetingTranscriptScroll::linesHash(const QStringList& lines, qsizetype from, quint64 state)
{
    quint64 h = state;
    for (qsizetype i = from; i < lines.size(); ++i)
        h = lineHash(h, i, lines.at(i));
    return h;
}

quint64 MeetingTranscriptScroll::lineHash(quint64 state, qsizetype index, QStringView line)
{
    quint64 h = state;
    const auto feed = [&h](quint8 b) { h = (h ^ b) * 0x100000001b3ULL; };
    feed(quint8(index & 0xFF));
    feed(quint8((index >> 8) & 0xFF));
    feed(0x0A);
    const QByteArray bytes = line.toUtf8();
    for (const char c : bytes)
        feed(quint8(c));
    return h;
}

MeetingTranscriptScroll::ContentSignature MeetingTranscriptScroll::signature(
    const QStringList& lines, const std::optional<QString>& tailPreview)
{
    return signature(int(lines.size()), lines.isEmpty() ? 0 : characterCount(lines.constLast()), linesHash(lines),
        tailPreview);
}

MeetingTranscriptScroll::ContentSignature MeetingTranscriptScroll::signature(
    int lineCount, int lastLineLength, quint64 hash, const std::optional<QString>& tailPreview)
{
    return {lineCount, lastLineLength, hash, tailPreview ? characterCount(*tailPreview) : 0};
}

QList<std::optional<QString>> CompanionTranscriptStampPlan::stamps(
    const QList<std::optional<double>>& groupStartSeconds, double minimumGap)
{
    std::optional<double> last;
    return stamps(groupStartSeconds, minimumGap, last);
}

QList<std::optional<QString>> CompanionTranscriptStampPlan::stamps(
    const QList<std::optional<double>>& groupStartSeconds, double minimumGap, std::optional<double>& last)
{
    QList<std::optional<QString>> out;
    out.reserve(groupStartSeconds.size());
    for (const std::optional<double>& start : groupStartSeconds) {
        if (start && (!last || *start - *last >= minimumGap)) {
            out.append(stampText(*start));
            last = start;
        } else {
            out.append(std::nullopt);
        }
    }
    return out;
}

QString CompanionTranscriptStampPlan::stampText(double seconds)
{
    const long long whole = std::isfinite(seconds) ? std::max(0LL, (long long)std::floor(seconds)) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

CompanionTailStabilizer::Model CompanionTailStabilizer::next(
    const Model& displayed, const QString& committedText, const QString& tail)
{
    const QStringList oldCommitted = WordDiff::tokenize(displayed.committed);
    const QStringList newCommitted = WordDiff::tokenize(committedText);
    const QStringList newWords = newCommitted + WordDiff::tokenize(tail);
    if (newCommitted.size() < oldCommitted.size() && newWords.size() >= oldCommitted.size()
        && std::equal(oldCommitted.begin(), oldCommitted.end(), newWords.begin()))
        return {displayed.committed, newWords.mid(oldCommitted.size()).join(QLatin1Char(' '))};
    return {committedText, tail};
}

std::optional<quint32> CompanionTailWave::committedColor(int index, double elapsed, bool dark, bool reduceMotion) const
{
    if (!running || index < promoStartIndex || index >= promoStartIndex + promotingCount)
        return std::nullopt;
    const int d = index - promoStartIndex;
    double progress = 1;
    if (!reduceMotion) {
        const std::vector<double> schedule = CommitWavePlan::waveSchedule(promotingCount, stagger, 0);
        const double offset = d < int(schedule.size()) ? schedule[size_t(d)] : d * stagger;
        progress = std::clamp((elapsed - offset) / fade, 0.0, 1.0);
    }
    return mix(dark ? provisionalDark : provisionalLight, dark ? endDark : endLight, progress);
}

quint32 CompanionTailWave::mix(quint32 from, quint32 to, double fraction)
{
    const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    quint32 out = 0;
    for (const int shift : {16, 8, 0}) {
        const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= quint32(std::lround(a + (b - a) * f)) << shift;
    }
    return out;
}

} // namespace tollvane

