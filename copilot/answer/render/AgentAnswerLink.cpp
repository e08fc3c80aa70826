#include "copilot/answer/render/AgentAnswerLink.h"

#include "copilot/answer/render/AgentAnswerMarkdown.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QSet>

namespace tollvane {

namespace AgentAnswerLink {

const QString& sealedExtension()
{
    static const QString extension = u'.' + QString::fromLatin1(vaultcrypto::VaultNoteFile::sealedExtension);
    return extension;
}

namespace {

bool startsWithScheme(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || !text[0].isLetter())
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text[i];
        if (!c.isLetterOrNumber() && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

bool hasInvisible(const QString& text)
{
    for (const char32_t scalar : text.toUcs4()) {
        const auto category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> sanitized(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty() || startsWithScheme(text))
        return std::nullopt;
    for (const QChar c : {u'%', u'\\', u'#', u'?'})
        if (text.contains(c))
            return std::nullopt;
    if (text.startsWith(u'~'))
        return std::nullopt;
    if (text.contains(AgentAnswerMarkdown::fenceOpenParts().prefix)
        || text.contains(AgentAnswerMarkdown::fenceCloseParts().prefix))
        return std::nullopt;
    if (hasInvisible(text))
        return std::nullopt;
    for (const QString& piece : text.split(u'/'))
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return std::nullopt;
    return text;
}

Resolution resolve(const QString& raw, const std::function<bool(const QString&)>& isKnownNote)
{
    const std::optional<QString> path = sanitized(raw);
    if (!path)
        return {};
    if (isKnownNote(*path))
        return {*path};
    const QString lower = path->toLower();
    // The plain name of a sealed note, as the tools show it, is that note.
    if (lower.endsWith(QLatin1String(".md")))
        if (const QString sealed = path->chopped(3) + sealedExtension(); isKnownNote(sealed))
            return {sealed};
    if (lower.endsWith(QLatin1String(".md")) || lower.endsWith(sealedExtension()))
        return {};
    for (const QString& candidate : {*path + QStringLiteral(".md"), *path + sealedExtension()})
        if (isKnownNote(candidate))
            return {candidate};
    return {};
}

} // namespace AgentAnswerLink

QList<AgentAnswerCitations::Chip> AgentAnswerCitations::chips(const QString& turnID, const AgentActivityLog& log,
    const std::function<std::optional<QString>(const QString&)>& resolveName)
{
    QList<Chip> out;
    QSet<QString> seen;
    for (const AgentActivity& activity : log.activitiesInTurn(turnID)) {
        if (activity.kind.kind != AgentActivityKind::Case::actionCompleted || !activity.citedNote)
            continue;
        const std::optional<QString> path = resolveName(*activity.citedNote);
        if (!path || seen.contains(*path))
            continue;
        seen.insert(*path);
        out.append({*activity.citedNote, *path});
    }
    return out;
}

} // namespace tollvane
