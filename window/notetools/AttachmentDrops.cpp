#include "window/notetools/AttachmentDrops.h"
#include "foundation/MainThread.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultLocation.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"
#include "window/mainmodel/WindowRouting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

std::optional<DroppedFileGate::Refusal> DroppedFileGate::check(const QUrl& url, qint64 cap)
{
    if (!url.isLocalFile())
        return Refusal::notLocal;
    const QFileInfo info(url.toLocalFile());
    const QFileInfo real(info.canonicalFilePath());
    if (info.canonicalFilePath().isEmpty() || !real.isFile())
        return Refusal::notAFile;
    if (real.size() > cap)
        return Refusal::tooLarge;
    return std::nullopt;
}

std::optional<QByteArray> DroppedFileGate::read(const QUrl& url, qint64 cap)
{
    if (check(url, cap))
        return std::nullopt;
    return AttachmentDrops::readCapped(QFileInfo(url.toLocalFile()).canonicalFilePath(), cap);
}

NoteDropHandler::NoteDropHandler(Host host, QObject* parent) : QObject(parent), m_host(std::move(host))
{
    m_pool.setMaxThreadCount(1); // drops land in the order they were made
    if (!m_host.importFile)
        m_host.importFile = importIntoInbox;
}

NoteDropHandler::~NoteDropHandler()
{
    m_alive.reset();
    m_pool.waitForDone();
}

std::optional<QString> NoteDropHandler::root() const
{
    if (m_host.vaultRoot)
        return m_host.vaultRoot();
    return VaultLocation::root();
}

void NoteDropHandler::runThenOnMain(std::function<std::function<void()>()> work)
{
    std::weak_ptr<int> alive = m_alive;
    m_pool.start([work = std::move(work), alive] {
        std::function<void()> then = work();
        MainThread::async([then = std::move(then), alive] {
            if (!alive.expired() && then)
                then();
        });
    });
}

void NoteDropHandler::waitForIdle()
{
    m_pool.waitForDone();
    QCoreApplication::processEvents();
}

QStringList NoteDropHandler::writeAttachments(const QList<QUrl>& urls, const QString& root)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (DroppedFileGate::check(url, DroppedFileGate::attachmentCapBytes)) {
            ShellLog::write(QStringLiteral("attachment drop skipped a file: %1").arg(url.fileName()));
            continue;
        }
        files.append(QFileInfo(url.toLocalFile()).canonicalFilePath());
    }
    // Each file is read with the cap checked again as it is read, and stored before the next is read.
    return AttachmentDrops::store(files, root, DroppedFileGate::attachmentCapBytes);
}

std::optional<QString> NoteDropHandler::importIntoInbox(const QString& source, const QString& root)
{
    return VaultWriter::importMarkdownFile(source, root);
}

namespace {

bool insideVault(const QString& root, const QString& notePath)
{
    return !notePath.isEmpty() && VaultWritePath::staysInside(root, notePath);
}

} // namespace

bool NoteDropHandler::handleReaderAttachmentDrop(const QList<QUrl>& urls, const QString& notePath)
{
    const auto r = root();
    if (!r || urls.isEmpty() || !insideVault(*r, notePath))
        return false;
    runThenOnMain([this, urls, root = *r, notePath]() -> std::function<void()> {
        const QStringList names = writeAttachments(urls, root);
        if (names.isEmpty())
            return {};
        const bool written = VaultWriter::appendAttachmentEmbeds(names, notePath);
        std::optional<QString> diskBody;
        if (written)
            if (const auto text = vaultcrypto::VaultFileIO::readNoteString(notePath, vaultcrypto::VaultCryptoSession::current()))
                diskBody = VaultLibrary::body(*text);
        return [this, names, notePath, written, diskBody] {
            if (written && m_host.draftHoldsNote && m_host.draftHoldsNote(notePath) && m_host.appendToDraft)
                m_host.appendToDraft(names, diskBody);
            if (m_host.reload)
                m_host.reload();
        };
    });
    return true;
}

bool NoteDropHandler::handleEditorAttachmentDrop(const QList<QUrl>& urls, const QString& notePath, qsizetype at)
{
    const auto r = root();
    if (!r || urls.isEmpty() || !insideVault(*r, notePath))
        return false;
    runThenOnMain([this, urls, root = *r, notePath, at]() -> std::function<void()> {
        const QStringList names = writeAttachments(urls, root);
        if (names.isEmpty())
            return {};
        return [this, names, notePath, at] {
            if (m_host.draftHoldsNote && m_host.draftHoldsNote(notePath)) {
                // The editor inserts them; the file is written by the autosave with the rest of the draft.
                m_embed = m_embed.next(names, at);
                if (m_host.requestEditorEmbed)
                    m_host.requestEditorEmbed(m_embed);
                return;
            }
            // The note is not the one in the editor: the embeds go to its file, off the main thread.
            std::weak_ptr<int> alive = m_alive;
            m_pool.start([this, alive, names, notePath] {
                VaultWriter::appendAttachmentEmbeds(names, notePath);
                MainThread::async([this, alive] {
                    if (!alive.expired() && m_host.reload)
                        m_host.reload();
                });
            });
        };
    });
    return true;
}

bool NoteDropHandler::handleNewNoteAttachmentDrop(const QList<QUrl>& urls, const QUuid& session, qsizetype at)
{
    const auto r = root();
    if (!r || urls.isEmpty())
        return false;
    runThenOnMain([this, urls, root = *r, session, at]() -> std::function<void()> {
        const QStringList names = writeAttachments(urls, root);
        if (names.isEmpty())
            return {};
        return [this, names, session, at] {
            // Another session, or the page was left: the files stay in "attachments" without a reference.
            if (m_host.composerShows && m_host.composerShows(session) && m_host.insertIntoComposer)
                m_host.insertIntoComposer(names, at);
        };
    });
    return true;
}

void NoteDropHandler::confirmAndImport(const QUrl& url)
{
    if (m_importInFlight)
        return;
    const auto r = root();
    if (!r)
        return;
    m_importInFlight = true;
    if (!WindowDrop::allMarkdownFiles({url}) || !m_host.confirmImport || !m_host.confirmImport(url.fileName())
        || DroppedFileGate::check(url, DroppedFileGate::markdownCapBytes)) {
        m_importInFlight = false;
        return;
    }
    runThenOnMain([this, url, root = *r]() -> std::function<void()> {
        const auto copied = m_host.importFile(QFileInfo(url.toLocalFile()).canonicalFilePath(), root);
        return [this, copied, root] {
            if (copied && VaultWritePath::staysInside(root, *copied) && m_host.openImported)
                m_host.openImported(*copied);
            m_importInFlight = false;
        };
    });
}

} // namespace tollvane
