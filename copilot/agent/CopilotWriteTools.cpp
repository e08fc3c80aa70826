#include "copilot/agent/CopilotWriteTools.h"
#include "copilot/agent/AgentProgress.h"
#include "copilot/agent/AgentWritePolicy.h"
#include "copilot/agent/CopilotAgentDriver.h"
#include "copilot/agent/CopilotNoteNames.h"
#include "copilot/agent/CopilotTurnContext.h"

#include "foundation/MainThread.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/NoteNameText.h"
#include "vault/notes/OpenNoteDrafts.h"
#include "vault/notes/VaultWriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace tollvane {

namespace {

using Context = CopilotWriteTools::Context;
using vaultcrypto::VaultFileSystem;

QString writeArg(const AgentToolCall& call, const QString& key)
{
    return call.arguments.toObject().value(key).toString();
}

QString relativeTo(const QString& root, const QString& path)
{
    const QString base = VaultFileSystem::standardized(root);
    const QString full = VaultFileSystem::standardized(path);
    return full.startsWith(base + QLatin1Char('/')) ? full.mid(base.size() + 1) : full;
}

QString preview(const QString& text)
{
    return NoteNameText::firstCharacters(text, CopilotWriteTools::previewCharacters);
}

// A note the tool may change, read as it is now.
struct Opened {
    QString tool;
    ProtectedPath::Resolved target;
    QString text;
    QByteArray bytes;
    std::optional<CopilotToolResult> failure;
};

Opened openForWrite(const Context& c, const QString& tool, const QString& relativePath)
{
    Opened out;
    out.tool = tool;
    const auto state = vaultcrypto::VaultCryptoSession::current();
    const AgentWritePolicy::TargetDecision decision
        = AgentWritePolicy::writeTarget(
            c.noteNamed ? c.noteNamed(relativePath) : CopilotNoteNames(c.vaultRoot, {}).resolve(relativePath),
            c.vaultRoot, state);
    if (!decision.allowed) {
        out.failure = CopilotToolResult::refused(tool, decision.code, decision.message);
        return out;
    }
    out.target = *decision.allowed;
    const auto read = vaultcrypto::VaultFileIO::readNote(out.target.url, state);
    switch (read.kind) {
    case vaultcrypto::VaultFileIO::ReadResult::Case::content: break;
    case vaultcrypto::VaultFileIO::ReadResult::Case::locked:
        out.failure = CopilotToolResult::refused(tool, AgentWritePolicy::lockedCode, AgentWritePolicy::lockedWriteMessage);
        return out;
    case vaultcrypto::VaultFileIO::ReadResult::Case::absent:
        out.failure = CopilotToolResult::error(tool, QStringLiteral("not_found"),
            QStringLiteral("No note at that path. Use search_vault or list_recent to find it."));
        return out;
    case vaultcrypto::VaultFileIO::ReadResult::Case::unreadable:
        out.failure = CopilotToolResult::error(tool, QStringLiteral("unreadable"), QStringLiteral("That note could not be read."));
        return out;
    }
    out.bytes = read.content;
    out.text = QString::fromUtf8(read.content);
    if (out.text.toUtf8() != out.bytes)
        out.failure = CopilotToolResult::error(tool, QStringLiteral("unreadable"),
            QStringLiteral("That note is not UTF-8 text, so it cannot be changed here."));
    return out;
}

QString noteName(const QString& relativePath)
{
    return CopilotAgentEvent::displayName(relativePath).value_or(relativePath);
}

CopilotToolResult recorded(const Context& c, const QString& tool, AgentWriteRecord record, const QByteArray& written,
    const QString& receipt, const QString& before, const QString& after)
{
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.displayName = noteName(record.relativePath);
    record.at = c.now ? c.now() : CopilotAgentDriver::wallClock();
    record.sessionID = c.sessionID;
    record.writtenDigest = AgentWriteRecord::digest(written);
    if (c.writes) {
        c.writes->setVaultRoot(c.vaultRoot);
        c.writes->append(record);
    }
    return CopilotToolResult::ok(tool,
        QJsonObject{{QStringLiteral("relative_path"), CopilotNoteNames::shown(record.relativePath)}, {QStringLiteral("undo_id"), record.id},
            {QStringLiteral("receipt"), receipt}, {QStringLiteral("preview_before"), preview(before)},
            {QStringLiteral("preview_after"), preview(after)}});
}

// Replaces the note's text with `text` only while the file still holds what `opened` read.
CopilotToolResult rewrite(const Context& c, const Opened& opened, const QString& text, AgentWriteRecord::Kind kind,
    const QString& receipt, const QString& before, const QString& after)
{
    if (AgentWritePolicy::containsFenceMarker(text))
        return CopilotToolResult::refused(opened.tool, QStringLiteral("fence_marker"),
            QStringLiteral("That text holds a data marker of this conversation and was not written."));
    const QString path = opened.target.url;
    const QByteArray expected = AgentWriteRecord::digest(opened.bytes);
    const auto outcome = VaultWriter::writeEditedNoteIfUnchanged(text, path, QStringLiteral("agent_write_failed"),
        [path, expected] { return AgentWriteController::defaultDigest(path) == expected; });
    switch (outcome) {
    case VaultWriter::GuardedWrite::written: break;
    case VaultWriter::GuardedWrite::changedOnDisk:
        return CopilotToolResult::error(opened.tool, QStringLiteral("changed_meanwhile"),
            QStringLiteral("The note changed while you were working on it, so nothing was written. Read it again."));
    case VaultWriter::GuardedWrite::failed:
        return CopilotToolResult::error(
            opened.tool, QStringLiteral("write_failed"), QStringLiteral("The note could not be written."));
    }
    AgentWriteRecord record;
    record.relativePath = opened.target.relativePath;
    record.kind = kind;
    record.undo = AgentWriteRecord::Undo::restoreBytes(opened.bytes);
    return recorded(c, opened.tool, record, text.toUtf8(), receipt, before, after);
}

CopilotToolResult appendToNote(const Context& c, const AgentToolCall& call)
{
    const QString text = writeArg(call, QStringLiteral("text"));
    const Opened opened = openForWrite(c, QStringLiteral("append_to_note"), writeArg(call, QStringLiteral("relative_path")));
    if (opened.failure)
        return *opened.failure;
    if (text.trimmed().isEmpty())
        return CopilotToolResult::error(opened.tool, QStringLiteral("empty_text"), QStringLiteral("\"text\" is required."));
    QString next = opened.text;
    if (!next.isEmpty() && !next.endsWith(QLatin1Char('\n')))
        next += QLatin1Char('\n');
    next += text;
    if (!next.endsWith(QLatin1Char('\n')))
        next += QLatin1Char('\n');
    return rewrite(c, opened, next, AgentWriteRecord::Kind::appended,
        QStringLiteral("Appended to ") + noteName(opened.target.relativePath), QString(), text);
}

CopilotToolResult editNote(const Context& c, const AgentToolCall& call)
{
    const QString oldText = writeArg(call, QStringLiteral("old_text"));
    const QString newText = writeArg(call, QStringLiteral("new_text"));
    const Opened opened = openForWrite(c, QStringLiteral("edit_note"), writeArg(call, QStringLiteral("relative_path")));
    if (opened.failure)
        return *opened.failure;
    if (oldText.isEmpty())
        return CopilotToolResult::error(opened.tool, QStringLiteral("empty_passage"),
            QStringLiteral("\"old_text\" must be the exact passage to replace."));
    const qsizetype at = opened.text.indexOf(oldText);
    if (at < 0)
        return CopilotToolResult::error(opened.tool, QStringLiteral("passage_not_found"),
            QStringLiteral("That passage is not in the note. Read the note and copy the passage exactly."));
    if (opened.text.indexOf(oldText, at + 1) >= 0)
        return CopilotToolResult::error(opened.tool, QStringLiteral("passage_ambiguous"),
            QStringLiteral("That passage occurs more than once. Quote a longer passage that occurs once."));
    QString next = opened.text;
    next.replace(at, oldText.size(), newText);
    return rewrite(c, opened, next, AgentWriteRecord::Kind::edited,
        QStringLiteral("Edited ") + noteName(opened.target.relativePath), oldText, newText);
}

CopilotToolResult setTags(const Context& c, const AgentToolCall& call)
{
    const Opened opened = openForWrite(c, QStringLiteral("set_tags"), writeArg(call, QStringLiteral("relative_path")));
    if (opened.failure)
        return *opened.failure;
    QStringList tags;
    for (const QJsonValue& tag : call.arguments.toObject().value(QStringLiteral("tags")).toArray())
        if (tag.isString())
            tags.append(tag.toString());
    QString base = opened.text;
    // A note without frontmatter gets one, so the tags have a line to go on.
    if (!base.startsWith(QLatin1String("---\n")) && !base.startsWith(QLatin1String("---\r\n")))
        base.prepend(QStringLiteral("---\n---\n"));
    const NoteEditPlanResult planned = NoteEditPlan::plan(base, QString(), tags);
    const QString next = planned.text.value_or(base);
    if (next == opened.text)
        return CopilotToolResult::ok(opened.tool,
            QJsonObject{{QStringLiteral("relative_path"), CopilotNoteNames::shown(opened.target.relativePath)},
                {QStringLiteral("unchanged"), true}});
    const QString shown = NoteEditPlan::sanitizedTags(tags).join(QStringLiteral(", "));
    return rewrite(c, opened, next, AgentWriteRecord::Kind::retagged,
        QStringLiteral("Tagged ") + noteName(opened.target.relativePath), QString(), shown);
}

// Moves the note to `folder` (vault-relative, "" for the root) under `stem`, never over another note.
CopilotToolResult relocate(const Context& c, const Opened& opened, const QString& folder, const QString& stem,
    AgentWriteRecord::Kind kind, const QString& receipt)
{
    const QString destination = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + stem + QStringLiteral(".md");
    const auto state = vaultcrypto::VaultCryptoSession::current();
    const AgentWritePolicy::TargetDecision decision = AgentWritePolicy::writeTarget(destination, c.vaultRoot, state);
    if (!decision.allowed)
        return CopilotToolResult::refused(opened.tool, decision.code, decision.message);
    if (vaultcrypto::VaultFileIO::noteExists(decision.allowed->url))
        return CopilotToolResult::error(opened.tool, QStringLiteral("destination_exists"),
            QStringLiteral("A note already exists at ") + destination + QStringLiteral(". Nothing was moved."));
    const auto moved = VaultWriter::executeMove(ReFileMovePlan::move(folder, stem, opened.text), opened.target.url, c.vaultRoot);
    if (!moved)
        return CopilotToolResult::error(
            opened.tool, QStringLiteral("move_failed"), QStringLiteral("The note could not be moved there."));
    AgentWriteRecord record;
    record.relativePath = relativeTo(c.vaultRoot, vaultcrypto::VaultFileIO::existingURL(*moved).value_or(*moved));
    record.kind = kind;
    record.undo = AgentWriteRecord::Undo::restoreMove(opened.target.relativePath, opened.bytes);
    return recorded(c, opened.tool, record, opened.bytes, receipt, opened.target.relativePath, record.relativePath);
}

QString folderOf(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

CopilotToolResult moveNote(const Context& c, const AgentToolCall& call)
{
    const Opened opened = openForWrite(c, QStringLiteral("move_note"), writeArg(call, QStringLiteral("relative_path")));
    if (opened.failure)
        return *opened.failure;
    QString folder = writeArg(call, QStringLiteral("folder")).trimmed();
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!folder.isEmpty() && !QFileInfo(VaultFileSystem::join(c.vaultRoot, folder)).isDir())
        return CopilotToolResult::error(opened.tool, QStringLiteral("no_such_folder"),
            QStringLiteral("There is no folder ") + folder + QStringLiteral(" in the vault."));
    const QString name = noteName(opened.target.relativePath);
    return relocate(c, opened, folder, name, AgentWriteRecord::Kind::moved,
        QStringLiteral("Moved ") + name + QStringLiteral(" to ") + (folder.isEmpty() ? QStringLiteral("the vault root") : folder));
}

CopilotToolResult renameNote(const Context& c, const AgentToolCall& call)
{
    const Opened opened = openForWrite(c, QStringLiteral("rename_note"), writeArg(call, QStringLiteral("relative_path")));
    if (opened.failure)
        return *opened.failure;
    const QString stem = VaultWriter::safeFilename(writeArg(call, QStringLiteral("new_name")).trimmed());
    if (stem.isEmpty())
        return CopilotToolResult::error(opened.tool, QStringLiteral("empty_name"), QStringLiteral("\"new_name\" is required."));
    return relocate(c, opened, folderOf(opened.target.relativePath), stem, AgentWriteRecord::Kind::renamed,
        QStringLiteral("Renamed ") + noteName(opened.target.relativePath) + QStringLiteral(" to ") + stem);
}

CopilotToolResult createNote(const Context& c, const AgentToolCall& call)
{
    const QString tool = QStringLiteral("create_note");
    const QString title = writeArg(call, QStringLiteral("title")).trimmed();
    QString folder = writeArg(call, QStringLiteral("folder")).trimmed();
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString stem = VaultWriter::safeFilename(title);
    if (stem.isEmpty())
        return CopilotToolResult::error(tool, QStringLiteral("empty_title"), QStringLiteral("\"title\" is required."));
    QString body = writeArg(call, QStringLiteral("body"));
    if (body.trimmed().isEmpty())
        body = QStringLiteral("# ") + title + QLatin1Char('\n');
    if (AgentWritePolicy::containsFenceMarker(body))
        return CopilotToolResult::refused(tool, QStringLiteral("fence_marker"),
            QStringLiteral("That text holds a data marker of this conversation and was not written."));
    const QString relative = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + stem + QStringLiteral(".md");
    const AgentWritePolicy::TargetDecision decision
        = AgentWritePolicy::writeTarget(relative, c.vaultRoot, vaultcrypto::VaultCryptoSession::current());
    if (!decision.allowed)
        return CopilotToolResult::refused(tool, decision.code, decision.message);
    const QString absoluteFolder = VaultFileSystem::parentOf(decision.allowed->url);
    if (!QFileInfo(absoluteFolder).isDir())
        return CopilotToolResult::error(tool, QStringLiteral("no_such_folder"),
            QStringLiteral("There is no folder ") + folder + QStringLiteral(" in the vault."));
    if (vaultcrypto::VaultFileIO::noteExists(decision.allowed->url))
        return CopilotToolResult::error(tool, QStringLiteral("note_exists"),
            QStringLiteral("A note named ") + stem + QStringLiteral(" already exists there. Append to it or pick another title."));
    const QByteArray bytes = body.toUtf8();
    const auto written = VaultWriter::importNote(bytes, absoluteFolder, stem, c.vaultRoot);
    if (!written)
        return CopilotToolResult::error(tool, QStringLiteral("write_failed"), QStringLiteral("The note could not be created."));
    AgentWriteRecord record;
    record.relativePath = relativeTo(c.vaultRoot, *written);
    record.kind = AgentWriteRecord::Kind::created;
    record.undo = AgentWriteRecord::Undo::removeCreatedFile();
    return recorded(c, tool, record, bytes, QStringLiteral("Created ") + stem, QString(), body);
}

// A change of an existing note's text, made where an editor that has the note open takes part: what the user
// typed there is written first, the change lands on top of it, and the editor takes the result as its own. The
// editor lives on the main thread, so a turn's thread waits there for the change; a stop answers at once.
CopilotToolResult throughOpenEditor(const Context& c, const QString& tool, const AgentToolCall& call,
    CopilotToolResult (*change)(const Context&, const AgentToolCall&))
{
    const auto state = vaultcrypto::VaultCryptoSession::current();
    const AgentWritePolicy::TargetDecision target
        = AgentWritePolicy::writeTarget(writeArg(call, QStringLiteral("relative_path")), c.vaultRoot, state);
    if (!target.allowed || !OpenNoteDrafts::anyHolder() || !QCoreApplication::instance())
        return change(c, call);
    const QString path = target.allowed->url;
    const auto stop = CopilotTurnContext::current().cancellation;
    const auto run = [c, call, change, path, stop]() -> std::optional<CopilotToolResult> {
        if (stop && stop->isCancelled())
            return std::nullopt;
        CopilotToolResult result;
        OpenNoteDrafts::write(path, [&]() -> std::optional<QString> {
            result = change(c, call);
            if (result.status != CopilotToolResult::Status::ok)
                return std::nullopt;
            const auto read = vaultcrypto::VaultFileIO::readNote(path, vaultcrypto::VaultCryptoSession::current());
            if (read.kind != vaultcrypto::VaultFileIO::ReadResult::Case::content)
                return std::nullopt;
            return QString::fromUtf8(read.content);
        });
        return result;
    };
    if (MainThread::isMain())
        return run().value_or(CopilotToolResult::error(tool, QStringLiteral("stopped"), QStringLiteral("The turn was stopped.")));
    const auto answered = CopilotTurnContext::awaitValue<CopilotToolResult>(
        [run](std::function<void(std::optional<CopilotToolResult>)> reply) {
            MainThread::async([run, reply] { reply(run()); });
        },
        stop);
    return answered.value_or(CopilotToolResult::error(tool, QStringLiteral("stopped"), QStringLiteral("The turn was stopped.")));
}

CopilotToolResult appendThroughEditor(const Context& c, const AgentToolCall& call)
{
    return throughOpenEditor(c, QStringLiteral("append_to_note"), call, &appendToNote);
}

CopilotToolResult editThroughEditor(const Context& c, const AgentToolCall& call)
{
    return throughOpenEditor(c, QStringLiteral("edit_note"), call, &editNote);
}

CopilotToolResult tagsThroughEditor(const Context& c, const AgentToolCall& call)
{
    return throughOpenEditor(c, QStringLiteral("set_tags"), call, &setTags);
}

const QString noteTextSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\"},\"text\":{\"type\":\"string\","
    "\"description\":\"Markdown to add at the end\"}},\"required\":[\"relative_path\",\"text\"]}");
