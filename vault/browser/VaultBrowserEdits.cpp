// The window's edits of note text: task lines, the guarded save of the editor, statuses and page icons.
#include "vault/browser/VaultBrowserModel.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "tasks/ActionItem.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultTaskFold.h"
#include "vault/browser/BrowserWork.h"
#include "vault/browser/TaskNoteWrite.h"
#include "vault/browser/VaultBrowserSupport.h"
#include "vault/folders/NoteStatusFrontmatter.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/VaultWriter.h"

#include <QTimer>
#include <QUuid>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;

namespace {

QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

bool vaultLocked()
{
    return VaultCryptoSession::current().kind() == VaultLockState::Case::locked;
}

struct WriteResult {
    bool written = false;
    std::optional<VaultSavePatch::Read> patch;
    qint64 before = 0;
    qint64 after = 0;
};

} // namespace

void VaultBrowserModel::sendToggleEvent(const QString& source, bool completed) const
{
    Analytics::shared().capture(AnalyticsEvent::actionItemToggled(source, completed));
}

void VaultBrowserModel::runCheckboxEdit(const QString& path, int ordinal, const QString& expectedLine,
    std::function<std::optional<QString>(const QString& raw, int ordinal)> change,
    std::function<void(bool, std::optional<VaultSavePatch::Read>, qint64, qint64)> done)
{
    const std::optional<QString> root = browserVaultRoot();
    if (!root) {
        // Without a vault nothing says the note's path is still inside it: refused, nothing is written.
        QMetaObject::invokeMethod(
            this, [done] { done(false, std::nullopt, 0, 0); }, Qt::QueuedConnection);
        return;
    }
    const QSet<QString> childNotebooks = childNotebookIdentities();
    // On the write queue with the saves and the manual appends: a task edit never reads a note another write of
    // this process is about to replace.
    BrowserWork::serialWrite<WriteResult>(
        this,
        [path, ordinal, expectedLine, change, root = *root, childNotebooks] {
            WriteResult result;
            result.before = VaultChangeSequence::current();
            const TaskNoteWrite::Outcome outcome = TaskNoteWrite::edit(path, [&](const QString& raw) {
                const std::optional<int> resolved = VaultLibrary::resolveCheckboxOrdinal(raw, expectedLine, ordinal);
                return resolved ? change(raw, *resolved) : std::nullopt;
            });
            result.written = outcome == TaskNoteWrite::Outcome::written;
            result.after = VaultChangeSequence::current();
            if (result.written)
                result.patch = VaultSavePatch::read(path, root, childNotebooks, VaultCryptoSession::current());
            return result;
        },
        [done](WriteResult result) { done(result.written, result.patch, result.before, result.after); });
}

void VaultBrowserModel::toggleTask(int ordinal)
{
    const std::optional<VaultDoc> doc = selected();
    if (!doc)
        return;
    const QStringList lines = m_noteBody.text.split(u'\n');
    const QList<qsizetype> indices = VaultLibrary::checkboxLineIndices(lines);
    if (ordinal < 0 || ordinal >= indices.size()) {
        applyOwnWrite(std::nullopt, 0, 0, 1);
        return;
    }
    const QString expected = lines[indices[ordinal]];
    sendToggleEvent(QStringLiteral("note_body"), expected.contains(QLatin1String("[ ]")));
    runCheckboxEdit(
        doc->path, ordinal, expected,
        [](const QString& raw, int resolved) { return VaultLibrary::togglingCheckbox(raw, resolved); },
        [this](bool, std::optional<VaultSavePatch::Read> patch, qint64 before, qint64 after) {
            applyOwnWrite(patch, before, after, 1);
        });
}

