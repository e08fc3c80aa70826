#include "meetings/recorder/MeetingModelChoice.h"

#include "speech/ModelCatalog.h"
#include "speech/TranscriptionEngine.h"

#include <algorithm>

namespace tollvane {

QStringList MeetingModelChoice::catalogRank()
{
    QList<WhisperModel> models = ModelCatalog::all();
    std::stable_sort(models.begin(), models.end(),
        [](const WhisperModel& a, const WhisperModel& b) { return int(a.tier) > int(b.tier); });
    QStringList ids;
    for (const WhisperModel& model : models)
        ids.append(model.id);
    return ids;
}

MeetingModelChoice::Choice MeetingModelChoice::resolve(const std::optional<QString>& preferred,
    const QString& dictationModel, const QStringList& installed, const QStringList& rank)
{
    if (preferred && installed.contains(*preferred))
        return {*preferred, Reason::pref};
    const qsizetype dictationIndex = rank.indexOf(dictationModel);
    const qsizetype worst = rank.size();
    const qsizetype dictationRank = dictationIndex < 0 ? worst : dictationIndex;
    std::optional<qsizetype> best;
    QString bestID;
    for (const QString& id : installed) {
        const qsizetype index = rank.indexOf(id);
        if (index < 0)
            continue;
        if (!best || index < *best) {
            best = index;
            bestID = id;
        }
    }
    if (best && *best < dictationRank)
        return {bestID, Reason::bestInstalled};
    return {dictationModel, Reason::dictation};
}

const char* MeetingModelChoice::logWord(Reason reason)
{
    switch (reason) {
    case Reason::pref:
        return "pref";
    case Reason::bestInstalled:
        return "best-installed";
    case Reason::dictation:
        return "dictation";
    case Reason::fallback:
        return "fallback";
    case Reason::resume:
        return "resume";
    }
    return "dictation";
}

QString MeetingModelChoice::logLine(const Choice& choice)
{
    return QStringLiteral("meeting: whisper model %1 reason=%2")
        .arg(choice.model, QLatin1String(logWord(choice.reason)));
}

QStringList WhisperModelInstall::installedIDs(
    const QStringList& catalog, const QStringList& completeFolders, const QStringList& bundled)
{
    QStringList ids;
    for (const QString& id : catalog) {
        const bool inFolder = std::any_of(
            completeFolders.begin(), completeFolders.end(), [&](const QString& folder) { return folder.contains(id); });
        if (bundled.contains(id) || inFolder)
            ids.append(id);
    }
    return ids;
}

QStringList WhisperModelInstall::current()
{
    QStringList catalog;
    for (const WhisperModel& model : ModelCatalog::all())
        catalog.append(model.id);
    QStringList bundled;
    for (const WhisperModel& model : ModelCatalog::offered()) {
        if (model.isBundled)
            bundled.append(model.id);
    }
    return installedIDs(catalog, {}, bundled);
}

QString MeetingEngineChoice::logLine(const Decision& decision)
{
    if (decision.usesKlavon)
        return QStringLiteral("meeting: engine=klavon whisper-fallback=") + decision.whisperModel;
    return QStringLiteral("meeting: engine=%1 model=%2")
        .arg(QLatin1String(TranscriptionEngineToken::whisper), decision.whisperModel);
}

} // namespace tollvane
