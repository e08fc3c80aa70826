#include "meetings/finalize/MeetingFinalizer.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "markdown/NoteBlockParser.h"
#include "meetings/companion/MeetingWindowTitle.h"
#include "meetings/finalize/MeetingNotePath.h"
#include "meetings/finalize/MeetingNotesEnhance.h"
#include "meetings/finalize/MeetingTitlePlan.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/templates/TemplateSkeleton.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/folders/NoteProvenanceSidecar.h"
#include "vault/notes/NoteNameText.h"
#include "vault/notes/VaultWriter.h"
#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultIndex.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultFileIO;

namespace {

// A note's text under the current lock state; "" when it is locked, unreadable, absent or not UTF-8, so such a
// note counts as unstamped.
QString readNoteText(const QString& path)
{
    const auto read = VaultFileIO::readNote(path, VaultCryptoSession::current());
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return {};
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(read.content);
    return decoder.hasError() ? QString() : text;
}

QString trimmedEnd(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// The first visible block text of a line, else the line itself.
QString visibleLine(const QString& line)
{
    for (const auto& parsed : NoteBlockParser::parseWithLineRanges(line))
        if (const auto visible = NoteBlockParser::visibleText(parsed.block))
            return *visible;
    return line;
}

MeetingNote fallbackNote()
{
    MeetingNote note;
    note.title = QStringLiteral("Meeting");
    note.tags = QStringList {QStringLiteral("meeting")};
    return note;
}

} // namespace

QString MeetingFinalizer::candidateStem(const QString& baseStem, int n)
{
    // The base stem is "<day> <title part>"; the counter goes inside the writer's own name limits (80 characters,
    // the byte limit) so that the journal's link, which passes the stem through the same rule, still names the file.
    const qsizetype split = baseStem.indexOf(u' ');
    const QString day = split < 0 ? baseStem : baseStem.left(split + 1);
    const QString title = split < 0 ? QString() : baseStem.mid(split + 1);
    const QString suffix = n <= 1 ? QString() : u' ' + QString::number(n);
    const qsizetype characters = 80 - NoteNameText::characterCount(day) - NoteNameText::characterCount(suffix);
    const qsizetype bytes = NoteNameText::stemByteLimit - day.toUtf8().size() - suffix.toUtf8().size();
    const QString fitted
        = trimmedEnd(NoteNameText::fittingBytes(trimmedEnd(NoteNameText::firstCharacters(title, characters)), bytes));
    return trimmedEnd(day + fitted) + suffix;
}

QHash<QString, MeetingFinalizer::Occupant> MeetingFinalizer::occupiedStems(
    const QString& meetingsFolder, const QString& baseStem)
{
    // Names collide regardless of letter case, as on the file systems vaults are shared with: one listing gives
    // every note file by its lower-cased stem.
    QHash<QString, QString> notes;
    const QDir folder(meetingsFolder);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString lower = name.toLower();
        for (const QString& ext : {QStringLiteral(".md"), QStringLiteral(".mdlock")})
            if (lower.endsWith(ext))
                notes.insert(lower.chopped(ext.size()), folder.filePath(name));
    }
    QHash<QString, Occupant> occupied;
    for (int n = 1;; ++n) {
        const QString stem = candidateStem(baseStem, n).toLower();
        const auto note = notes.constFind(stem);
        if (note == notes.constEnd())
            return occupied;
        occupied.insert(stem, {MeetingNotePath::stampedSessionID(readNoteText(*note)), *note});
    }
}

std::optional<QString> MeetingFinalizer::noteURL(const std::optional<QString>& vaultRoot, const QString& sessionID)
{
    if (!vaultRoot || sessionID.isEmpty())
        return std::nullopt;
    QDir folder(QDir(*vaultRoot).filePath(QString::fromLatin1(meetingsFolderName)));
    if (!folder.exists())
        return std::nullopt;
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end()); // plain code-unit order, case-sensitive
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral(".md")) && !name.endsWith(QStringLiteral(".mdlock")))
            continue;
        const QString path = folder.filePath(name);
        if (MeetingNotePath::stampedSessionID(readNoteText(path)) == sessionID)
            return path;
    }
    return std::nullopt;
}

