#include "meetings/capture/CommitWavePlan.h"
#include "meetings/capture/WordDiff.h"

namespace tollvane {

std::pair<QString, QString> CommitWavePlan::split(const QString& tailText, const QString& provisionalPreview)
{
    const QStringList tail = WordDiff::tokenize(tailText);
    const QStringList preview = WordDiff::tokenize(provisionalPreview);
    if (tail.isEmpty() || preview.isEmpty() || tail.size() < preview.size())
        return {tailText, QString()};
    static const QString ellipsis = QStringLiteral("\u2026");
    for (qsizetype n = preview.size(); n <= tail.size(); ++n) {
        QStringList suffix;
        for (qsizetype i = tail.size() - n; i < tail.size(); ++i)
            if (tail[i] != ellipsis)
                suffix.append(tail[i]);
        if (suffix == preview)
            return {tail.mid(0, tail.size() - n).join(QLatin1Char(' ')), provisionalPreview};
    }
    return {tailText, QString()};
}

CommitWavePlan::Promotion CommitWavePlan::promote(const QString& oldProvisionalText, const QString& newFinalText)
{
    Promotion out;
    int i = 0; // counts the old provisional words
    const auto id = [&i] { return QStringLiteral("p%1").arg(i++); };
    for (const WordDiff::Op& op : WordDiff::diff(oldProvisionalText, newFinalText)) {
        switch (op.kind) {
        case WordDiff::Op::Kind::equal:
            out.words.push_back({id(), op.word, false});
            break;
        case WordDiff::Op::Kind::remove:
            out.removedIDs.append(id());
            break;
        case WordDiff::Op::Kind::insert:
            out.insertedTexts.append(op.word);
            break;
        case WordDiff::Op::Kind::replace:
            out.words.push_back({id(), op.replacement, true});
            break;
        }
    }
    return out;
}

std::vector<double> CommitWavePlan::waveSchedule(int wordCount, double stagger, double)
{
    std::vector<double> delays;
    for (int i = 0; i < wordCount; ++i)
        delays.push_back(i * stagger);
    return delays;
}

CommitWavePlan::Transition CommitWavePlan::tailTransition(const QString& previousTail,
    const QString& previousCommittedSuffix, const QString& newTail, const QString& newCommittedSuffix)
{
    using Kind = Transition::Kind;
    if (newCommittedSuffix == previousCommittedSuffix) {
        const bool grew = newTail == previousTail || previousTail.isEmpty() || newTail.startsWith(previousTail);
        return {grew ? Kind::steady : Kind::rewrite, {}};
    }
    if (newCommittedSuffix.size() > previousCommittedSuffix.size()
        && newCommittedSuffix.startsWith(previousCommittedSuffix)) {
        QStringView grown = QStringView(newCommittedSuffix).mid(previousCommittedSuffix.size());
        // Spaces and tabs only: a new line in what grew is part of the change.
        while (!grown.isEmpty() && (grown.front() == u' ' || grown.front() == u'\t'))
            grown = grown.mid(1);
        while (!grown.isEmpty() && (grown.back() == u' ' || grown.back() == u'\t'))
            grown.chop(1);
        if (grown.isEmpty())
            return {Kind::jump, {}};
        if (previousTail.isEmpty())
            return {Kind::steady, {}};
        QStringList texts;
        for (const PromotedWord& word : promote(previousTail, grown.toString()).words)
            texts.append(word.text);
        return texts.isEmpty() ? Transition {Kind::steady, {}} : Transition {Kind::promote, texts};
    }
    return {Kind::jump, {}};
}

} // namespace tollvane