const QString createSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"title\":{\"type\":\"string\"},\"body\":{\"type\":\"string\","
    "\"description\":\"the note's Markdown\"},\"folder\":{\"type\":\"string\",\"description\":\"an existing "
    "vault-relative folder; empty for the vault root\"}},\"required\":[\"title\",\"body\"]}");
const QString editSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\"},\"old_text\":{\"type\":\"string\","
    "\"description\":\"the exact passage to replace, occurring once\"},\"new_text\":{\"type\":\"string\"}},"
    "\"required\":[\"relative_path\",\"old_text\",\"new_text\"]}");
const QString moveSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\"},\"folder\":{\"type\":\"string\","
    "\"description\":\"an existing vault-relative folder; empty for the vault root\"}},\"required\":"
    "[\"relative_path\",\"folder\"]}");
const QString renameSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\"},\"new_name\":{\"type\":\"string\","
    "\"description\":\"the note's new name, without .md\"}},\"required\":[\"relative_path\",\"new_name\"]}");
const QString tagsSchema = QStringLiteral(
    "{\"type\":\"object\",\"properties\":{\"relative_path\":{\"type\":\"string\"},\"tags\":{\"type\":\"array\","
    "\"items\":{\"type\":\"string\"},\"description\":\"the note's whole tag list\"}},\"required\":"
    "[\"relative_path\",\"tags\"]}");

} // namespace

QList<AgentTool> CopilotWriteTools::tools(const Context& context)
{
    using Run = CopilotToolResult (*)(const Context&, const AgentToolCall&);
    const auto bound = [context](Run run) {
        return [context, run](const AgentToolCall& call) { return run(context, call); };
    };
    return {
        {QStringLiteral("append_to_note"), QStringLiteral("Add Markdown at the end of an existing note."),
            noteTextSchema, bound(&appendThroughEditor)},
        {QStringLiteral("create_note"), QStringLiteral("Create a new note; never replaces an existing one."),
            createSchema, bound(&createNote)},
        {QStringLiteral("edit_note"),
            QStringLiteral("Replace one exact passage of a note, copied from read_note, with new text."), editSchema,
            bound(&editThroughEditor)},
        {QStringLiteral("move_note"), QStringLiteral("Move a note into another existing folder."), moveSchema,
            bound(&moveNote)},
        {QStringLiteral("rename_note"), QStringLiteral("Give a note a new name in its folder."), renameSchema,
            bound(&renameNote)},
        {QStringLiteral("set_tags"), QStringLiteral("Replace a note's tags."), tagsSchema, bound(&tagsThroughEditor)},
    };
}

} // namespace tollvane