void VaultBrowserModel::toggleTask(const QString& path, int ordinal, const QString& expectedLine,
    const std::optional<QString>& doneOn, std::function<void(bool)> onResult)
{
    runCheckboxEdit(
        path, ordinal, expectedLine,
        [doneOn](const QString& raw, int resolved) { return VaultLibrary::togglingCheckbox(raw, resolved, doneOn); },
        [this, path, expectedLine, onResult](
            bool written, std::optional<VaultSavePatch::Read> patch, qint64 before, qint64 after) {
            if (written) {
                applyOwnWrite(patch, before, after, 1);
                if (m_onExternalCheckboxToggle)
                    m_onExternalCheckboxToggle(path, expectedLine);
            }
            if (onResult)
                onResult(written);
        });
}

void VaultBrowserModel::completeTask(const SourcedTask& task)
{
    for (const SourcedTask& t : m_completedTasks)
        if (t.id == task.id)
            return;
    sendToggleEvent(QStringLiteral("dashboard"), true);
    m_completedTasks.append(task);
    emit tasksChanged();
    syncActionItems();
    const QDateTime now = QDateTime::currentDateTime();
    const QString doneOn = ActionItem::completionDay(now, QTimeZone::systemTimeZone());
    m_completedTickTimes.insert(task.id, now);
    m_settlingTaskIDs.insert(task.id);
    syncActionItems();
    const QString id = task.id;
    toggleTask(task.sourcePath, task.checkboxOrdinal, task.rawLine, doneOn, [this, id](bool written) {
        if (written)
            return;
        m_completedTasks.removeIf([&](const SourcedTask& t) { return t.id == id; });
        syncActionItems();
        m_completedTickTimes.remove(id);
        m_settlingTaskIDs.remove(id);
        emit tasksChanged();
        syncActionItems();
        reload();
    });
    QTimer::singleShot(500, this, [this, id] {
        if (m_settlingTaskIDs.remove(id)) {
            emit tasksChanged();
            syncActionItems();
        }
    });
}

void VaultBrowserModel::uncompleteTask(const SourcedTask& task)
{
    sendToggleEvent(QStringLiteral("dashboard"), false);
    const QDateTime ticked = m_completedTickTimes.value(task.id, QDateTime::currentDateTime());
    const QString doneOn = ActionItem::completionDay(ticked, QTimeZone::systemTimeZone());
    m_completedTasks.removeIf([&](const SourcedTask& t) { return t.id == task.id; });
    syncActionItems();
    m_completedTickTimes.remove(task.id);
    m_settlingTaskIDs.remove(task.id);
    emit tasksChanged();
    syncActionItems();

    // The line as it reads on disk since the tick: ticked and stamped with the tick's day.
    QString expected = task.rawLine;
    const auto parsed = ActionItem::parseLine(task.rawLine.trimmed());
    if (!(parsed && parsed->second)) {
        if (expected.contains(QLatin1String("[ ]")))
            expected.replace(expected.indexOf(QLatin1String("[ ]")), 3, QStringLiteral("[x]"));
        else if (expected.contains(QLatin1String("[x]")))
            expected.replace(expected.indexOf(QLatin1String("[x]")), 3, QStringLiteral("[ ]"));
        else if (expected.contains(QLatin1String("[X]")))
            expected.replace(expected.indexOf(QLatin1String("[X]")), 3, QStringLiteral("[ ]"));
        expected = VaultLibrary::stampedDone(expected, doneOn);
    }
    toggleTask(task.sourcePath, task.checkboxOrdinal, expected, doneOn, [this](bool written) {
        if (!written)
            reload();
    });
}

void VaultBrowserModel::rewriteTask(const SourcedTask& task, std::function<QString(const QString& line)> transform)
{
    const QString path = task.sourcePath;
    const QString rawLine = task.rawLine;
    runCheckboxEdit(
        path, task.checkboxOrdinal, rawLine,
        [transform](
            const QString& raw, int resolved) { return VaultLibrary::rewritingCheckbox(raw, resolved, transform); },
        [this, path, rawLine](bool written, std::optional<VaultSavePatch::Read> patch, qint64 before, qint64 after) {
            if (!written) {
                reload();
                return;
            }
            applyOwnWrite(patch, before, after, 1);
            if (m_onExternalCheckboxToggle)
                m_onExternalCheckboxToggle(path, rawLine);
        });
}

