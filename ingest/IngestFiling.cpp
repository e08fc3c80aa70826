#include "ingest/IngestFiling.h"

#include "cleanup/CleanupHealthModel.h"
#include "cleanup/NoteStructuring.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "dictation/filing/VaultFiling.h"
#include "meetings/finalize/MeetingCaptureNote.h"
#include "meetings/session/MeetingTranscript.h"
#include "packages/TollvaneAPIClient/TollvaneMeetingBlock.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"
#include "vault/folders/UnfiledNote.h"
#include "vault/ingest/VaultMirror.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"

#include <QTextBoundaryFinder>

namespace tollvane {

namespace {

constexpr int kIngestContextTokens = 16384;

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

const QString& condenseSystem()
{
    static const QString text = QStringLiteral(
        "You are condensing one excerpt from a longer voice dictation so it can be combined with other excerpts and "
        "organized into a note. Preserve every concrete fact, name, number, decision, and action item verbatim. Drop "
        "only filler words and repetition. Write plain prose with no headings and no commentary about this task.");
    return text;
}

std::optional<QString> routedReply(const QString& provider, const QString& system, const QString& user,
    const QString& body, const MeetingStructuringRoute::Completions& c)
{
    const auto text = [](const MeetingStructuring::Completion& completion) { return completion.text; };
    if (provider == QLatin1String("ollama"))
        return c.ollama ? text(c.ollama(system, user, kIngestContextTokens)) : std::nullopt;
    if (provider == QLatin1String("builtin"))
        return c.builtin ? text(c.builtin(system, user, kIngestContextTokens)) : std::nullopt;
    if (provider == QLatin1String("openrouter"))
        return c.openRouter ? c.openRouter(system, user, 45) : std::nullopt;
    if (provider == QLatin1String("chatgpt"))
        return c.chatgpt ? c.chatgpt(system, user) : std::nullopt;
    if (provider == QLatin1String("tollvane") || body.isEmpty())
        return std::nullopt;
    return c.claude ? c.claude(system, user, NoteStructuring::timeoutSeconds) : std::nullopt;
}

} // namespace

IngestFiling::Plan IngestFiling::plan(const QString& provider, qsizetype bodyLength)
{
    if (provider == QLatin1String("claude"))
        return bodyLength > longBodyLimit ? Plan::longBody : Plan::claude;
    if (provider == QLatin1String("tollvane") || bodyLength > longBodyLimit)
        return Plan::unfiled;
    return Plan::routed;
}

QString IngestFiling::provider()
{
    return Prefs::localOnlyAI() ? QStringLiteral("builtin") : Prefs::cleanupProvider();
}

void IngestFiling::probeProvider(std::function<void(bool)> done)
{
    const CleanupHealthRetry::Probe probe = CleanupHealthRetry::probe();
    if (!probe) {
        done(false);
        return;
    }
    // The switch only turns dictation's tidy-up off; the inbox is structured by the chosen provider all the same.
    probe(CleanupHealth::selected(true, provider()), [done = std::move(done)](CleanupHealthRetry::ProbeOutcome outcome) {
        done(outcome == CleanupHealthRetry::ProbeOutcome::reachable);
    });
}

std::optional<QString> IngestFiling::folderForTag(const QString& tag)
{
    const QString key = tag.trimmed().toLower();
    if (key == QLatin1String("meeting"))
        return QStringLiteral("meetings");
    if (key == QLatin1String("idea"))
        return QStringLiteral("ideas");
    if (key == QLatin1String("brain dump"))
        return QStringLiteral("inbox");
    return std::nullopt;
}

IngestFiling::Models IngestFiling::Models::standard()
{
    Models m;
    m.structureWithClaude = [](const QString& text) { return NoteStructuring::structureNote(text, {}, {}, {}, {}); };
    m.mirror = &VaultMirror::mirrorAsync;
    return m;
}

std::optional<VaultNote> IngestFiling::structureNote(const QString& body, const IngestFrontmatter::Parsed& meta,
    const QString& provider, const Models& models, const QDateTime& now)
{
    std::optional<VaultNote> note;
    const Plan chosen = plan(provider, graphemeCount(body));
    switch (chosen) {
    case Plan::claude:
        note = models.structureWithClaude ? models.structureWithClaude(body) : std::nullopt;
        break;
    case Plan::longBody: {
        QStringList condensed;
        for (const QString& window : TranscriptWindows::split(body, int(longBodyLimit))) {
            const std::optional<QString> text
                = models.completions.claude ? models.completions.claude(condenseSystem(), window, 240) : std::nullopt;
            if (!text || text->trimmed().isEmpty())
                return std::nullopt;
            condensed.append(*text);
        }
        if (condensed.isEmpty() || !models.structureWithClaude)
            return std::nullopt;
        note = models.structureWithClaude(condensed.join(QStringLiteral("\n\n")));
        break;
    }
    case Plan::routed: {
        NoteStructuring::Context context;
        context.today = ClaudeCleaner::todayString(now);
        context.notebooks = NoteStructuring::storedNotebooks();
        const std::optional<QString> reply = routedReply(
            provider, NoteStructuring::systemPrompt(), NoteStructuring::userPrompt(body, context), body, models.completions);
        if (reply)
            note = NoteStructuring::parse(*reply, body, context.notebooks, {});
        break;
    }
    case Plan::unfiled:
        return UnfiledNote::build(body, now);
    }
    // The phone's own cleaned text is kept word for word; the model gave the rest.
    if (note && meta.cleanedBy == QLatin1String(cloudCleaner))
        note->body = body;
    return note;
}

IngestFilingResult IngestFiling::fileNote(VaultNote note, const IngestFrontmatter::Parsed& meta,
    const QString& vaultRoot, const QDateTime& now, const Models& models)
{
    if (meta.tag)
        if (const auto folder = folderForTag(*meta.tag))
            note.folder = *folder;
    const QString createdISO = MarrowbeckDateFormat::isoString(now);
    const std::optional<QString> device = meta.device.isEmpty() ? std::nullopt : std::optional<QString>(meta.device);
    const std::optional<QString> cleanedBy = meta.cleanedBy == QLatin1String(cloudCleaner)
        ? std::optional<QString>(QLatin1String(cloudCleaner))
        : std::nullopt;
    // The model names the folder: nothing is written outside the vault.
    if (!VaultFiling::checkedFolder(vaultRoot, note.folder)) {
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
            QStringLiteral("VaultWriter.writeLocal failed: ") + QLatin1String(VaultWritePath::invalidPathDetail));
        return IngestPipelineError::writeFailed;
    }
    // A taken name gets " HHmmss" and then a counter; an existing note is never written over.
    const std::optional<QString> written = VaultWriter::writeLocal(
        note, vaultRoot, createdISO, MarrowbeckDateFormat::compact(now), QStringLiteral("phone"), device, cleanedBy);
    if (!written)
        return IngestPipelineError::writeFailed;
    VaultWriter::appendToDailyNote(vaultRoot, MarrowbeckDateFormat::day(now), MarrowbeckDateFormat::clock(now),
        vaultcrypto::VaultNoteFile::stem(*written), note.summary);
    if (!note.project.isEmpty())
        VaultWriter::ensureProjectNote(vaultRoot, note.project, createdISO);
    VaultWriter::ensureHomeNote(vaultRoot);
    if (models.mirror)
        models.mirror(*written, vaultRoot);
    return *written;
}

