#include "meetings/companion/views/CompanionTranscriptRowsPlan.h"

#include "meetings/companion/CompanionSentenceSplit.h"

#include <QHash>
#include <QSet>

namespace tollvane {

bool CompanionTranscriptRowsPlan::isBlank(const std::optional<QString>& preview)
{
    return !preview || preview->trimmed().isEmpty();
}

const QList<CompanionSentenceSplit::Sentence>& CompanionTranscriptRowsPlan::SentenceCache::sentences(
    const QString& text, int paragraphID)
{
    auto it = byParagraph.find(paragraphID);
    if (it == byParagraph.end() || it->first != text)
        it = byParagraph.insert(paragraphID, {text, CompanionSentenceSplit::sentences(text, paragraphID)});
    return it->second;
}

QList<CompanionTranscriptRowsPlan::Item> CompanionTranscriptRowsPlan::items(const QStringList& lines,
    const QList<int>& lineIDs, const std::optional<QString>& tailPreview,
    const QList<std::optional<double>>& lineStartSeconds, const SteppedTail& stepped)
{
    return items(CompanionTranscriptRowParse::renderModel(lines, lineIDs, tailPreview), isBlank(tailPreview), lineIDs,
        lineStartSeconds, stepped);
}

QList<CompanionTranscriptRowsPlan::Item> CompanionTranscriptRowsPlan::items(
    const CompanionTranscriptRowParse::RenderModel& model, bool blank, const QList<int>& lineIDs,
    const QList<std::optional<double>>& lineStartSeconds, const SteppedTail& stepped, SentenceCache* cache,
    std::optional<double> stampBefore, QList<RunMark>* marks)
{
    using Parse = CompanionTranscriptRowParse;
    const QString tail = model.tail.value_or(QString());
    QList<Item> out;
    const auto live = [&](const QString& committed, int paragraphID, bool isMe) {
        for (const LiveTailSplit::Row& row : LiveTailSplit::plan(committed, tail, paragraphID)) {
            Item item;
            item.kind = Item::Kind::live;
            item.id = QStringLiteral("r:") + row.id;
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
    QList<std::optional<double>> lastBefore; // the last stamp before each run
    std::optional<double> last = stampBefore;
    QList<std::optional<QString>> stamps;
    for (const std::optional<double>& start : starts) {
        lastBefore.append(last);
        stamps.append(CompanionTranscriptStampPlan::stamps({start}, stampGap, last).constFirst());
    }
    QHash<int, QString> stampOf;
    for (qsizetype i = 0; i < model.runs.size(); ++i)
        if (stamps.value(i) && !stampOf.contains(model.runs.at(i).id()))
            stampOf.insert(model.runs.at(i).id(), *stamps.value(i));
    const int liveKey = lastRun.id();
    QSet<int> stamped; // a stamp shows once, above the first run of its id
    for (qsizetype r = 0; r < model.runs.size(); ++r) {
        const Parse::Run& run = model.runs.at(r);
        if (marks)
            marks->append({int(out.size()), lastBefore.value(r)});
        const QString runKey = QString::number(run.id());
        const bool isMe = run.chip && *run.chip == u"Me";
        if (const auto stamp = stampOf.constFind(run.id()); stamp != stampOf.cend() && !stamped.contains(run.id())) {
            stamped.insert(run.id());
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
            const QList<CompanionSentenceSplit::Sentence> cut = cache
                ? cache->sentences(paragraph.text, paragraph.id)
                : CompanionSentenceSplit::sentences(paragraph.text, paragraph.id);
            for (const CompanionSentenceSplit::Sentence& s : cut) {
                Item item;
                item.kind = Item::Kind::bubble;
                item.id = QStringLiteral("r:") + s.id;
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
    return remember(stepped, CompanionTranscriptRowParse::renderModel(lines, lineIDs, tailPreview), isBlank(tailPreview));
}

CompanionTranscriptRowsPlan::SteppedTail CompanionTranscriptRowsPlan::remember(
    const SteppedTail& stepped, const CompanionTranscriptRowParse::RenderModel& model, bool previewBlank)
{
    if (previewBlank || model.runs.isEmpty() || model.runs.constLast().paragraphs.isEmpty())
        return stepped;
    const CompanionTranscriptRowParse::Paragraph& last = model.runs.constLast().paragraphs.constLast();
    QStringList parts;
    for (const QString& part : {last.text, model.tail.value_or(QString())})
        if (!part.isEmpty())
            parts.append(part);
    return {last.id, parts.join(QLatin1Char(' '))};
}

} // namespace tollvane