void VaultBrowserModel::completeTasksInBulk(
    const QList<SourcedTask>& tasks, std::function<void(QStringList)> completion)
{
    const VaultLibrary::BulkCheckboxPlan plan = VaultLibrary::BulkCheckboxPlan::make(tasks);
    const std::optional<QString> root = browserVaultRoot();
    if (plan.files.isEmpty() || !root) {
        QMetaObject::invokeMethod(
            this,
            [completion] {
                if (completion)
                    completion({});
            },
            Qt::QueuedConnection);
        return;
    }
    QHash<QString, SourcedTask> byID;
    for (const SourcedTask& task : tasks)
        if (!byID.contains(task.id))
            byID.insert(task.id, task);
    const QDateTime now = QDateTime::currentDateTime();
    const QString doneOn = ActionItem::completionDay(now, QTimeZone::systemTimeZone());
    const QSet<QString> childNotebooks = childNotebookIdentities();
    struct FileDone {
        QStringList flipped;
        WriteResult write;
    };
    BrowserWork::serialWrite<QList<FileDone>>(
        this,
        [plan, doneOn, root = *root, childNotebooks] {
            QList<FileDone> files;
            for (const VaultLibrary::BulkCheckboxPlan::FileWrite& file : plan.files) {
                FileDone one;
                one.write.before = VaultChangeSequence::current();
                const auto outcome = TaskNoteWrite::edit(file.sourcePath, [&](const QString& raw) {
                    auto applied = VaultLibrary::BulkCheckboxPlan::apply(file, raw, doneOn);
                    one.flipped = applied ? applied->flipped : QStringList();
                    return applied ? std::optional<QString>(applied->text) : std::nullopt;
                });
                one.write.after = VaultChangeSequence::current();
                one.write.written = outcome == TaskNoteWrite::Outcome::written;
                if (!one.write.written)
                    continue;
                one.write.patch
                    = VaultSavePatch::read(file.sourcePath, root, childNotebooks, VaultCryptoSession::current());
                files.append(one);
            }
            return files;
        },
        [this, byID, now, completion](QList<FileDone> files) {
            QList<SourcedTask> done;
            for (const FileDone& file : files)
                for (const QString& id : file.flipped)
                    if (byID.contains(id))
                        done.append(byID.value(id));
            for (const SourcedTask& task : done) {
                const bool listed = std::any_of(m_completedTasks.begin(), m_completedTasks.end(),
                    [&](const SourcedTask& t) { return t.id == task.id; });
                if (listed)
                    continue;
                sendToggleEvent(QStringLiteral("action_items_bulk"), true);
                m_completedTasks.append(task);
                m_completedTickTimes.insert(task.id, now);
            }
            if (!done.isEmpty()) {
                emit tasksChanged();
                syncActionItems();
            }
            // Each written note reaches the model, and an open page, as the application's own write; a note some
            // other writer touched in between makes it rescan instead.
            if (files.isEmpty())
                reload();
            for (const FileDone& file : files)
                applyOwnWrite(file.write.patch, file.write.before, file.write.after, 1);
            QStringList out;
            for (const SourcedTask& task : done) {
                if (m_onExternalCheckboxToggle)
                    m_onExternalCheckboxToggle(task.sourcePath, task.rawLine);
                out.append(task.id);
            }
            if (completion)
                completion(out);
        });
}