IngestFilingResult IngestFiling::fileMeeting(const QString& body, const IngestFrontmatter::Parsed& meta)
{
    // A cloud-cleaned capture may carry the cloud's answer as a block; the transcript is what stands without it.
    const QString transcript
        = meta.cleanedBy == QLatin1String(cloudCleaner) ? apiclient::TollvaneMeetingBlock::splitFlagged(body).transcript : body;
    MeetingNoteRequest request;
    request.transcript = transcript;
    request.source = meta.source;
    request.mode = MeetingCaptureMode::call;
    MeetingFinalizer::Input input;
    input.transcript = transcript;
    input.source = meta.source;
    const FinalizeResult result
        = MeetingCaptureNote::finalizer(request, MeetingCaptureNote::provider()).finalize(input);
    if (!result.url || result.url->isEmpty())
        return IngestPipelineError::writeFailed;
    return *result.url;
}

IngestFilingResult IngestFiling::structureAndFile(
    const QString& body, const IngestFrontmatter::Parsed& meta, const Models& models)
{
    const std::optional<QString> root = VaultLocation::root();
    if (!root)
        return IngestPipelineError::noVaultConfigured;
    if (meta.source == QLatin1String("ios-meeting"))
        return fileMeeting(body, meta);
    const QDateTime now = QDateTime::currentDateTime();
    std::optional<VaultNote> note = structureNote(body, meta, provider(), models, now);
    if (!note)
        return IngestPipelineError::structuringUnavailable;
    return fileNote(*note, meta, *root, now, models);
}

} // namespace tollvane
