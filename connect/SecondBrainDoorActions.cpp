#include "connect/SecondBrainDoorActions.h"
#include "copilot/agent/AgentWritePolicy.h"
#include "copilot/agent/ProtectedPath.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "search/SearchFold.h"
#include "secondbrain/SecondBrainMaintainerRunner.h"
#include "secondbrain/SecondBrainTree.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;
using Answer = SecondBrainDoorWire::Answer;

namespace {

const QString synthesisFolder = QStringLiteral("second-brain/wiki/synthesis");

Answer doorFailure(const QString& code, const QString& message)
{
    return Answer {false, {}, code, message};
}

Answer doorSuccess(const QString& output)
{
    return Answer {true, output, {}, {}};
}

// The first free "<stem>.md" (then "<stem>-2.md", ...) in the folder, twins counted: never a name that exists.
std::optional<QString> freshNotePath(const QString& vaultRoot, const QString& folder, const QString& stem)
{
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const QString relative = folder + QLatin1Char('/') + name + QStringLiteral(".md");
        if (!VaultFileIO::noteExists(QDir(vaultRoot).filePath(relative)))
            return relative;
    }
    return std::nullopt;
}

Answer writeFresh(const QString& vaultRoot, const QString& relative, const QString& text, const VaultLockState& state)
{
    const auto target = AgentWritePolicy::writeTarget(relative, vaultRoot, state);
    if (!target.allowed)
        return doorFailure(target.code == AgentWritePolicy::lockedCode ? QStringLiteral("locked")
                                                                       : QStringLiteral("failed"),
            target.message);
    VaultRootFolder::makeFor(vaultRoot, target.allowed->url);
    const auto wrote = VaultFileIO::writeNote(text, target.allowed->url, state);
    if (wrote.kind == VaultFileIO::WriteResult::Case::refusedLocked)
        return doorFailure(QStringLiteral("locked"), QStringLiteral("The vault is locked. Ask the user to unlock it."));
    if (wrote.kind == VaultFileIO::WriteResult::Case::failed)
        return doorFailure(QStringLiteral("failed"), QStringLiteral("Tollvane could not write the note."));
    return doorSuccess(relative);
}

QString frontmatterStamp(const QString& agent, const QDateTime& now)
{
    return QStringLiteral("---\ncreated_by: %1\ncreated: %2\n---\n\n")
        .arg(agent, now.toUTC().toString(Qt::ISODate));
}

SecondBrainDoorActions::Outcome capture(const QString& agent, const QStringList& arguments, const QString& vaultRoot,
    const VaultLockState& state, const QDateTime& now)
{
    const QString text = arguments.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty())
        return {doorFailure(QStringLiteral("bad_request"), QStringLiteral("Nothing to capture.")), std::nullopt};
    const auto relative
        = freshNotePath(vaultRoot, SecondBrainPaths::inbox, SecondBrainDoorActions::captureStem(agent, now));
    if (!relative)
        return {doorFailure(QStringLiteral("failed"), QStringLiteral("Tollvane could not name the capture.")),
            std::nullopt};
    Answer answer = writeFresh(vaultRoot, *relative, frontmatterStamp(agent, now) + text + QLatin1Char('\n'), state);
    if (!answer.ok)
        return {answer, std::nullopt};
    answer.output = QStringLiteral("Captured to %1").arg(*relative);
    return {answer, SecondBrainAccessLog::Entry {agent, SecondBrainDoorVerb::capture, *relative, now}};
}

QString matchingLine(const QString& text, const QStringList& terms)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString folded = SearchFold::fold(line);
        for (const QString& term : terms)
            if (folded.contains(term))
                return line.trimmed().left(160);
    }
    return {};
}

SecondBrainDoorActions::Outcome search(const QString& agent, const QStringList& arguments, const QString& vaultRoot,
    const VaultLockState& state, const QDateTime& now)
{
    const QString query = arguments.join(QLatin1Char(' ')).trimmed();
    const QStringList terms = SearchFold::terms(query);
    QStringList lines;
    int found = 0;
    for (const auto& page : SecondBrainMaintainerRunner::wikiPages(vaultRoot, state)) {
        const QString haystack = SearchFold::fold(page.path + QLatin1Char('\n') + page.text);
        if (!std::all_of(terms.begin(), terms.end(), [&](const QString& t) { return haystack.contains(t); }))
            continue;
        if (++found > SecondBrainDoorActions::maxSearchResults)
            continue;
        const QString line = terms.isEmpty() ? QString() : matchingLine(page.text, terms);
        lines << (line.isEmpty() ? page.path : page.path + QStringLiteral("\n  ") + line);
    }
    if (found > SecondBrainDoorActions::maxSearchResults)
        lines << QStringLiteral("(%1 more)").arg(found - SecondBrainDoorActions::maxSearchResults);
    const QString output = lines.isEmpty() ? QStringLiteral("No wiki pages match.") : lines.join(QLatin1Char('\n'));
    // A query says what the user's notes are about; an encrypted vault's stays out of the plain-text log.
    const QString target = state.isEncryptedVault() ? QString() : query;
    return {doorSuccess(output), SecondBrainAccessLog::Entry {agent, SecondBrainDoorVerb::search, target, now}};
}