void VaultBrowserModel::addManualTask(TaskPageKind kind)
{
    const std::optional<QString> root = browserVaultRoot();
    if (!root)
        return;
    const std::optional<QString> line = BrowserLibrary::manualTaskLine(
        kind, m_manualTaskDraft.value(int(kind)), QDateTime::currentDateTime(), manualTaskDue(kind));
    if (!line)
        return;
    m_manualTaskDraft.insert(int(kind), QString());
    m_manualTaskDue.remove(int(kind));
    emit manualTaskChanged();
    appendManualLines(*line, kind, [this](bool) { reload(); });
}

void VaultBrowserModel::appendActionItemLines(const QStringList& lines, std::function<void(bool)> done)
{
    appendManualLines(lines.join(u'\n'), TaskPageKind::actionItems, [this, done](bool appended) {
        if (appended)
            reload();
        if (done)
            done(appended);
    });
}

ActionItemCreateModel& VaultBrowserModel::actionCreate()
{
    if (!m_actionCreate) {
        QPointer<VaultBrowserModel> model(this);
        m_actionCreate = new ActionItemCreateModel(
            [model](const QStringList& lines, std::function<void(bool)> done) {
                if (!model) {
                    done(false);
                    return;
                }
                model->appendActionItemLines(lines, std::move(done));
            },
            {}, this);
    }
    return *m_actionCreate;
}

ActionItemReviewModel& VaultBrowserModel::actionReview()
{
    if (!m_actionReview)
        m_actionReview = new ActionItemReviewModel(this);
    return *m_actionReview;
}

void VaultBrowserModel::appendManualLines(const QString& text, TaskPageKind kind, std::function<void(bool)> done)
{
    const std::optional<QString> root = browserVaultRoot();
    if (!root) {
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // On the write queue with every task edit and save, in the order asked: two quick adds in a row both land.
    BrowserWork::serialWrite<bool>(
        this, [text, kind, root = *root, created = isoNow()] {
            return VaultWriter::appendManualTask(text, kind, root, created);
        },
        std::move(done));
}

// --- guarded save

void VaultBrowserModel::saveEdit(const QString& body, const QString& title, const QStringList& tags,
    const std::optional<QString>& origin, const std::optional<QString>& lastSeenBody,
    std::function<void(NoteSaveResultPolicy::Presentation)> onResult)
{
    const std::optional<VaultDoc> doc = selected();
    const std::optional<QString> destination = doc ? std::optional<QString>(doc->path) : std::nullopt;
    const std::optional<QString> root = browserVaultRoot();
    const QSet<QString> childNotebooks = childNotebookIdentities();
    // The list shown now, which the save patches beside its read (shared, not copied, here).
    const VaultDocs shown = m_docs;
    // A buffer filled from a note that could not be read holds no text of that note: it must never replace it.
    const bool placeholderBuffer
        = destination && m_noteBodyUnreadable && m_noteBody.origin == destination && origin == destination;
    struct Saved {
        NoteEditWrite::Outcome outcome = NoteEditWrite::Outcome::noNoteOpen;
        QString savedBody; // as it stands on disk after a written save
        std::optional<VaultSavePatch::Read> patch;
        qint64 before = 0;
        qint64 after = 0;
    };
    // In the order the saves are made: a later save of the note must find the earlier one's text on disk, never
    // race it.
    ++m_savesInFlight;
    BrowserWork::serialWrite<Saved>(
        this,
        [=] {
            Saved saved;
            saved.before = VaultChangeSequence::current();
            if (placeholderBuffer && vaultcrypto::VaultFileIO::noteExists(*destination)) {
                ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_edit_read_unreadable"),
                    QStringLiteral("NoteEditWrite refused a save over a note it could not read; nothing was written "
                                   "and no version was taken"));
                saved.outcome = NoteEditWrite::Outcome::unreadable;
            } else {
                saved.outcome = NoteEditWrite::write(
                    body, title, tags, origin, destination, root, lastSeenBody, &saved.savedBody);
            }
            saved.after = VaultChangeSequence::current();
            if (saved.outcome == NoteEditWrite::Outcome::written)
                saved.patch = VaultSavePatch::read(destination, root, childNotebooks, VaultCryptoSession::current());
            if (saved.patch)
                VaultSavePatch::patchBeside(*saved.patch, shown);
            return saved;
        },
        [this, destination, onResult](Saved saved) {
            if (saved.outcome == NoteEditWrite::Outcome::written) {
                ++m_editSavesLanded;
                Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::noteEdited));
                // What the disk now holds, not the buffer: the next autosave compares exact texts.
                if (destination && m_noteBody.origin == destination)
                    m_externalEditBaseline.lastSeenBody = saved.savedBody;
            }
            applyOwnWrite(saved.patch, saved.before, saved.after, 1);
            // The lists patched beside the save: a vault's worth of records to let go, here perhaps the last hold.
            BrowserWork::release(std::move(saved.patch));
            --m_savesInFlight;
            resumeHeldRescan();
            if (onResult)
                onResult(NoteSaveResultPolicy::present(saved.outcome));
        });
}

