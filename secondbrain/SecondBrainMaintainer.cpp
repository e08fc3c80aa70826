#include "secondbrain/SecondBrainMaintainer.h"

#include "foundation/TextChars.h"

#include "secondbrain/SecondBrainRecords.h"
#include "secondbrain/SecondBrainTree.h"

namespace tollvane {

SecondBrainMaintainer::CompileOutcome SecondBrainMaintainer::compileOne(const SecondBrainCompilePlan::Source& source,
    const Snapshot& snapshot, const Complete& complete, const ApplyWrites& applyWrites)
{
    using Case = CompileOutcome::Case;
    if (source.text.trimmed().isEmpty())
        return {Case::skippedEmpty};
    const QString id = SecondBrainSourceID::of(source.relativePath);
    if (SecondBrainLog::compiledSourceIDs(snapshot.logText).contains(id) && !snapshot.retriedSourceIDs.contains(id))
        return {Case::skippedAlreadyCompiled, id};
    const auto plan = SecondBrainCompilePlan::plan(
        source, snapshot.wikiPages, snapshot.indexText, snapshot.schemaText, snapshot.date);
    const auto prompt = SecondBrainCompilePrompt::build(plan);
    const std::optional<QString> reply = complete(prompt.system, prompt.user);
    if (!reply)
        return {Case::providerUnavailable};
    const auto parsed = SecondBrainCompileResponse::parse(*reply, plan);
    if (parsed.failure)
        return {Case::parseFailed, {}, parsed.failure};
    const auto written = applyWrites(
        SecondBrainCompileWrites::writes(parsed.pages, plan, snapshot.logText, snapshot.indexText));
    switch (written.kind) {
    case WriteOutcome::Case::written: return {Case::compiled, {}, {}, {}, int(parsed.pages.size())};
    case WriteOutcome::Case::failed: return {Case::writeFailed, {}, {}, written.failure};
    case WriteOutcome::Case::refusedLocked: return {Case::writeRefusedLocked};
    }
    return {Case::writeFailed};
}

QString SecondBrainInboxLogLines::compileOutcome(
    const QString& relativePath, const SecondBrainMaintainer::CompileOutcome& outcome)
{
    using Case = SecondBrainMaintainer::CompileOutcome::Case;
    QString rest;
    switch (outcome.kind) {
    case Case::skippedAlreadyCompiled:
        rest = QStringLiteral(" skipped (already compiled, ") + outcome.sourceID + QLatin1Char(')');
        break;
    case Case::parseFailed:
        rest = QStringLiteral(" compile failed to parse (")
            + (outcome.parseFailure ? outcome.parseFailure->describe() : QString()) + QLatin1Char(')');
        break;
    case Case::writeFailed: rest = QStringLiteral(" write failed (") + outcome.writeFailure + QLatin1Char(')'); break;
    case Case::compiled:
        rest = QStringLiteral(" compiled, ") + QString::number(outcome.pagesWritten) + QStringLiteral(" wiki page(s) written");
        break;
    case Case::skippedEmpty: rest = QStringLiteral(" skipped (empty source)"); break;
    case Case::providerUnavailable: rest = QStringLiteral(" left queued (provider unavailable)"); break;
    case Case::writeRefusedLocked: rest = QStringLiteral(" write refused (vault locked)"); break;
    case Case::refusedOutsideVault: rest = QStringLiteral(" refused (its file lies outside the vault, behind a link)"); break;
    }
    return QStringLiteral("second-brain: ") + relativePath + rest;
}

QString SecondBrainDeadLetter::fingerprint(const QString& text)
{
    return QStringLiteral("fp-") + SecondBrainSourceID::fnv1aHex(text);
}

std::optional<QString> SecondBrainDeadLetter::fingerprintInLine(const QString& line)
{
    const qsizetype open = line.indexOf(QLatin1String("[fp:"));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'), open + 4);
    if (close < 0)
        return std::nullopt;
    const QString value = trimSpacesAndTabs(line.mid(open + 4, close - open - 4));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QHash<QString, std::optional<QString>> SecondBrainDeadLetter::recordedFingerprints(const QString& logText)
{
    QHash<QString, std::optional<QString>> recorded;
    for (const QString& line : logText.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("dead-lettered")))
            continue;
        if (const auto id = SecondBrainLog::sourceID(line))
            recorded.insert(*id, fingerprintInLine(line));
    }
    return recorded;
}

QSet<QString> SecondBrainDeadLetter::revived(const QString& logText, const QHash<QString, QString>& currentFingerprints)
{
    QSet<QString> ids;
    const auto recorded = recordedFingerprints(logText);
    for (auto it = recorded.begin(); it != recorded.end(); ++it) {
        const auto current = currentFingerprints.constFind(it.key());
        if (it.value() && current != currentFingerprints.constEnd() && *it.value() != current.value())
            ids.insert(it.key());
    }
    return ids;
}

} // namespace tollvane