bool MeetingFinalizer::sessionAlreadySaved(const std::optional<QString>& vaultRoot, const QString& sessionID)
{
    return noteURL(vaultRoot, sessionID).has_value();
}

NoteProvenance::DerivedLine MeetingFinalizer::visibleDerivedLine(const NoteProvenance::DerivedLine& line)
{
    NoteProvenance::DerivedLine visible = line;
    visible.text = visibleLine(line.text);
    return visible;
}

std::optional<QString> MeetingFinalizer::resolvedRoot() const
{
    if (resolveVaultRoot)
        if (auto root = resolveVaultRoot())
            return root;
    return vaultRoot;
}

void MeetingFinalizer::recordProvenance(const QString& noteURL, const QString& markdown,
    const QList<NoteProvenance::DerivedLine>& derived, const QString& scratch,
    const std::optional<QString>& enhancedUserNotes) const
{
    QList<NoteProvenance::DerivedLine> spans;
    for (const auto& line : derived)
        spans << visibleDerivedLine(line);
    // The pad's lines as the note shows them, so a typed line is told apart from a model's line of the same text.
    QStringList typed;
    for (const QString& line : scratch.split(u'\n'))
        typed << visibleLine(line);
    const NoteProvenance attached
        = NoteProvenance::attach(NoteBlockParser::visibleTexts(markdown), spans, typed.join(u'\n'));
    const std::optional<QString> typedNotes = MeetingNoteAssembly::typedNotesToKeep(scratch, enhancedUserNotes);
    if (attached.blocks.isEmpty() && !typedNotes)
        return;
    NoteProvenance provenance;
    provenance.blocks = attached.blocks;
    provenance.typedNotes = typedNotes;
    if (writeProvenance)
        writeProvenance(noteURL, provenance);
    else
        NoteProvenanceSidecar::save(provenance, noteURL, VaultCryptoSession::current());
}

QString MeetingFinalizer::withoutUntouchedSkeleton(const QString& scratch, const std::optional<QString>& skeleton)
{
    if (!skeleton)
        return scratch;
    const QStringList lines = TemplateSkeleton::significantLines(scratch);
    const QStringList skeletonLines = TemplateSkeleton::significantLines(*skeleton);
    const bool onlySkeleton = !lines.isEmpty() && !skeletonLines.isEmpty()
        && std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return skeletonLines.contains(line); });
    return lines.isEmpty() || onlySkeleton ? QString() : scratch;
}

std::optional<MeetingNote> MeetingFinalizer::structureAgain(const QString& transcript) const
{
    if (!structure || cleanupOff || transcript.trimmed().isEmpty() || MeetingStandIn::anyIn(transcript))
        return std::nullopt;
    const std::optional<QString> root = resolvedRoot();
    if (!root)
        return std::nullopt;
    return structure(transcript, VaultIndex::tags(*root, VaultCryptoSession::current()), VaultIndex::projects(*root));
}