// A page as the agent names it: vault-relative, wiki-relative, or an absolute path inside the vault.
QString wikiRelative(const QString& named, const QString& vaultRoot)
{
    QString path = named.trimmed();
    const QString root = QDir(vaultRoot).absolutePath() + QLatin1Char('/');
    if (path.startsWith(root))
        path = path.mid(root.size());
    if (!path.startsWith(SecondBrainPaths::wikiPrefix) && !path.startsWith(QLatin1Char('/')))
        path = SecondBrainPaths::wikiPrefix + path;
    if (path.endsWith(QLatin1String(".mdlock"), Qt::CaseInsensitive))
        path = path.left(path.size() - 7) + QStringLiteral(".md");
    else if (!path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
        path += QStringLiteral(".md");
    return path;
}

SecondBrainDoorActions::Outcome read(const QString& agent, const QStringList& arguments, const QString& vaultRoot,
    const VaultLockState& state, const QDateTime& now)
{
    if (arguments.size() != 1 || arguments.first().trimmed().isEmpty())
        return {doorFailure(QStringLiteral("bad_request"), QStringLiteral("Give one wiki page to read.")), std::nullopt};
    const QString relative = wikiRelative(arguments.first(), vaultRoot);
    const auto target = AgentWritePolicy::readTarget(relative, vaultRoot);
    const QString wiki
        = ProtectedPath::resolveLinks(QDir(QDir(vaultRoot).absolutePath()).filePath(SecondBrainPaths::wiki));
    if (!target.allowed || wiki.isEmpty() || !ProtectedPath::isInside(target.allowed->url, wiki))
        return {doorFailure(QStringLiteral("refused"), QStringLiteral("Only pages of the compiled wiki can be read.")),
            std::nullopt};
    const auto text = VaultFileIO::readNoteString(target.allowed->url, state);
    if (!text)
        return {doorFailure(QStringLiteral("failed"), QStringLiteral("No such wiki page: %1").arg(relative)),
            std::nullopt};
    return {doorSuccess(*text), SecondBrainAccessLog::Entry {agent, SecondBrainDoorVerb::read, relative, now}};
}

SecondBrainDoorActions::Outcome fileAnswer(const QString& agent, const QStringList& arguments,
    const QString& vaultRoot, const VaultLockState& state, const QDateTime& now)
{
    if (arguments.size() != 2 || arguments[0].trimmed().isEmpty() || arguments[1].trimmed().isEmpty())
        return {doorFailure(QStringLiteral("bad_request"), QStringLiteral("Give a question and its answer.")),
            std::nullopt};
    const QString question = arguments[0].simplified();
    const auto relative
        = freshNotePath(vaultRoot, synthesisFolder, SecondBrainDoorActions::answerStem(question));
    if (!relative)
        return {doorFailure(QStringLiteral("failed"), QStringLiteral("Tollvane could not name the page.")),
            std::nullopt};
    const QString body = frontmatterStamp(agent, now) + QStringLiteral("# ") + question + QStringLiteral("\n\n")
        + arguments[1].trimmed() + QLatin1Char('\n');
    Answer answer = writeFresh(vaultRoot, *relative, body, state);
    if (!answer.ok)
        return {answer, std::nullopt};
    answer.output = QStringLiteral("Filed to %1").arg(*relative);
    return {answer, SecondBrainAccessLog::Entry {agent, SecondBrainDoorVerb::fileAnswer, *relative, now}};
}

} // namespace

QString SecondBrainDoorActions::captureStem(const QString& agent, const QDateTime& now)
{
    return QStringLiteral("agent-%1-%2").arg(agent, now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QString SecondBrainDoorActions::answerStem(const QString& question)
{
    QString slug;
    for (QChar c : SearchFold::fold(question)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            slug += c;
        else if (!slug.isEmpty() && !slug.endsWith(QLatin1Char('-')))
            slug += QLatin1Char('-');
        if (slug.size() >= 60)
            break;
    }
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug.isEmpty() ? QStringLiteral("answer") : slug;
}

SecondBrainDoorActions::Outcome SecondBrainDoorActions::perform(const QString& agent, SecondBrainDoorVerb verb,
    const QStringList& arguments, const QString& vaultRoot, const VaultLockState& state, const QDateTime& now)
{
    if (state.kind() == VaultLockState::Case::locked)
        return {doorFailure(QStringLiteral("locked"),
                    QStringLiteral("The vault is locked. Ask the user to unlock it in Tollvane, then retry.")),
            std::nullopt};
    switch (verb) {
    case SecondBrainDoorVerb::capture:
        return capture(agent, arguments, vaultRoot, state, now);
    case SecondBrainDoorVerb::search:
        return search(agent, arguments, vaultRoot, state, now);
    case SecondBrainDoorVerb::read:
        return read(agent, arguments, vaultRoot, state, now);
    case SecondBrainDoorVerb::fileAnswer:
        return fileAnswer(agent, arguments, vaultRoot, state, now);
    }
    return {doorFailure(QStringLiteral("bad_request"), QStringLiteral("Unknown command.")), std::nullopt};
}

} // namespace tollvane
