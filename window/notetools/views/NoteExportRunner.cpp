#include "window/notetools/views/NoteExportRunner.h"
#include "platform/files/AtomicFile.h"
#include "diagnostics/ErrorReporter.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "reader/views/NoteExportPDF.h"
#include "services/Prefs.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultLocation.h"
#include "window/notetools/AttachmentOpenGate.h"
#include "window/notetools/views/NoteToolsDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

namespace tollvane {

NoteExportRunner::NoteExportRunner(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    m_pool.setMaxThreadCount(1);
    if (!m_hooks.launch)
        m_hooks.launch = AttachmentOpener::xdgOpen;
}

NoteExportRunner::~NoteExportRunner()
{
    m_alive.reset();
    m_pool.waitForDone();
}

QString NoteExportRunner::proposedName(const QString& title, NoteExport::Format format)
{
    return NoteExport::sanitizedStem(title) + QLatin1Char('.') + NoteExport::fileExtension(format);
}

ShareImageEmbeds NoteExportRunner::imagesOf(const QString& notePath)
{
    return ShareImageEmbeds {
        VaultLocation::root(), QFileInfo(notePath).absolutePath()};
}

std::optional<QString> NoteExportRunner::startFolder()
{
    if (const auto stored = Prefs::noteExportDirectory(); stored && QFileInfo(*stored).isDir())
        return stored;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return std::nullopt;
}

NoteExportRunner::Hooks NoteExportRunner::Hooks::dialogs(QWidget* window)
{
    QPointer<QWidget> w(window);
    Hooks h;
    h.chooseExportFile = [w](const QString& name, const std::optional<QString>& from, NoteExport::Format format) {
        return NoteToolsDialogs::chooseExportFile(w, name, from, format);
    };
    h.shareBlocked = [w](ShareNote::Reason reason) { NoteToolsDialogs::shareBlocked(w, reason); };
    return h;
}

void NoteExportRunner::exportNote(const VaultDoc& doc, NoteExport::Format format, const NoteDraftPort& port,
    const std::optional<QString>& selectedPath, std::function<void(std::optional<ExportOutcome>)> done)
{
    const bool same
        = selectedPath && QFileInfo(*selectedPath).absoluteFilePath() == QFileInfo(doc.path).absoluteFilePath();
    const bool due = same && port.writeDecision && port.writeDecision() == LiveDraftGate::WriteDecision::write;
    if (!due || !port.saveDraft) {
        presentExportPanel(doc, format, std::move(done));
        return;
    }
    if (port.cancelPendingSave)
        port.cancelPendingSave();
    std::weak_ptr<int> alive = m_alive;
    port.saveDraft([this, alive, doc, format, done](NoteSaveResultPolicy::Presentation) {
        if (!alive.expired())
            presentExportPanel(doc, format, done);
    });
}

void NoteExportRunner::presentExportPanel(
    const VaultDoc& doc, NoteExport::Format format, std::function<void(std::optional<ExportOutcome>)> done)
{
    const auto chosen = m_hooks.chooseExportFile
        ? m_hooks.chooseExportFile(proposedName(doc.title, format), startFolder(), format)
        : std::nullopt;
    if (!chosen || chosen->isEmpty()) {
        if (done)
            done(std::nullopt);
        return;
    }
    writeExport(doc, format, *chosen, [done](ExportOutcome o) {
        if (done)
            done(o);
    });
}

void NoteExportRunner::writeExport(
    const VaultDoc& doc, NoteExport::Format format, const QString& destination, std::function<void(ExportOutcome)> done)
{
    std::weak_ptr<int> alive = m_alive;
    const auto state = vaultcrypto::VaultCryptoSession::current();
    const QString path = doc.path;
    const QString title = doc.title;
    const auto finish = [alive, done](ExportOutcome o) {
        if (!alive.expired() && done)
            done(o);
    };
    const auto readFailed = [path, finish] {
        ErrorReporter::report(ErrorArea::notes, QStringLiteral("note_export_read_failed"),
            QStringLiteral("export: could not read ") + QFileInfo(path).fileName());
        finish(ExportOutcome::readFailed);
    };
    // The file is written on the worker; what it holds is made on the main thread only for a PDF, because the
    // reader's layout (shared format cache, application font and palette) belongs to the main thread.
    const auto writeOut = [this, alive, destination, finish](QByteArray bytes) {
        if (alive.expired())
            return;
        m_pool.start([alive, destination, bytes, finish] {
            const bool ok = !bytes.isEmpty() && AtomicFile::write(destination, bytes).isOk();
            if (!ok)
                ErrorReporter::report(ErrorArea::notes, QStringLiteral("note_export_write_failed"),
                    QStringLiteral("export: could not write ") + QFileInfo(destination).fileName());
            const QString folder = QFileInfo(destination).absolutePath();
            MainThread::async([ok, folder, finish] {
                if (ok)
                    Prefs::setNoteExportDirectory(folder);
                finish(ok ? ExportOutcome::written : ExportOutcome::writeFailed);
            });
        });
    };
    m_pool.start([alive, path, title, format, state, readFailed, writeOut] {
        const auto read = vaultcrypto::VaultFileIO::readNote(path, state);
        const bool content = read.kind == vaultcrypto::VaultFileIO::ReadResult::Case::content;
        QByteArray bytes = read.content;
        MainThread::async([alive, content, bytes, title, format, readFailed, writeOut] {
            if (alive.expired())
                return;
            if (!content) {
                readFailed();
                return;
            }
            if (format == NoteExport::Format::markdown) {
                writeOut(bytes); // the whole note, frontmatter and all, in plain text
                return;
            }
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8.decode(bytes);
            if (utf8.hasError()) {
                readFailed();
                return;
            }
            writeOut(NoteExportPDF::exportNote(VaultLibrary::body(text), title));
        });
    });
}

void NoteExportRunner::shareNote(const VaultDoc& doc, ShareNote::Format format, std::function<void(ShareOutcome)> done)
{
    std::weak_ptr<int> alive = m_alive;
    const auto state = vaultcrypto::VaultCryptoSession::current();
    const ShareImageEmbeds images = imagesOf(doc.path); // the preferences are read here, on the main thread
    m_pool.start([this, alive, path = doc.path, title = doc.title, format, state, images, done] {
        const auto text = vaultcrypto::VaultFileIO::readNoteString(path, state);
        const bool locked = state.kind() == vaultcrypto::VaultLockState::Case::locked
            || vaultcrypto::VaultFileIO::readNote(path, state).kind
                == vaultcrypto::VaultFileIO::ReadResult::Case::locked;
        const ShareNote::Outcome prepared = ShareNote::prepare(text, locked, title, format, images.source());
        MainThread::async([this, alive, prepared, format, done] {
            if (alive.expired())
                return;
            ShareNote::Outcome outcome = prepared;
            // As the export: the PDF is drawn on the main thread, where the reader's layout lives.
            if (auto* a = std::get_if<ShareNote::Artifact>(&outcome); a && format == ShareNote::Format::pdf)
                a->data = NoteExportPDF::exportNote(QString::fromUtf8(a->data), a->title);
            const auto finish = [done](ShareOutcome o) {
                if (done)
                    done(o);
            };
            if (const auto* reason = std::get_if<ShareNote::Reason>(&outcome)) {
                if (m_hooks.shareBlocked)
                    m_hooks.shareBlocked(*reason);
                finish(ShareOutcome::blocked);
                return;
            }
            const auto& artifact = std::get<ShareNote::Artifact>(outcome);
            auto staging = std::make_unique<ShareStaging>();
            const auto file = artifact.data.isEmpty() ? std::nullopt : staging->write(artifact.filename, artifact.data);
            if (!file) {
                ErrorReporter::report(ErrorArea::notes, QStringLiteral("meeting_share_write_failed"),
                    QStringLiteral("share: could not stage ") + artifact.filename);
                finish(ShareOutcome::stagingFailed);
                return;
            }
            m_stagings.push_back(std::move(staging));
            while (m_stagings.size() > size_t(keptStagings))
                m_stagings.erase(m_stagings.begin()); // the oldest copy goes
            if (!m_hooks.launch(*file)) {
                ErrorReporter::report(ErrorArea::notes, QStringLiteral("meeting_share_no_anchor"),
                    QStringLiteral("share: no application to hand the copy to"));
                m_stagings.pop_back();
                finish(ShareOutcome::launchFailed);
                return;
            }
            finish(ShareOutcome::opened);
        });
    });
}

QStringList NoteExportRunner::stagingFolders() const
{
    QStringList out;
    for (const auto& s : m_stagings)
        out.append(s->path());
    return out;
}

void NoteExportRunner::waitForIdle()
{
    m_pool.waitForDone();
    QCoreApplication::processEvents();
}

} // namespace tollvane