FinalizeResult MeetingFinalizer::finalize(const Input& input) const
{
    if (input.transcript.isEmpty())
        return {};
    const std::optional<QString> root = resolvedRoot();
    if (!root)
        return {};

    const auto state = VaultCryptoSession::current();
    const QStringList tags = VaultIndex::tags(*root, state);
    const QStringList projects = VaultIndex::projects(*root);
    const std::optional<MeetingNote> structured = structure && !cleanupOff
        ? structure(input.transcript, tags, projects)
        : std::optional<MeetingNote>();
    const MeetingTranscriptPolish::Result polished = polish && !cleanupOff
        ? polish(input.transcript)
        : MeetingTranscriptPolish::Result {input.transcript, input.transcript, false, 0};

    const QString scratch = withoutUntouchedSkeleton(scratchText ? scratchText() : QString(), input.scratchSkeleton);

    MeetingNote note = structured ? *structured : fallbackNote();
    note.summaryMissing = !structured;
    note.cleanupOff = cleanupOff;
    note.transcript = polished.polishedTranscript;
    if (polished.applied && polished.rawTranscript != polished.polishedTranscript)
        note.rawTranscript = polished.rawTranscript;
    note.source = input.source;
    note.sessionID = input.sessionID;
    note.micWarning = input.micWarning;
    note.systemAudioWarning = input.systemAudioWarning;
    note.mode = input.mode;

    const QString appName = input.appContext ? input.appContext->appName : QString();
    const std::optional<QString> windowTitle
        = MeetingWindowTitle::clean(input.appContext ? input.appContext->windowTitle : std::nullopt, appName);
    const std::optional<QString> calendarTitle
        = input.calendarEvent ? std::optional<QString>(input.calendarEvent->title) : std::nullopt;
    note.title = MeetingTitlePlan::decide(note.title, windowTitle, calendarTitle);
    if (input.calendarEvent && !input.calendarEvent->attendees.isEmpty())
        note.attendees = input.calendarEvent->attendees;
    note.calendarEventID = input.calendarEvent ? input.calendarEvent->id : QString();
    note.appName = appName;
    note.windowTitle = windowTitle.value_or(QString());
    if (input.recovered && !note.tags.contains(QStringLiteral("recovered")))
        note.tags.append(QStringLiteral("recovered"));

    const std::optional<MeetingTemplate> meetingTemplate
        = resolveTemplate ? resolveTemplate(input.templateID) : std::nullopt;
    if (meetingTemplate)
        note.meetingTemplate = meetingTemplate->name;

    const QDateTime created = now ? now() : QDateTime::currentDateTime();
    const QString createdISO = MarrowbeckDateFormat::isoString(created);
    QString body = ScratchPadMerge::decide(note.markdown(createdISO), scratch);
    QList<NoteProvenance::DerivedLine> derived = note.provenanceSpans;
    const EnhancedNotesOut enhanced = enhancedNotes(meetingTemplate, body, note, scratch, input.transcript);
    body = enhanced.markdown;
    derived += enhanced.derived;

    // The models took their time: the vault may be gone now.
    const std::optional<QString> rootNow = resolvedRoot();
    if (!rootNow)
        return {};
    const QString folder = QDir(*rootNow).filePath(QString::fromLatin1(meetingsFolderName));
    VaultRootFolder::make(*rootNow, folder);

    const QString day = MarrowbeckDateFormat::day(created);
    const QString baseStem = day + u' ' + VaultWriter::safeFilename(note.title);
    const QHash<QString, Occupant> occupied = occupiedStems(folder, baseStem);
    QString stem;
    QString path;
    bool isNew = true;
    for (int n = 1;; ++n) {
        stem = candidateStem(baseStem, n);
        path = QDir(folder).filePath(stem + QStringLiteral(".md"));
        const auto taken = occupied.constFind(stem.toLower());
        if (taken == occupied.constEnd())
            break;
        if (!input.sessionID.isEmpty() && taken->sessionID == input.sessionID) {
            // The session's earlier note is replaced where it is, under its own spelling, never beside it.
            isNew = false;
            stem = QFileInfo(taken->path).completeBaseName();
            path = QDir(folder).filePath(stem + QStringLiteral(".md"));
            break;
        }
    }

    const VaultFileIO::WriteResult written = VaultFileIO::writeNote(body, path);
    if (written.kind != VaultFileIO::WriteResult::Case::wrote) {
        const QString reason = written.kind == VaultFileIO::WriteResult::Case::refusedLocked
            ? QStringLiteral("lockedVault")
            : written.failure;
        ErrorReporter::report(ErrorArea::meeting, QStringLiteral("meeting_note_write_failed"),
            QStringLiteral("MeetingFinalizer note write failed: ") + reason);
        return {};
    }
    OwnWriteLedger::shared().record(written.path);
    VaultChangeSequence::announce();
    recordProvenance(written.path, body, derived, scratch, enhanced.userNotes);
    if (isNew)
        VaultWriter::appendToDailyNote(*rootNow, day, MarrowbeckDateFormat::clock(created), stem, note.summary);
    if (!note.project.isEmpty())
        VaultWriter::ensureProjectNote(*rootNow, note.project, createdISO);
    VaultWriter::ensureHomeNote(*rootNow);

    FinalizeResult result;
    result.url = written.path;
    result.structured = structured.has_value();
    result.scratchMerged = scratch;
    result.templateApplied = meetingTemplate.has_value();
    result.carriedTemplate = enhanced.carriedTemplate;
    return result;
}

} // namespace tollvane