// --- statuses and page icons

void VaultBrowserModel::setMetadata(
    const QString& id, std::function<std::optional<QString>(const QString& raw)> plan, std::function<void(bool)> done)
{
    const auto finish = [this, done](bool changed) {
        QMetaObject::invokeMethod(
            this,
            [done, changed] {
                if (done)
                    done(changed);
            },
            Qt::QueuedConnection);
    };
    if (vaultLocked()) {
        finish(false);
        return;
    }
    const bool known = std::any_of(m_docs.begin(), m_docs.end(), [&](const VaultDoc& doc) { return doc.path == id; });
    if (!known) {
        finish(false);
        return;
    }
    BrowserWork::serialWrite<bool>(
        this,
        [id, plan] {
            const std::optional<QString> raw = readNoteText(id);
            if (!raw)
                return false;
            const std::optional<QString> text = plan(*raw);
            if (!text || *text == *raw)
                return false;
            return VaultWriter::executeMetadataEdit(NoteEditPlanResult::changed(*text), id, isoNow());
        },
        [this, done](bool changed) {
            if (changed)
                reload();
            if (done)
                done(changed);
        });
}

void VaultBrowserModel::setPageIcon(
    const QString& id, const std::optional<QString>& icon, std::function<void(bool)> done)
{
    setMetadata(
        id, [icon](const QString& raw) { return NoteEditPlan::planIcon(raw, icon).text; }, std::move(done));
}

void VaultBrowserModel::setNoteStatus(
    const QString& id, const std::optional<QString>& name, std::function<void(bool)> done)
{
    setMetadata(
        id, [name](const QString& raw) { return NoteStatusFrontmatter::withStatus(raw, name); }, std::move(done));
}

void VaultBrowserModel::rewriteNoteStatus(
    const QString& from, const std::optional<QString>& to, std::function<void(NoteStatusRewrite::Outcome)> done)
{
    QList<NoteStatusRewrite::NoteEntry> notes;
    for (const VaultDoc& doc : m_docs)
        notes.append({doc.path, doc.status});
    const QStringList candidates = NoteStatusRewrite::candidates(notes, from);
    const auto finish = [this, done](NoteStatusRewrite::Outcome outcome) {
        QMetaObject::invokeMethod(
            this,
            [done, outcome] {
                if (done)
                    done(outcome);
            },
            Qt::QueuedConnection);
    };
    if (candidates.isEmpty()) {
        finish({});
        return;
    }
    if (vaultLocked()) {
        finish({0, int(candidates.size())});
        return;
    }
    QPointer<VaultBrowserModel> guard(this);
    NoteStatusRewriter::shared().rewrite(candidates, from, to, [guard, done](NoteStatusRewrite::Outcome outcome) {
        if (!guard)
            return;
        if (outcome.changed > 0)
            guard->reload();
        if (done)
            done(outcome);
    });
}

} // namespace tollvane
