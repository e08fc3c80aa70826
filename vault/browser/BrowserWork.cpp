#include "vault/browser/BrowserWork.h"

#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/browser/VaultBrowserSupport.h"

#include <QStringDecoder>

#include <QThreadPool>

namespace tollvane {

namespace {

QThreadPool* poolOf(int threads)
{
    auto* p = new QThreadPool;
    p->setMaxThreadCount(threads);
    return p;
}

QThreadPool& pool()
{
    static QThreadPool* shared = poolOf(4);
    return *shared;
}

// The open note's read has threads of its own: a priority in the shared pool only orders the queue, so after a
// large rescan the read still waited for a thread to come free from the work already running. More than one, so a
// slow read (a huge note, a stalled disk) does not hold the next note opened.
QThreadPool& firstPool()
{
    static QThreadPool* own = poolOf(4);
    return *own;
}

} // namespace

void BrowserWork::start(std::function<void()> work)
{
    pool().start(std::move(work));
}

void BrowserWork::startFirst(std::function<void()> work)
{
    firstPool().start(std::move(work));
}

SerialQueue& BrowserWork::writes()
{
    static SerialQueue queue(QStringLiteral("com.omberlyn.tollvane.vaultBrowserWrites"));
    return queue;
}

std::optional<QString> readNoteText(const QString& path)
{
    using vaultcrypto::VaultFileIO;
    const VaultFileIO::ReadResult read = VaultFileIO::readNote(path, vaultcrypto::VaultCryptoSession::current());
    if (read.kind != VaultFileIO::ReadResult::Case::content)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(read.content);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void BrowserWork::waitForIdle()
{
    writes().drain();
    firstPool().waitForDone();
    pool().waitForDone();
    FreedMemory::waitForDrops();
}

} // namespace tollvane
