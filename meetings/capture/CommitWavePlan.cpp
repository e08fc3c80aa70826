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

} // namespace tollvane
