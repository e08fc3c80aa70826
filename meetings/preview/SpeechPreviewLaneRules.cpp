#include "meetings/preview/SpeechPreviewLaneRules.h"

#include <QRegularExpression>
#include <QSet>

namespace tollvane {

namespace {

QString languagePrefix(const QString& code)
{
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList pieces = code.split(separators, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? code : pieces.first();
}

} // namespace

SpeechPreviewAvailability::Decision SpeechPreviewAvailability::decide(
    bool platformSupported, const QString& languageCode, const QStringList& installedLocaleIDs, bool enabled)
{
    if (!enabled)
        return {SpeechPreviewLaneKind::whisper, {}, Reason::flag};
    if (!platformSupported)
        return {SpeechPreviewLaneKind::whisper, {}, Reason::os};
    if (installedLocaleIDs.contains(languageCode))
        return {SpeechPreviewLaneKind::analyzer, languageCode, Reason::locale};
    const QString prefix = languagePrefix(languageCode);
    for (const QString& id : installedLocaleIDs) {
        if (languagePrefix(id).compare(prefix, Qt::CaseInsensitive) == 0)
            return {SpeechPreviewLaneKind::analyzer, id, Reason::locale};
    }
    return {SpeechPreviewLaneKind::whisper, {}, Reason::locale};
}

QString SpeechPreviewAvailability::reasonName(Reason reason)
{
    switch (reason) {
    case Reason::flag:
        return QStringLiteral("flag");
    case Reason::os:
        return QStringLiteral("os");
    case Reason::locale:
        break;
    }
    return QStringLiteral("locale");
}

SpeechPreviewFold::State SpeechPreviewFold::apply(const PreviewResult& result, const State& state)
{
    if (result.text.isEmpty())
        return state;
    State next = state;
    if (result.isFinal) {
        next.committed.append(result.text);
        next.volatileText.reset();
    } else {
        next.volatileText = result.text;
    }
    return next;
}

QString SpeechPreviewFold::text(const State& state)
{
    QStringList parts = state.committed;
    if (state.volatileText)
        parts.append(*state.volatileText);
    return parts.join(QLatin1Char(' '));
}

QStringList SpeechPreviewGlossary::terms(const QString& raw)
{
    static const QRegularExpression separators(QStringLiteral("[\n,]"));
    QStringList kept;
    QSet<QString> seen;
    for (const QString& piece : raw.split(separators, Qt::SkipEmptyParts)) {
        const QString term = piece.trimmed();
        if (term.isEmpty() || seen.contains(term.toLower()))
            continue;
        seen.insert(term.toLower());
        kept.append(term);
        if (kept.size() == maxTerms)
            break;
    }
    return kept;
}

} // namespace tollvane
