#include "meetings/companion/CompanionRowsPlan.h"

#include "meetings/capture/CommitWavePlan.h"
#include "meetings/capture/WordDiff.h"

#include <QTextBoundaryFinder>
#include <cmath>

namespace tollvane {

int MeetingTranscriptScroll::characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

quint64 MeetingTranscriptScroll::linesHash(const QStringList& lines)
{
    quint64 h = 0xcbf29ce484222325ULL;
    const auto feed = [&h](quint8 b) { h = (h ^ b) * 0x100000001b3ULL; };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        feed(quint8(i & 0xFF));
        feed(quint8((i >> 8) & 0xFF));
        feed(0x0A);
        const QByteArray bytes = lines.at(i).toUtf8();
        for (const char c : bytes)
            feed(quint8(c));
    }
    return h;
}

MeetingTranscriptScroll::ContentSignature MeetingTranscriptScroll::signature(
    const QStringList& lines, const std::optional<QString>& tailPreview)
{
    ContentSignature s;
    s.lineCount = int(lines.size());
    s.lastLineLength = lines.isEmpty() ? 0 : characterCount(lines.constLast());
    s.linesHash = linesHash(lines);
    s.tailPreviewLength = tailPreview ? characterCount(*tailPreview) : 0;
    return s;
}

QList<std::optional<QString>> CompanionTranscriptStampPlan::stamps(
    const QList<std::optional<double>>& groupStartSeconds, double minimumGap)
{
    QList<std::optional<QString>> out;
    out.reserve(groupStartSeconds.size());
    std::optional<double> last;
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

#include "meetings/companion/CompanionSentenceSplit.h"

namespace tollvane {

bool CompanionTranscriptRowsPlan::isBlank(const std::optional<QString>& preview)
{
    return !preview || preview->trimmed().isEmpty();
}

QList<CompanionTranscriptRowsPlan::Item> CompanionTranscriptRowsPlan::items(const QStringList& lines,
    const QList<int>& lineIDs, const std::optional<QString>& tailPreview,
    const QList<std::optional<double>>& lineStartSeconds, const SteppedTail& stepped)
{
    using Parse = CompanionTranscriptRowParse;
    const Parse::RenderModel model = Parse::renderModel(lines, lineIDs, tailPreview);
    const bool blank = isBlank(tailPreview);
    const QString tail = model.tail.value_or(QString());
    QList<Item> out;
    const auto live = [&](const QString& committed, int paragraphID, bool isMe) {
        for (const LiveTailSplit::Row& row : LiveTailSplit::plan(committed, tail, paragraphID)) {
            Item item;
            item.kind = Item::Kind::live;
            item.id = QStringLiteral("l:") + row.id;
            item.isMe = isMe;
            item.committed = row.committed;
            item.provisional = row.provisional;
            item.rowKind = row.kind;
            item.paragraphID = paragraphID;
            out.append(item);
        }
    };
    if (model.runs.isEmpty()) {
        if (!blank && model.tail)
            live(QString(), -1, false);
        return out;
    }
    const Parse::Run& lastRun = model.runs.constLast();
    const std::optional<Parse::Paragraph> lastParagraph
        = lastRun.paragraphs.isEmpty() ? std::nullopt : std::optional(lastRun.paragraphs.constLast());
    std::optional<QString> steppedText;
    if (blank && lastParagraph && stepped.paragraphID == lastParagraph->id)
        steppedText = stepped.text;
    const bool seals = LiveTailSplit::seal(lastParagraph ? lastParagraph->text : QString(), steppedText,
        lastParagraph ? lastParagraph->id : -1)
                           .shouldSeal;
    const bool lastLive = !blank || seals;
    const QList<std::optional<double>> starts = Parse::runStartSeconds(model.runs, lineIDs, lineStartSeconds);
    const QList<std::optional<QString>> stamps = CompanionTranscriptStampPlan::stamps(starts, stampGap);
    QHash<int, QString> stampOf;
    for (qsizetype i = 0; i < model.runs.size(); ++i)
        if (stamps.value(i) && !stampOf.contains(model.runs.at(i).id()))
            stampOf.insert(model.runs.at(i).id(), *stamps.value(i));
    const int liveKey = lastRun.id();
    for (qsizetype r = 0; r < model.runs.size(); ++r) {
        const Parse::Run& run = model.runs.at(r);
        const QString runKey = QString::number(run.id());
        const bool isMe = run.chip && *run.chip == u"Me";
        if (const auto stamp = stampOf.constFind(run.id()); stamp != stampOf.cend() && r == model.runs.indexOf(run)) {
            Item item;
            item.kind = Item::Kind::stamp;
            item.id = QStringLiteral("s:") + runKey;
            item.text = *stamp;
            out.append(item);
        }
        if (run.chip) {
            Item item;
            item.kind = Item::Kind::eyebrow;
            item.id = QStringLiteral("e:") + runKey;
            item.isMe = isMe;
            item.text = *run.chip;
            out.append(item);
        }
        const bool isLive = lastLive && r == model.runs.size() - 1 && run.id() == liveKey;
        const qsizetype settled = isLive ? run.paragraphs.size() - 1 : run.paragraphs.size();
        for (qsizetype p = 0; p < settled; ++p) {
            const Parse::Paragraph& paragraph = run.paragraphs.at(p);
            for (const CompanionSentenceSplit::Sentence& s : CompanionSentenceSplit::sentences(paragraph.text, paragraph.id)) {
                Item item;
                item.kind = Item::Kind::bubble;
                item.id = QStringLiteral("b:") + s.id;
                item.isMe = isMe;
                item.text = s.text;
                item.paragraphID = paragraph.id;
                out.append(item);
            }
        }
        if (isLive && !run.paragraphs.isEmpty())
            live(run.paragraphs.constLast().text, run.paragraphs.constLast().id, isMe);
    }
    return out;
}

CompanionTranscriptRowsPlan::SteppedTail CompanionTranscriptRowsPlan::remember(const SteppedTail& stepped,
    const QStringList& lines, const QList<int>& lineIDs, const std::optional<QString>& tailPreview)
{
    const CompanionTranscriptRowParse::RenderModel model
        = CompanionTranscriptRowParse::renderModel(lines, lineIDs, tailPreview);
    if (isBlank(tailPreview) || model.runs.isEmpty() || model.runs.constLast().paragraphs.isEmpty())
        return stepped;
    const CompanionTranscriptRowParse::Paragraph& last = model.runs.constLast().paragraphs.constLast();
    QStringList parts;
    for (const QString& part : {last.text, model.tail.value_or(QString())})
        if (!part.isEmpty())
            parts.append(part);
    return {last.id, parts.join(QLatin1Char(' '))};
}

} // namespace tollvane
